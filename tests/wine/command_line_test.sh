#!/usr/bin/env bash
# Runs the Windows program's command line under Wine, with no display, as a script or a user at a
# console would: the title, the usage and the drive list on standard output, whole runs onto drive E:
# (a folder that Wine's drive settings make removable) compared with the payload, each exit code, the
# options that change what lands on the card, the exit code through cmd's start /wait, and the rewritten
# progress line with Japanese text in a console that Wine shows on a pseudo-terminal.
#
# Where Wine is not Windows: a drive letter mapped to a folder cannot be locked and dismounted, so
# the eject of every run here fails; the run completes all the same and standard error says why, as
# for a card in use on Windows. Wine's console draws on the pseudo-terminal what the program wrote
# to it, with cursor sequences of its own between the characters; the checks strip those.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require script timeout diff cmp

xvfb_prepare wine-command-line "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-command-line.log"
: >"$log"

# No command-line run needs a display: one that made a window would fail here.
unset DISPLAY WAYLAND_DISPLAY
# Wine reads host file names in the locale's character set: the payload's Japanese names are UTF-8.
export LC_ALL=C.UTF-8
wine_use_prefix "$work/prefix"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

setup="$work/d/setup"
payload="$setup/pellarn2"
card="$work/e"
fixed="$work/f"

# One file or folder of each component the options name, and a Japanese name the wide-character
# file layer must carry unchanged.
mkdir -p "$payload"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
xvfb_make_file "$payload/system/pellarn.ini" 700
xvfb_make_file "$payload/system/sc88proe.bin" 300000
xvfb_make_file "$payload/docs/説明書.txt" 1200
xvfb_make_file "$payload/read me.txt" 300
for number in 101 932; do
    xvfb_make_file "$payload/language/messages.$number" 2000
    xvfb_make_file "$payload/skins/def_$number.skn" 1500
done
xvfb_make_file "$payload/fonts/tfontjpn/font.glf" 30000
xvfb_make_file "$payload/fonts/tfontfra/font.glf" 20000
xvfb_make_file "$payload/extlink/imageview.nds" 40000
xvfb_make_file "$payload/extlink/TextEdit/_te.TextEdit.nds" 30000
xvfb_make_file "$payload/launch/clock.nds" 16000
xvfb_make_file "$setup/pellarn2.nds" 50000
xvfb_make_file "$setup/pellarn2_DirectBoot.nds" 40000

echo "== a Wine prefix: D: holds the program's folder, E: is the card (removable), F: a fixed drive"
mkdir -p "$card" "$fixed"
# Made without a display, the prefix can show no window: none of these runs may need one.
wine_make_prefix "$work/d" "$card" "$log"
ln -sfn "$fixed" "$WINEPREFIX/dosdevices/f:"
wine reg add 'HKLM\Software\Wine\Drives' /v f: /t REG_SZ /d hd /f >>"$log" 2>&1
# The mount manager reads the drive types when the server starts again.
wineserver -w

# Runs the program from its folder as D:\setup\pellarn-setup.exe with the words after NAME; its
# standard output and error land in $work/NAME.out and .err, its exit code in $code.
run_setup() {
    local name=$1
    shift
    code=0
    (cd "$setup" && timeout 300 wine 'D:\setup\pellarn-setup.exe' "$@") \
        >"$work/$name.out" 2>"$work/$name.err" || code=$?
    {
        echo "-- $name: $* (exit $code)"
        cat "$work/$name.out" "$work/$name.err"
    } >>"$log"
}

expect_code() {
    [ "$code" = "$1" ] || fail "$2: exit code $code, expected $1 (see $log)"
}

# Standard error of run NAME holds the text.
expect_error() {
    grep -qF -- "$2" "$work/$1.err" || fail "$1: standard error lacks \"$2\": $(cat "$work/$1.err")"
}

fresh_card() {
    rm -rf "${card:?}"/* "$card"/.[!.]*
    echo CARD >"$card/.windows-label"
}

# The card holds the files of the payload but those under the paths given, each byte for byte, and
# the two images; the memo folder as MEMO (yes or no) says. Folders left empty may stand beside them.
expect_installed() {
    local name=$1 memo=$2 path file
    shift 2
    rm -rf "$work/expected"
    cp -r "$payload" "$work/expected"
    for path in "$@"; do
        rm -r "${work:?}/expected/$path"
    done
    diff <(cd "$work/expected" && find . -type f | sort) <(cd "$card/pellarn2" && find . -type f | sort) >&2 ||
        fail "$name: the card holds other files than the payload"
    while IFS= read -r file; do
        cmp "$work/expected/$file" "$card/pellarn2/$file" || fail "$name: $file differs"
    done < <(cd "$work/expected" && find . -type f)
    cmp "$setup/pellarn2.nds" "$card/pellarn2.nds" || fail "$name: pellarn2.nds differs"
    cmp "$setup/pellarn2_DirectBoot.nds" "$card/pellarn2_DirectBoot.nds" || fail "$name: the DirectBoot image differs"
    if [ "$memo" = yes ]; then
        [ -d "$card/pellmemo" ] || fail "$name: no memo folder"
    else
        [ ! -e "$card/pellmemo" ] || fail "$name: a memo folder despite --no-memo"
    fi
}

# The card's root names, one a line in order; a backup folder stands as pellarn2_Backup.
card_names() {
    find "$card" -mindepth 1 -maxdepth 1 -printf '%f\n' | sed 's/^pellarn2_Backup.*/pellarn2_Backup/' | LC_ALL=C sort
}

echo "== --version and --list-drives on standard output"
fresh_card
run_setup version --version
# The C library of Windows ends each line that the program writes with CR LF.
expect_code 0 --version
[ "$(cat "$work/version.out")" = $'Pellarn Ver2.06 stable setup\r' ] ||
    fail "--version printed: $(cat -v "$work/version.out")"
[ ! -s "$work/version.err" ] || fail "--version wrote to standard error"
run_setup list --list-drives
expect_code 0 --list-drives
grep -qxF $'E:\\ Removable [CARD]  -\r' "$work/list.out" || fail "no line for E: in: $(cat "$work/list.out")"
grep -qxF $'F:\\ Fixed-HDD []  -\r' "$work/list.out" || fail "no line for F: in: $(cat "$work/list.out")"

echo "== --help and its short forms -h and /? print the usage on standard output"
run_setup help --help
expect_code 0 --help
head -1 "$work/help.out" | grep -q '^Usage: pellarn-setup --drive E:' || fail "--help printed: $(cat -v "$work/help.out")"
for form in -h '/?'; do
    run_setup short "$form"
    expect_code 0 "$form"
    cmp -s "$work/help.out" "$work/short.out" || fail "$form printed: $(cat -v "$work/short.out")"
    [ ! -s "$work/short.err" ] || fail "$form wrote to standard error: $(cat "$work/short.err")"
done

echo "== a whole run onto E:, the card compared with the payload; the packs follow the language"
run_setup install --drive E: --yes
expect_code 0 "a whole run"
expect_installed "a whole run" yes language/messages.932 skins/def_932.skn fonts/tfontjpn
expect_error install "Verify... 1 / "
expect_error install "The installation was completed."
# Wine cannot dismount a folder: the eject fails, which is no error.
expect_error install "The SD card was not ejected"
run_setup listed --list-drives
grep -qxF $'E:\\ Removable [CARD]  Ver2.06\r' "$work/listed.out" || fail "no version for E: in: $(cat "$work/listed.out")"

echo "== an update is backed up, unless --no-backup; --without, --no-verify and --no-eject take effect"
run_setup update --drive E: --lang ja --without extlink,textedit,midi --no-verify --no-eject
expect_code 0 "an update"
expect_installed "an update" yes language/messages.101 skins/def_101.skn fonts/tfontfra extlink system/sc88proe.bin
[ "$(card_names | tr '\n' ' ')" = ".windows-label pellarn2 pellarn2.nds pellarn2_Backup pellarn2_DirectBoot.nds pellmemo " ] ||
    fail "after the update with backup the card holds: $(card_names)"
! grep -qF "検証中" "$work/update.err" || fail "--no-verify: the card was read back"
! grep -qF "SDカードは取り出されませんでした" "$work/update.err" || fail "--no-eject: an eject was tried"
rm -rf "$card"/pellarn2_Backup* "$card/pellmemo"
run_setup replace --drive E: --no-backup --no-memo --without 101,textedit --no-eject
expect_code 0 "an update without backup"
expect_installed "an update without backup" no language/messages.932 skins/def_932.skn fonts/tfontjpn \
    language/messages.101 skins/def_101.skn fonts/tfontfra extlink/TextEdit
[ -z "$(find "$card" -maxdepth 1 -name 'pellarn2_Backup*')" ] || fail "--no-backup left a backup folder"

echo "== a card that a killed run left behind: the half-written folder goes, the backup stays as it was"
fresh_card
backup=pellarn2_Backup20240105-090307
mkdir -p "$card/$backup/system" "$card/pellarn2/system"
printf '\x07\x00\x00\x02' >"$card/$backup/version.dat"
xvfb_make_file "$card/$backup/system/pellarn.ini" 600
xvfb_make_file "$card/$backup/pellarn2.backup.nds" 45000
cp -r "$card/$backup" "$work/backup-before"
head -c 1000 "$payload/system/sc88proe.bin" >"$card/pellarn2/system/sc88proe.bin"
head -c 10 "$setup/pellarn2.nds" >"$card/pellarn2.nds"
printf 'stage=install\r\nbackup=%s\r\nheld=pellarn2.nds>pellarn2.backup.nds\r\nend\r\n' "$backup" \
    >"$card/pellarn2_Unfinished.txt"
run_setup interrupted-list --list-drives
grep -qxF $'E:\\ Removable [CARD]  interrupted\r' "$work/interrupted-list.out" ||
    fail "E: is not listed as interrupted in: $(cat "$work/interrupted-list.out")"
run_setup interrupted --drive E: --no-eject
expect_code 0 "a run after an interrupted one"
expect_error interrupted "The last run of the setup on E: did not finish."
expect_error interrupted "Its unfinished E:\pellarn2\ was removed."
expect_error interrupted "The earlier installation is kept in E:\\$backup\\"
expect_installed "a run after an interrupted one" yes language/messages.932 skins/def_932.skn fonts/tfontjpn
[ "$(card_names | tr '\n' ' ')" = ".windows-label pellarn2 pellarn2.nds pellarn2_Backup pellarn2_DirectBoot.nds pellmemo " ] ||
    fail "after the run that followed an interrupted one the card holds: $(card_names)"
diff -r "$work/backup-before" "$card/$backup" >&2 || fail "the backup folder of the earlier installation changed"

echo "== bad usage exits with 2, refusals with 3, both before the card is touched"
fresh_card
echo "the user's own" >"$card/notes.txt"
for usage in "--bogus" "--drive" "--drive E: --lang fr" "--drive E: --without nothing" "--drive E: --list-drives"; do
    # shellcheck disable=SC2086 # the words of each case
    run_setup usage $usage
    expect_code 2 "$usage"
    expect_error usage "Usage: pellarn-setup"
done
for refusal in "Q:|There is no drive Q:." "C:|Can not installed to C: drive." "F:|Is the installation continued?"; do
    run_setup refusal --drive "${refusal%%|*}"
    expect_code 3 "--drive ${refusal%%|*}"
    expect_error refusal "${refusal#*|}"
done
[ "$(card_names | tr '\n' ' ')" = ".windows-label notes.txt " ] || fail "a refusal touched the card: $(card_names)"
[ -z "$(ls -A "$fixed")" ] || fail "the fixed drive was touched without --yes"
# A message in Japanese reaches a pipe as UTF-8.
run_setup refusal-ja --drive Q: --lang ja
expect_code 3 "--drive Q: --lang ja"
expect_error refusal-ja "ドライブ Q: はありません。"
run_setup fixed --drive F: --yes --no-eject
expect_code 0 "--drive F: --yes"
[ -f "$fixed/pellarn2/version.dat" ] || fail "--yes did not install onto the fixed drive"

echo "== an error stops the run with 1, and the user's file stays"
fresh_card
echo "the user's own" >"$card/pellarn2"
run_setup error --drive E: --no-eject
expect_code 1 "a file where the installation folder goes"
expect_error error 'ファイル "E:\pellarn2\'
[ "$(cat "$card/pellarn2")" = "the user's own" ] || fail "the error run changed the user's file"

echo "== the exit code reaches cmd through start /wait, and a script's caller"
code=0
(cd "$setup" && timeout 300 wine cmd /c start /wait 'D:\setup\pellarn-setup.exe' --bogus) >>"$log" 2>&1 || code=$?
expect_code 2 "start /wait with bad usage"
# A batch file waits for a windowed program as start /wait does, and hands its code to its caller.
for script in "start /wait D:\\setup\\pellarn-setup.exe --drive Q:|3" \
    "start /wait D:\\setup\\pellarn-setup.exe --version|0" "D:\\setup\\pellarn-setup.exe --drive Q:|3" \
    "D:\\setup\\pellarn-setup.exe --drive E: --lang fr|2"; do
    printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "${script%|*}" >"$work/d/run.cmd"
    code=0
    (cd "$setup" && timeout 300 wine cmd /c 'D:\run.cmd') >>"$log" 2>&1 || code=$?
    expect_code "${script##*|}" "a batch file's ${script%|*}"
done

echo "== in a console: the progress line rewritten in place, Japanese readable, the exit code kept"
fresh_card
code=0
(cd "$setup" && timeout 300 script -qec "wine cmd /c 'D:\\setup\\pellarn-setup.exe' --drive E: --yes --lang ja" \
    /dev/null) </dev/null >"$work/console.raw" 2>>"$log" || code=$?
expect_code 0 "a run in a console"
# What the terminal shows, without the cursor's hiding and showing that Wine's console adds.
sed 's/\x1b\[?25[lh]//g' "$work/console.raw" >"$artifacts/wine-command-line-console.txt"
console="$artifacts/wine-command-line-console.txt"
for text in "インストールしています…" "検証中… 1 / " "インストールが完了しました。" "SDカードの pellarn2.nds を起動してください。"; do
    grep -qF "$text" "$console" || fail "the console lacks \"$text\": $(cat -v "$console")"
done
# The passes share one line: each counter follows a carriage return, with no line feed between.
grep -qaF $'\r'"コピー中… 2 / " "$console" || fail "the copy's counter is not rewritten in place: $(cat -v "$console")"
[ "$(grep -c "コピー中…" "$console")" = 1 ] || fail "the copy's counters stand on lines of their own"
expect_installed "a run in a console" yes language/messages.101 skins/def_101.skn fonts/tfontfra
# A stream that cmd redirects to a file stays there, though the other one reaches the console.
(cd "$setup" && timeout 300 script -qec "wine cmd /c 'D:\\setup\\pellarn-setup.exe --list-drives > D:\\drives.txt'" \
    /dev/null) </dev/null >>"$log" 2>&1 || fail "--list-drives redirected by cmd failed"
grep -qxF $'E:\\ Removable [CARD]  Ver2.06\r' "$work/d/drives.txt" ||
    fail "cmd's redirected drive list holds: $(cat -v "$work/d/drives.txt" 2>/dev/null)"

echo "PASS"

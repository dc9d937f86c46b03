#!/usr/bin/env bash
# Runs whole installs with the real program under Xvfb, by mouse and keyboard as a user would, onto a
# card that holds an earlier installation, and then compares the card with the payload file by file.
# In English an update with backup and the soft-MIDI option unchecked; in Japanese the removal of the
# earlier installation with the accessories unchecked. Screenshots of the main window and of the
# completion message go to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
xvfb_require cmp diff identify compare

title="Pellarn Ver2.06 stable setup"
dialog_size=377x113
collapsed_size=321x81
expanded_size=321x385
xvfb_prepare install-update "$artifacts"
work=$XVFB_WORK
log="$artifacts/install-update-program.log"
: >"$log"

prog="$work/c/prog"
payload="$prog/pellarn2"
ini="$prog/pellarn-setup.ini"
card="$work/e"
card_before="$work/e-before"

# A file of SIZE random bytes, with its folders.
make_file() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/urandom >"$1"
}

# The payload beside the program: every component that the options know, at several depths, with a
# hidden file, an empty file, a name with a blank, a sound bank in another case of its letters, and an
# empty folder (only files are installed, so it does not reach the card).
mkdir -p "$payload/docs/empty"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
make_file "$payload/system/pellarn.ini" 700
make_file "$payload/system/sc88proe.bin" 1048576
make_file "$payload/system/.lastpath" 40
: >"$payload/system/empty.log"
make_file "$payload/read me.txt" 300
for number in 101 866 932 933 936 949 950; do
    make_file "$payload/language/messages.$number" 2000
    make_file "$payload/language/chrglyph.$number" 5000
    make_file "$payload/skins/def_$number.skn" 1500
done
make_file "$payload/skins/default.skn" 1500
make_file "$payload/fonts/tfontjpn/font.glf" 30000
make_file "$payload/fonts/tfontjpn/sub/extra.glf" 300
make_file "$payload/fonts/tfontfra/font.glf" 20000
make_file "$payload/extlink/imageview.nds" 40000
make_file "$payload/extlink/TextEdit/_te.TextEdit.nds" 30000
make_file "$payload/extlink/TextEdit/help.txt" 900
make_file "$payload/launch/clock.nds" 16000
make_file "$payload/launch/calc/calc.nds" 12000
make_file "$payload/launch/calc/SC88PROE.BIN" 1000
make_file "$prog/pellarn2.nds" 50000
make_file "$prog/pellarn2_DirectBoot.nds" 40000

# The card as it stands before each run: Ver2.05 with files the payload does not have, its images at
# the root, and the user's own photos.
mkdir -p "$card_before/pellarn2"
printf '\x07\x00\x00\x02' >"$card_before/pellarn2/version.dat"
make_file "$card_before/pellarn2/system/pellarn.ini" 600
make_file "$card_before/pellarn2/system/sc88proe.bin" 3000
make_file "$card_before/pellarn2/system/.lastpath" 30
make_file "$card_before/pellarn2/oldplug/obsolete.nds" 8000
make_file "$card_before/pellarn2.nds" 45000
make_file "$card_before/pellarn2_DirectBoot.nds" 35000
make_file "$card_before/photos/holiday.jpg" 20000

cat >"$work/drives.ini" <<TABLE
[C]
path=$work/c
type=fixed
label=SYSTEM
[E]
path=$card
type=removable
label=CARD
TABLE
export PELLARN_DRIVES="$work/drives.ini"

xvfb_start
run_pid=""
# Starts the program, behind the command words given (a tracer), if any.
start_program() {
    "$@" "$prog/pellarn-setup" >>"$log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
}

# Saves the window's image once it is painted and still: two shots in a row alike, in more colours than
# a bare face.
screenshot_painted() {
    local wid=$1 file=$2 previous="$work/previous.png" deadline=$((SECONDS + XVFB_TIMEOUT))
    xvfb_screenshot "$wid" "$previous"
    while [ "$SECONDS" -lt "$deadline" ]; do
        xvfb_screenshot "$wid" "$file"
        # A window not yet painted shows the black of the screen behind it.
        if [ "$(identify -format '%k' "$file")" -ge 8 ] &&
            { [ "$wid" = root ] || [ "$(identify -format '%[fx:mean>0.5]' "$file")" = 1 ]; } &&
            [ "$(compare -metric AE "$previous" "$file" null: 2>&1 || true)" = "0" ]; then
            return 0
        fi
        cp "$file" "$previous"
    done
    xvfb_fail "window $wid did not settle into a painted image"
}

# The window of the program's title that is none of its own windows' sizes: a message box. The main
# window no longer carries the title once the run has set its first progress caption.
wait_message_box() {
    local wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$title"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case "$size" in
            "$dialog_size" | "$collapsed_size" | "$expanded_size" | 0x0) ;;
            *)
                echo "$wid"
                return 0
                ;;
            esac
        done
        kill -0 "$run_pid" 2>/dev/null || xvfb_fail "the program ended without a message"
        sleep 0.05
    done
    xvfb_fail "no message box appeared"
}

# Compares the installation folder with the payload: exactly the files that the options select, each
# byte for byte, exactly the folders that hold them plus extlink and launch, and nothing else.
# LEFT_OUT is an extended regular expression of the payload paths that the options leave out.
check_installation() {
    local left_out=$1 what=$2 expected actual path
    expected=$(cd "$payload" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | grep -E -v "^($left_out)\$")
    actual=$(cd "$card/pellarn2" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$expected" = "$actual" ] ||
        xvfb_fail "$what: the installation holds other files than the selected payload:
$(diff <(echo "$expected") <(echo "$actual") || true)"
    while IFS= read -r path; do
        cmp -s "$payload/$path" "$card/pellarn2/$path" || xvfb_fail "$what: $path differs from the payload"
    done <<<"$expected"
    expected=$( (
        echo extlink
        echo launch
        echo "$expected" | awk -F/ '{ p = ""; for (i = 1; i < NF; ++i) { p = p (i > 1 ? "/" : "") $i; print p } }'
    ) | LC_ALL=C sort -u)
    actual=$(cd "$card/pellarn2" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
    [ "$expected" = "$actual" ] ||
        xvfb_fail "$what: the installation holds other folders than expected:
$(diff <(echo "$expected") <(echo "$actual") || true)"
    [ -z "$(find "$card/pellarn2" ! -type f ! -type d)" ] || xvfb_fail "$what: the installation holds odd entries"
}

# The root images of the card are fresh copies of those beside the program.
check_root_images() {
    local image
    for image in pellarn2.nds pellarn2_DirectBoot.nds; do
        cmp -s "$prog/$image" "$card/$image" || xvfb_fail "$1: $image at the card's root is not the new image"
    done
}

# The card's root holds exactly these entries (names one a line, sorted).
check_card_root() {
    local actual
    actual=$(ls -A "$card" | LC_ALL=C sort)
    [ "$actual" = "$(LC_ALL=C sort <<<"$2")" ] || xvfb_fail "$1: the card's root holds
$actual"
}

echo "== English: an update with backup, the soft-MIDI option unchecked by mouse, Update clicked"
rm -rf "$card"
cp -a "$card_before" "$card"
printf '[system]\r\nisJP=0\r\n' >"$ini"
start_program
drv=$(xvfb_wait_window "$title" "$dialog_size")
screenshot_painted "$drv" "$artifacts/install-update-en-drive-dialog.png"
xvfb_key "$drv" Return # E:, preselected for its installation: "Ver2.05 of E: is updated."
xvfb_wait_gone "$title" "$dialog_size"
main=$(xvfb_wait_window "$title" "$collapsed_size")
xvfb_click "$main" 20 61 # MoreChk (8, 53, 97, 17)
xvfb_wait_size "$main" "$expanded_size"
screenshot_painted "$main" "$artifacts/install-update-en-main.png"
xvfb_click "$main" 34 224 # SetInstallSoftMIDIChk (16, 128) in CustomGrp (8, 88)
screenshot_painted "$main" "$artifacts/install-update-en-main-no-midi.png"
xprop -id "$main" -spy _NET_WM_NAME >"$artifacts/install-update-en-titles.txt" 2>/dev/null &
spy_pid=$!
started=$(date +%Y%m%d-%H%M%S)
xvfb_click "$main" 168 60 # OKBtn (120, 48, 97, 25), "Update"
box=$(wait_message_box)
finished=$(date +%Y%m%d-%H%M%S)
screenshot_painted "$box" "$artifacts/install-update-en-completed.png"
# The screen: the box stands over the main window, which an image of the window alone shows black.
screenshot_painted root "$artifacts/install-update-en-screen-completed.png"
[ "$(xvfb_title "$main")" = "The installation was completed." ] ||
    xvfb_fail "the main window reads \"$(xvfb_title "$main")\" at the completion message"
xvfb_key "$box" Return
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
xvfb_end_process "$spy_pid"

check_installation 'system/sc88proe\.bin|launch/calc/SC88PROE\.BIN|language/(messages|chrglyph)\.93[23]|skins/def_93[23]\.skn|fonts/tfontjpn/.*' \
    "English update"
[ ! -e "$card/pellarn2/system/sc88proe.bin" ] || xvfb_fail "the sound bank was installed"
check_root_images "English update"
backups=$(cd "$card" && find . -mindepth 1 -maxdepth 1 -name 'pellarn2_Backup*' | sed 's|^\./||')
[ "$(wc -l <<<"$backups")" -eq 1 ] && [[ $backups =~ ^pellarn2_Backup([0-9]{8}-[0-9]{6})$ ]] ||
    xvfb_fail "the card holds these backup folders: $backups"
stamp=${BASH_REMATCH[1]}
[[ ! $stamp < $started ]] && [[ ! $stamp > $finished ]] ||
    xvfb_fail "the backup's time stamp $stamp lies outside the run ($started to $finished)"
check_card_root "English update" "pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo
photos
$backups"
[ -d "$card/pellmemo" ] && [ -z "$(ls -A "$card/pellmemo")" ] || xvfb_fail "no empty memo folder was made"
mkdir -p "$work/expected-backup"
cp -a "$card_before/pellarn2/." "$work/expected-backup/"
cp "$card_before/pellarn2.nds" "$work/expected-backup/pellarn2.backup.nds"
cp "$card_before/pellarn2_DirectBoot.nds" "$work/expected-backup/pellarn2_DirectBoot.backup.nds"
diff -r --no-dereference "$work/expected-backup" "$card/$backups" >&2 ||
    xvfb_fail "the backup folder does not hold the earlier installation and its images"
diff -r "$card_before/photos" "$card/photos" >&2 || xvfb_fail "the user's photos were changed"

echo "== Japanese: the language dialog by keyboard, backup and accessories unchecked, Enter for Update"
rm -rf "$card" "$ini"
cp -a "$card_before" "$card"
make_file "$card/pellmemo/note.txt" 500
cp "$card/pellmemo/note.txt" "$work/note.txt"
# Where processes can be traced, the copy of one file to the card is slowed, so that the main window
# can be seen in the middle of the copy pass. LeakSanitizer cannot work in a traced process.
tracer=()
if command -v strace >/dev/null 2>&1 && strace -qq -o /dev/null true 2>/dev/null; then
    tracer=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        strace -f -qq -o /dev/null -P "$card/pellarn2/extlink/imageview.nds"
        -e trace=fallocate,copy_file_range,sendfile,write -e inject=fallocate,copy_file_range,sendfile,write:delay_exit=2000000)
fi
start_program "${tracer[@]}"
sel=$(xvfb_wait_window "Select Language" 311x175)
xvfb_key "$sel" Return # Japanese, as preselected; nothing saved
xvfb_wait_gone "Select Language"
drv=$(xvfb_wait_window "$title" "$dialog_size")
screenshot_painted "$drv" "$artifacts/install-update-ja-drive-dialog.png"
xvfb_click "$drv" 136 92 # BitBtn1 (8, 80, 257, 25)
xvfb_wait_gone "$title" "$dialog_size"
main=$(xvfb_wait_window "$title" "$collapsed_size")
xvfb_click "$main" 20 61
xvfb_wait_size "$main" "$expanded_size"
xvfb_click "$main" 24 24  # SetBackupChk (8, 16, 305, 17)
xvfb_click "$main" 34 248 # SetInstallLaunchAppChk (16, 152) in CustomGrp (8, 88)
screenshot_painted "$main" "$artifacts/install-update-ja-main.png"
xvfb_key "$main" Return # a check box has the focus: Enter still presses the default button
if [ ${#tracer[@]} -gt 0 ]; then
    deadline=$((SECONDS + XVFB_TIMEOUT))
    until [[ $(xvfb_title "$main") == コピー中…* ]]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the main window never showed the copy pass"
        sleep 0.05
    done
    screenshot_painted "$main" "$artifacts/install-update-ja-main-copying.png"
    [[ $(xvfb_title "$main") == コピー中…* ]] ||
        xvfb_fail "the copy pass was over before the main window was seen in it"
fi
box=$(wait_message_box)
screenshot_painted "$box" "$artifacts/install-update-ja-completed.png"
[ "$(xvfb_title "$main")" = "インストールが完了しました。" ] ||
    xvfb_fail "the main window reads \"$(xvfb_title "$main")\" at the completion message"
xvfb_key "$box" Return
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
[ ! -e "$ini" ] || xvfb_fail "the INI file was written"

check_installation 'launch/.*|language/(messages|chrglyph)\.(101|866|936|949|950)|skins/def_(101|866|936|949|950)\.skn|fonts/tfontfra/.*' \
    "Japanese removal"
[ -z "$(ls -A "$card/pellarn2/launch")" ] || xvfb_fail "the launch folder is not empty"
check_root_images "Japanese removal"
check_card_root "Japanese removal" "pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo
photos"
[ "$(ls -A "$card/pellmemo")" = note.txt ] && cmp -s "$work/note.txt" "$card/pellmemo/note.txt" ||
    xvfb_fail "the existing memo folder was changed"
diff -r "$card_before/photos" "$card/photos" >&2 || xvfb_fail "the user's photos were changed"

echo "PASS"

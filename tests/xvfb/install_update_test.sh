#!/usr/bin/env bash
# Runs whole installs with the real program under Xvfb, by mouse and keyboard as a user would, onto a
# card that holds an earlier installation, and then compares the card with the payload file by file.
# In English an update with backup and the soft-MIDI option unchecked; in Japanese the removal of the
# earlier installation with the accessories unchecked. Screenshots of the main window and of the
# completion message go to the artifact folder. The walk itself is tests/support/update_walk.sh,
# which scripts/demo also drives.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require cmp diff identify compare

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

# The payload beside the program: every component that the options know, at several depths, with a
# hidden file, an empty file, a name with a blank, a sound bank in another case of its letters, and an
# empty folder (only files are installed, so it does not reach the card).
mkdir -p "$payload/docs/empty"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
xvfb_make_file "$payload/system/pellarn.ini" 700
xvfb_make_file "$payload/system/sc88proe.bin" 1048576
xvfb_make_file "$payload/system/.lastpath" 40
: >"$payload/system/empty.log"
xvfb_make_file "$payload/read me.txt" 300
for number in 101 866 932 933 936 949 950; do
    xvfb_make_file "$payload/language/messages.$number" 2000
    xvfb_make_file "$payload/language/chrglyph.$number" 5000
    xvfb_make_file "$payload/skins/def_$number.skn" 1500
done
xvfb_make_file "$payload/skins/default.skn" 1500
xvfb_make_file "$payload/fonts/tfontjpn/font.glf" 30000
xvfb_make_file "$payload/fonts/tfontjpn/sub/extra.glf" 300
xvfb_make_file "$payload/fonts/tfontfra/font.glf" 20000
xvfb_make_file "$payload/extlink/imageview.nds" 40000
xvfb_make_file "$payload/extlink/TextEdit/_te.TextEdit.nds" 30000
xvfb_make_file "$payload/extlink/TextEdit/help.txt" 900
xvfb_make_file "$payload/launch/clock.nds" 16000
xvfb_make_file "$payload/launch/calc/calc.nds" 12000
xvfb_make_file "$payload/launch/calc/SC88PROE.BIN" 1000
xvfb_make_file "$prog/pellarn2.nds" 50000
xvfb_make_file "$prog/pellarn2_DirectBoot.nds" 40000

# The card as it stands before each run: Ver2.05 with files the payload does not have, its images at
# the root, and the user's own photos.
mkdir -p "$card_before/pellarn2"
printf '\x07\x00\x00\x02' >"$card_before/pellarn2/version.dat"
xvfb_make_file "$card_before/pellarn2/system/pellarn.ini" 600
xvfb_make_file "$card_before/pellarn2/system/sc88proe.bin" 3000
xvfb_make_file "$card_before/pellarn2/system/.lastpath" 30
xvfb_make_file "$card_before/pellarn2/oldplug/obsolete.nds" 8000
xvfb_make_file "$card_before/pellarn2.nds" 45000
xvfb_make_file "$card_before/pellarn2_DirectBoot.nds" 35000
xvfb_make_file "$card_before/photos/holiday.jpg" 20000

xvfb_card_table "$work/drives.ini" "$work/c" "$card"

xvfb_start
echo "== English: an update with backup, the soft-MIDI option unchecked by mouse, Update clicked"
rm -rf "$card"
cp -a "$card_before" "$card"
printf '[system]\r\nisJP=0\r\n' >"$ini"
walk_start "$prog/pellarn-setup" "$log"
# E:, preselected for its installation: "Ver2.05 of E: is updated."
walk_drive_dialog "shot $artifacts/install-update-en-drive-dialog.png" "key Return"
# MoreChk (8, 53, 97, 17), then SetInstallSoftMIDIChk (16, 128) in CustomGrp (8, 88)
walk_main_window "click 20 61" "size $WALK_EXPANDED_SIZE" "shot $artifacts/install-update-en-main.png" \
    "click 34 224" "shot $artifacts/install-update-en-main-no-midi.png"
main=$WALK_MAIN
xprop -id "$main" -spy _NET_WM_NAME >"$artifacts/install-update-en-titles.txt" 2>/dev/null &
spy_pid=$!
started=$(date +%Y%m%d-%H%M%S)
walk_input "$main" "click 168 60" # OKBtn (120, 48, 97, 25), "Update"
walk_completion "$artifacts/install-update-en-completed.png" "$artifacts/install-update-en-screen-completed.png"
finished=$(date +%Y%m%d-%H%M%S)
[ "$(xvfb_title "$main")" = "The installation was completed." ] ||
    xvfb_fail "the main window reads \"$(xvfb_title "$main")\" at the completion message"
walk_finish
xvfb_end_process "$spy_pid"

walk_check_installation "$payload" "$card/pellarn2" \
    'system/sc88proe\.bin|launch/calc/SC88PROE\.BIN|language/(messages|chrglyph)\.93[23]|skins/def_93[23]\.skn|fonts/tfontjpn/.*' \
    "English update"
[ ! -e "$card/pellarn2/system/sc88proe.bin" ] || xvfb_fail "the sound bank was installed"
walk_check_root_images "$prog" "$card" "English update"
walk_check_backup "$card_before" "$card" "$started" "$finished" "English update"
walk_check_card_root "$card" "English update" "pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo
photos
$WALK_BACKUP"
[ -d "$card/pellmemo" ] && [ -z "$(ls -A "$card/pellmemo")" ] || xvfb_fail "no empty memo folder was made"
diff -r "$card_before/photos" "$card/photos" >&2 || xvfb_fail "the user's photos were changed"

echo "== Japanese: the language dialog by keyboard, backup and accessories unchecked, Enter for Update"
rm -rf "$card" "$ini"
cp -a "$card_before" "$card"
xvfb_make_file "$card/pellmemo/note.txt" 500
cp "$card/pellmemo/note.txt" "$work/note.txt"
# Where processes can be traced, the copy of one file to the card is slowed, so that the main window
# can be seen in the middle of the copy pass. LeakSanitizer cannot work in a traced process.
tracer=()
if command -v strace >/dev/null 2>&1 && strace -qq -o /dev/null true 2>/dev/null; then
    tracer=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        strace -f -qq -o /dev/null -P "$card/pellarn2/extlink/imageview.nds"
        -e trace=fallocate,copy_file_range,sendfile,write -e inject=fallocate,copy_file_range,sendfile,write:delay_exit=2000000)
fi
walk_start "$prog/pellarn-setup" "$log" "${tracer[@]}"
walk_language_dialog "key Return" # Japanese, as preselected; nothing saved
walk_drive_dialog "shot $artifacts/install-update-ja-drive-dialog.png" "click 136 92" # BitBtn1 (8, 80, 257, 25)
# SetBackupChk (8, 16, 305, 17), then SetInstallLaunchAppChk (16, 152) in CustomGrp (8, 88)
walk_main_window "click 20 61" "size $WALK_EXPANDED_SIZE" "click 24 24" "click 34 248" \
    "shot $artifacts/install-update-ja-main.png"
main=$WALK_MAIN
walk_input "$main" "key Return" # a check box has the focus: Enter still presses the default button
if [ ${#tracer[@]} -gt 0 ]; then
    deadline=$((SECONDS + XVFB_TIMEOUT))
    until [[ $(xvfb_title "$main") == コピー中…* ]]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the main window never showed the copy pass"
        sleep 0.05
    done
    walk_screenshot_painted "$main" "$artifacts/install-update-ja-main-copying.png"
    [[ $(xvfb_title "$main") == コピー中…* ]] ||
        xvfb_fail "the copy pass was over before the main window was seen in it"
fi
walk_completion "$artifacts/install-update-ja-completed.png"
[ "$(xvfb_title "$main")" = "インストールが完了しました。" ] ||
    xvfb_fail "the main window reads \"$(xvfb_title "$main")\" at the completion message"
walk_finish
[ ! -e "$ini" ] || xvfb_fail "the INI file was written"

walk_check_installation "$payload" "$card/pellarn2" \
    'launch/.*|language/(messages|chrglyph)\.(101|866|936|949|950)|skins/def_(101|866|936|949|950)\.skn|fonts/tfontfra/.*' \
    "Japanese removal"
[ -z "$(ls -A "$card/pellarn2/launch")" ] || xvfb_fail "the launch folder is not empty"
walk_check_root_images "$prog" "$card" "Japanese removal"
walk_check_card_root "$card" "Japanese removal" "pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo
photos"
[ "$(ls -A "$card/pellmemo")" = note.txt ] && cmp -s "$work/note.txt" "$card/pellmemo/note.txt" ||
    xvfb_fail "the existing memo folder was changed"
diff -r "$card_before/photos" "$card/photos" >&2 || xvfb_fail "the user's photos were changed"

echo "PASS"

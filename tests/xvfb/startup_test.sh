#!/usr/bin/env bash
# Starts the real program under Xvfb and drives its start-up with the real mouse and keyboard, at the
# designed positions: the language dialog, the drive dialog, the More check box, Escape. Screenshots of
# every window go to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

title="Pellarn Ver2.06 stable setup"
xvfb_prepare startup "$artifacts"
work=$XVFB_WORK
: >"$artifacts/startup-program.log"

# The program runs from a folder of its own on drive C:, so that its INI file is its own.
mkdir -p "$work/c/prog/pellarn2" "$work/e" "$work/f/pellarn2"
cp "$program" "$work/c/prog/pellarn-setup"
printf '\x07\x00\x00\x02' >"$work/f/pellarn2/version.dat"
ini="$work/c/prog/pellarn-setup.ini"
xvfb_card_table "$work/drives.ini" "$work/c" "$work/e"

xvfb_start
run_pid=""
# Starts the program copied into the folder of drive C:, or the one given.
start_program() {
    "${1:-$work/c/prog/pellarn-setup}" >>"$artifacts/startup-program.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
}

# Waits for a window titled TITLE whose size is none of the sizes given (a message box beside windows
# of the same title), and prints its id.
wait_box() {
    local title=$1 wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$title"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case " $* " in
            *" $size "*) ;;
            *)
                echo "$wid"
                return 0
                ;;
            esac
        done
        sleep 0.05
    done
    xvfb_fail "no message box \"$title\" appeared"
}

echo "== no INI file: the language dialog; English, save, OK"
start_program
sel=$(xvfb_wait_window "Select Language" 311x175)
xvfb_screenshot_settled "$sel" "$artifacts/startup-select-language.png"
[ "$(xvfb_title "$sel")" = "Select Language" ] || xvfb_fail "the language dialog is titled \"$(xvfb_title "$sel")\""
xvfb_click "$sel" 30 56     # ENRadioBtn (16, 48, 129, 17)
xvfb_click "$sel" 60 132    # Label3 (28, 124): flips SaveChk on
xvfb_click "$sel" 168 156   # BitBtn1 (128, 144, 83, 25)
xvfb_wait_gone "Select Language"
grep -q '^isJP=0' "$ini" || xvfb_fail "the INI file does not hold isJP=0: $(cat "$ini" 2>/dev/null)"

drv=$(xvfb_wait_window "$title" 377x113)
xvfb_screenshot_settled "$drv" "$artifacts/startup-drive-dialog-en.png"
[ "$(xvfb_title "$drv")" = "$title" ] || xvfb_fail "the drive dialog is titled \"$(xvfb_title "$drv")\""
xvfb_key "$drv" Return      # E: removable, preselected as the last listed drive
xvfb_wait_gone "$title" 377x113

main=$(xvfb_wait_window "$title" 321x81)
xvfb_screenshot_settled "$main" "$artifacts/startup-main-en-collapsed.png"
xvfb_click "$main" 20 61    # MoreChk (8, 53, 97, 17)
xvfb_wait_size "$main" 321x385
xvfb_screenshot_settled "$main" "$artifacts/startup-main-en.png"
xvfb_click "$main" 20 61
xvfb_wait_size "$main" 321x81
xvfb_key "$main" Escape
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

echo "== INI file holds Japanese: no language dialog; update presentation on F:"
printf '[system]\r\nisJP=1\r\n' >"$ini"
cat >>"$work/drives.ini" <<TABLE
[F]
path=$work/f
type=removable
label=PELLARN
TABLE
start_program
drv=$(xvfb_wait_window "$title" 377x113)
[ -z "$(xvfb_windows "Select Language")" ] || xvfb_fail "the language dialog was shown"
xvfb_screenshot_settled "$drv" "$artifacts/startup-drive-dialog-ja.png"
xvfb_key "$drv" Return
main=$(xvfb_wait_window "$title" 321x81)
xvfb_click "$main" 20 61
xvfb_wait_size "$main" 321x385
xvfb_screenshot_settled "$main" "$artifacts/startup-main-ja.png"
xvfb_key "$main" Escape
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

echo "== no INI file, Escape on the language dialog: the program ends, nothing written, no drive dialog"
rm -f "$ini"
start_program
sel=$(xvfb_wait_window "Select Language" 311x175)
xvfb_key "$sel" Escape
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
[ ! -e "$ini" ] || xvfb_fail "the INI file was written"
[ -z "$(xvfb_windows "$title")" ] || xvfb_fail "a window is still shown"

echo "== a named pipe at the INI path: the language dialog at once; saving gives the INI write error"
mkfifo "$ini"
start_program
sel=$(xvfb_wait_window "Select Language" 311x175)
xvfb_click "$sel" 30 56     # ENRadioBtn
xvfb_click "$sel" 60 132    # Label3: SaveChk on
xvfb_click "$sel" 168 156   # BitBtn1
box=$(wait_box "$title" 321x81 321x385 377x113)
xvfb_screenshot_settled "$box" "$artifacts/startup-ini-pipe-error.png"
xvfb_key "$box" Return
drv=$(xvfb_wait_window "$title" 377x113)
xvfb_key "$drv" Escape
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
[ -p "$ini" ] || xvfb_fail "the named pipe was replaced"
rm -f "$ini"

echo "== the program in a folder whose name holds a backslash: one message in both languages, nothing touched"
# "C:\a\b\" would name the folder b in a, whose INI file holds Japanese.
odd="$work/c/a\\b"
mkdir -p "$odd" "$work/c/a/b/pellarn2"
cp "$program" "$odd/pellarn-setup"
printf '[system]\r\nisJP=1\r\n' >"$work/c/a/b/pellarn-setup.ini"
cp "$work/c/a/b/pellarn-setup.ini" "$work/decoy.ini"
start_program "$odd/pellarn-setup"
box=$(xvfb_wait_window "$title")
xvfb_screenshot_settled "$box" "$artifacts/startup-unnameable-folder.png"
[ "$(xvfb_title "$box")" = "$title" ] || xvfb_fail "the message is titled \"$(xvfb_title "$box")\""
[ "$(xvfb_windows "$title" | wc -l)" -eq 1 ] || xvfb_fail "more than the message is shown"
xvfb_key "$box" Return
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -ne 0 ] || xvfb_fail "the program ended with status 0"
cmp -s "$work/c/a/b/pellarn-setup.ini" "$work/decoy.ini" || xvfb_fail "the other folder's INI file changed"
[ "$(ls -A "$odd")" = "pellarn-setup" ] || xvfb_fail "the program's folder holds more: $(ls -A "$odd")"
[ -z "$(ls -A "$work/c/a/b/pellarn2")" ] || xvfb_fail "the other folder's payload was touched"

echo "== a malformed drive table: its error, then a non-zero exit"
printf '[E]\nnot a line\n' >"$work/drives.ini"
start_program
box=$(xvfb_wait_window "$title")
xvfb_screenshot_settled "$box" "$artifacts/startup-drive-table-error.png"
xvfb_key "$box" Return
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -ne 0 ] || xvfb_fail "the program ended with status 0"

echo "== a drive table that is a named pipe with no writer: its error at once, not a wait"
mkfifo "$work/drives.fifo"
export PELLARN_DRIVES="$work/drives.fifo"
start_program
box=$(xvfb_wait_window "$title")
xvfb_screenshot_settled "$box" "$artifacts/startup-drive-table-fifo.png"
xvfb_key "$box" Return
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -ne 0 ] || xvfb_fail "the program ended with status 0"
[ -p "$work/drives.fifo" ] || xvfb_fail "the named pipe is gone"

echo "PASS"

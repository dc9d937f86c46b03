#!/usr/bin/env bash
# Starts the real program under Xvfb and drives the target drive dialog with the real keyboard and
# mouse: C: refused every time, a fixed drive only after Yes, a card chosen from the drop-down list, a
# reader without a card never listed. Screenshots of the dialog and its messages in both languages go
# to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

title="Pellarn Ver2.06 stable setup"
dialog_size=377x113
main_size=321x81
xvfb_prepare drive-dialog "$artifacts"
work=$XVFB_WORK

# The program runs from a folder of its own on drive C:, beside an INI file that names the language.
mkdir -p "$work/c/prog/pellarn2" "$work/d" "$work/e/pellarn2" "$work/f" "$work/g" "$work/h"
cp "$program" "$work/c/prog/pellarn-setup"
printf '\x07\x00\x00\x02' >"$work/e/pellarn2/version.dat"
ini="$work/c/prog/pellarn-setup.ini"
drive() { printf '[%s]\npath=%s\ntype=%s\nlabel=%s\nmedium=%s\n' "$1" "$work/$2" "$3" "$4" "${5:-yes}"; }
{
    drive C c fixed SYSTEM
    drive D d fixed DATA
    drive E e removable CARD
    drive F f removable ""
    drive G g removable EMPTY no # a reader without a card
    drive H h cdrom DISC
} >"$work/all.ini"
{
    drive C c fixed SYSTEM
    drive F f removable ""
} >"$work/only-f.ini"

xvfb_start
run_pid=""
start_program() {
    PELLARN_DRIVES="$work/$1" "$work/c/prog/pellarn-setup" >>"$artifacts/drive-dialog-program.log" 2>&1 &
    run_pid=$!
}
end_program() {
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
}

# The window of the program's title whose size is none of the given ones (a message box).
wait_other_window() {
    local tries wid size
    for tries in $(seq 1 200); do
        for wid in $(xvfb_windows "$title"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            if [ "$size" != "$dialog_size" ] && [ "$size" != "$main_size" ]; then
                echo "$wid"
                return 0
            fi
        done
        sleep 0.05
    done
    xvfb_fail "no message box appeared"
}
wait_no_other_window() {
    local tries wid size found
    for tries in $(seq 1 200); do
        found=""
        for wid in $(xvfb_windows "$title"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            [ "$size" != "$dialog_size" ] && [ "$size" != "$main_size" ] && found=1
        done
        [ -z "$found" ] && return 0
        sleep 0.05
    done
    xvfb_fail "the message box is still shown"
}
dialog_still_open() {
    xvfb_settle "$drv"
    [ -n "$(xvfb_windows "$title" | while read -r wid; do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = "$dialog_size" ] && echo "$wid"
    done)" ] || xvfb_fail "the drive dialog closed: $1"
}
# The drop-down list's window of that size; it carries the program's class but no title of its own.
find_popup() {
    local wid
    for wid in $(xdotool search --onlyvisible --class pellarn-setup 2>/dev/null || true); do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = "$1" ] && echo "$wid"
    done
    return 0
}
# Opens the drop-down list with the mouse and clicks its item INDEX (items 18 pixels high).
choose_with_mouse() {
    local drv=$1 index=$2 items=$3 popup="" size tries
    size="361x$((items * 18 + 2))"
    xvfb_click "$drv" 188 53 # DriveLst (8, 40, 361, 26)
    for tries in $(seq 1 200); do
        popup=$(find_popup "$size")
        [ -n "$popup" ] && break
        sleep 0.05
    done
    [ -n "$popup" ] || xvfb_fail "the drop-down list of $items drives did not open"
    xvfb_screenshot_settled "$popup" "$artifacts/drive-dialog-en-list.png"
    xvfb_click "$popup" 60 $((1 + index * 18 + 9))
    for tries in $(seq 1 200); do
        [ -z "$(find_popup "$size")" ] && return 0
        sleep 0.05
    done
    xvfb_fail "the drop-down list stayed open"
}

printf '[system]\r\nisJP=0\r\n' >"$ini"

echo "== English: C: refused twice by keyboard, D: asked and declined, F: chosen with the mouse"
start_program all.ini
drv=$(xvfb_wait_window "$title" "$dialog_size")
xvfb_screenshot_settled "$drv" "$artifacts/drive-dialog-en-scan.png"
xvfb_key "$drv" Tab Tab    # from BitBtn1 (tab order 0) over CancelBtn to DriveLst
xvfb_key "$drv" Up Up      # from E:, preselected for its installation, to C:
xvfb_screenshot_settled "$drv" "$artifacts/drive-dialog-en-c.png"
for attempt in 1 2; do
    xvfb_key "$drv" Return
    box=$(wait_other_window)
    [ "$attempt" -eq 1 ] && xvfb_screenshot_settled "$box" "$artifacts/drive-dialog-en-c-refused.png"
    xvfb_key "$box" Return
    wait_no_other_window
    dialog_still_open "C: was accepted"
done
xvfb_key "$drv" Down       # D:, a fixed drive
xvfb_key "$drv" Return
question=$(xvfb_wait_window "情報")
xvfb_screenshot_settled "$question" "$artifacts/drive-dialog-en-question.png"
xvfb_key "$question" Escape
xvfb_wait_gone "情報"
dialog_still_open "the declined fixed drive was accepted"
choose_with_mouse "$drv" 3 4 # F:, a card without a label; G: has no card, H: is a CD-ROM
xvfb_screenshot_settled "$drv" "$artifacts/drive-dialog-en-f.png"
xvfb_click "$drv" 136 92   # BitBtn1 (8, 80, 257, 25): a removable drive needs no question
xvfb_wait_gone "$title" "$dialog_size"
[ -z "$(xvfb_windows "情報")" ] || xvfb_fail "a question was asked for a removable drive"
main=$(xvfb_wait_window "$title" "$main_size")
xvfb_screenshot_settled "$main" "$work/main-mouse.png"
xvfb_key "$main" Escape
end_program

echo "== the same card chosen by keyboard, and as the only candidate: the same main window"
start_program all.ini
drv=$(xvfb_wait_window "$title" "$dialog_size")
xvfb_key "$drv" Tab Tab Down # E: to F:
xvfb_key "$drv" Return
main=$(xvfb_wait_window "$title" "$main_size")
xvfb_screenshot_settled "$main" "$work/main-keyboard.png"
xvfb_key "$main" Escape
end_program
start_program only-f.ini
drv=$(xvfb_wait_window "$title" "$dialog_size")
xvfb_key "$drv" Return        # F:, the last listed drive
main=$(xvfb_wait_window "$title" "$main_size")
xvfb_screenshot_settled "$main" "$artifacts/drive-dialog-main-f.png"
xvfb_key "$main" Escape
end_program
for chosen in mouse keyboard; do
    differing=$(compare -metric AE "$work/main-$chosen.png" "$artifacts/drive-dialog-main-f.png" null: 2>&1 || true)
    [ "$differing" = "0" ] || xvfb_fail "choosing F: by $chosen gave another main window ($differing pixels differ)"
done

echo "== Japanese: the captions, the refusal and the question; Yes accepts the fixed drive"
printf '[system]\r\nisJP=1\r\n' >"$ini"
start_program all.ini
drv=$(xvfb_wait_window "$title" "$dialog_size")
xvfb_screenshot_settled "$drv" "$artifacts/drive-dialog-ja-scan.png"
xvfb_key "$drv" Tab Tab Up Up
xvfb_key "$drv" Return
box=$(wait_other_window)
xvfb_screenshot_settled "$box" "$artifacts/drive-dialog-ja-c-refused.png"
xvfb_key "$box" Return
wait_no_other_window
dialog_still_open "C: was accepted"
xvfb_key "$drv" Down Return
question=$(xvfb_wait_window "情報")
xvfb_screenshot_settled "$question" "$artifacts/drive-dialog-ja-question.png"
xvfb_key "$question" y        # はい(&Y)
xvfb_wait_gone "$title" "$dialog_size"
main=$(xvfb_wait_window "$title" "$main_size")
xvfb_key "$main" Escape
end_program

echo "== Escape on the dialog ends the program"
start_program all.ini
drv=$(xvfb_wait_window "$title" "$dialog_size")
xvfb_key "$drv" Escape
end_program

echo "PASS"

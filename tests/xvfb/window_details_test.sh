#!/usr/bin/env bash
# Runs the real program under Xvfb with a window manager (openbox, then xfwm4) and checks what its
# windows draw and where the keys go: the drive dialog's open list drops below its box in items of 18
# pixels; the button that Enter presses is drawn as the default, in the language dialog, the drive
# dialog and the main window; Tab in the collapsed main window never reaches the hidden option panel,
# so Space lands on "Open more."; the C: refusal box is framed with its whole title. Screenshots in
# both languages go to the artifact folder.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_prepare window-details "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"
dialog_size=377x113
main_size=321x81

mkdir -p "$work/c/prog/pellarn2" "$work/d" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
ini="$work/c/prog/pellarn-setup.ini"
drive() { printf '[%s]\npath=%s\ntype=%s\nlabel=%s\n' "$1" "$work/$2" "$3" "$4"; }
{
    drive C c fixed SYSTEM
    drive D d fixed DATA
    drive E e removable CARD
} >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

xvfb_start
xvfb_start_window_manager

run_pid=""
start_program() {
    "$work/c/prog/pellarn-setup" >>"$artifacts/window-details-program.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
}
end_program() {
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
}

# Prints the window's client area on the screen as LEFT TOP.
place_of() {
    local x y
    x=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
    echo "$x $y"
}

# Saves the window with the frame that the window manager draws around it.
screenshot_framed() {
    local x y width height extents left right top bottom
    read -r x y < <(place_of "$1")
    read -r width height < <(xvfb_size "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/^.* = //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        "$2" || xvfb_fail "no screenshot of the screen"
}

wait_active() {
    local deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ] && return 0
        sleep 0.05
    done
    xvfb_fail "window $1 did not become the active window"
}

# A key that ends the program, pressed into the window once it is the active one: nothing is left to
# confirm that the key was taken but the program's end.
key_to_end() {
    wait_active "$1"
    xdotool key "$2"
    end_program
}

# Whether the pixel at X Y of the image belongs to the highlighted outline of a default button: blue,
# where a plain button's outline is grey.
is_highlighted() {
    local r g b
    IFS=, read -r r g b < <(convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:)
    [ $((b - r)) -gt 60 ]
}

# Waits until the window draws the button whose left edge is at X1 as the default and the one at X2
# as a plain button, both at height Y, and saves the picture.
wait_default() {
    local wid=$1 default_x=$2 plain_x=$3 y=$4 shot=$5 deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xvfb_screenshot "$wid" "$shot"
        if is_highlighted "$shot" "$default_x" "$y" && ! is_highlighted "$shot" "$plain_x" "$y"; then
            return 0
        fi
        sleep 0.1
    done
    xvfb_fail "window $wid does not draw the button at x $default_x as its only default (see $shot)"
}

# The drop-down list's window of that size; it carries the program's class but no title of its own.
find_popup() {
    local wid
    for wid in $(xdotool search --onlyvisible --class pellarn-setup 2>/dev/null || true); do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = "$1" ] && echo "$wid"
    done
    return 0
}
wait_popup() {
    local popup deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        popup=$(find_popup "$1")
        [ -n "$popup" ] && echo "$popup" && return 0
        sleep 0.05
    done
    xvfb_fail "no drop-down list of size $1 opened"
}
wait_popup_gone() {
    local deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ -z "$(find_popup "$1")" ] && return 0
        sleep 0.05
    done
    xvfb_fail "the drop-down list stayed open"
}

# The window of the program's title whose size is none of the dialog's or the main window's.
wait_message_box() {
    local wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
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
wait_message_box_gone() {
    local deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ -z "$(xvfb_windows "$title" | while read -r wid; do
            size=$(xvfb_size "$wid" | tr ' ' x)
            [ "$size" != "$dialog_size" ] && [ "$size" != "$main_size" ] && echo "$wid"
        done)" ] && return 0
        sleep 0.05
    done
    xvfb_fail "the message box is still shown"
}

# The buttons' left edges at the height of their middle: BitBtn1 (8, 80) and CancelBtn (272, 80) in the
# drive dialog, OKBtn (120, 48) and CancelBtn (224, 48) in the main window.
echo "== openbox: the language dialog's OK button drawn as the default"
start_program
sel=$(xvfb_wait_window "Select Language" 311x175)
wait_active "$sel"
wait_default "$sel" 128 224 156 "$artifacts/window-details-language-dialog.png" # BitBtn1, BitBtn2
key_to_end "$sel" Escape

printf '[system]\r\nisJP=0\r\n' >"$ini"

echo "== openbox: the drive dialog's list, its default button as the focus moves"
start_program
drv=$(xvfb_wait_window "$title" "$dialog_size")
wait_active "$drv"
wait_default "$drv" 8 272 92 "$artifacts/window-details-drive-dialog.png"
xvfb_click "$drv" 188 53 # DriveLst (8, 40, 361, 26)
popup=$(wait_popup 361x56) # three items of 18 pixels and the list's frame
read -r _ drv_y < <(place_of "$drv")
read -r _ popup_y < <(place_of "$popup")
# The list begins on the box's lower edge (its last row, 65) or below: nothing of the box shows.
[ "$popup_y" -ge $((drv_y + 65)) ] || xvfb_fail "the open list starts at $popup_y, over the box at $drv_y + 40"
import -window root -crop "377x140+$(place_of "$drv" | cut -d' ' -f1)+$drv_y" "$artifacts/window-details-list.png"
xvfb_click "$popup" 60 $((1 + 2 * 18 + 9)) # E:, as preselected
wait_popup_gone 361x56
# The click left the focus on DriveLst, where Enter presses BitBtn1.
wait_default "$drv" 8 272 92 "$artifacts/window-details-drive-dialog-list.png"
xvfb_key "$drv" Tab Tab # over BitBtn1 on to CancelBtn, which Enter now presses
wait_default "$drv" 272 8 92 "$artifacts/window-details-drive-dialog-cancel.png"
xvfb_key "$drv" Tab # back on DriveLst
wait_default "$drv" 8 272 92 "$artifacts/window-details-drive-dialog-list.png"

echo "== openbox: the C: refusal box with its whole title"
xvfb_key "$drv" Up Up Return
box=$(wait_message_box)
wait_active "$box"
screenshot_framed "$box" "$artifacts/window-details-refusal-openbox.png"
xvfb_key "$box" Return
wait_message_box_gone
xvfb_key "$drv" Down Down Return # E:, a card

echo "== openbox: the collapsed main window: Tab passes over the hidden options, Space opens the panel"
main=$(xvfb_wait_window "$title" "$main_size")
wait_active "$main"
wait_default "$main" 120 224 60 "$artifacts/window-details-main.png"
xvfb_key "$main" Tab Tab Tab Tab Tab # Cancel, Open more., Install, Cancel, Open more.
xvfb_key "$main" space
xvfb_wait_size "$main" 321x385
xvfb_screenshot "$main" "$artifacts/window-details-main-open.png"
key_to_end "$main" Escape

echo "== xfwm4: the refusal box in Japanese"
xvfb_end_process "$XVFB_WM_PID"
XVFB_WM_PID=""
if command -v xfwm4 >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1; then
    config=$(mktemp -d /tmp/pellarn-wm.XXXXXX)
    # xfwm4 reads its settings over a session bus, which it gets of its own.
    XDG_CONFIG_HOME="$config" dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
    XVFB_WM_PID=$!
    deadline=$((SECONDS + XVFB_TIMEOUT))
    until check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/^.*window id # //p') &&
        [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -qi xfwm4; do
        [ "$SECONDS" -lt "$deadline" ] && kill -0 "$XVFB_WM_PID" 2>/dev/null || xvfb_fail "xfwm4 did not start"
        sleep 0.05
    done
    printf '[system]\r\nisJP=1\r\n' >"$ini"
    start_program
    drv=$(xvfb_wait_window "$title" "$dialog_size")
    wait_active "$drv"
    wait_default "$drv" 8 272 92 "$artifacts/window-details-drive-dialog-ja.png"
    xvfb_key "$drv" Tab Tab Up Up Return
    box=$(wait_message_box)
    wait_active "$box"
    screenshot_framed "$box" "$artifacts/window-details-refusal-xfwm4-ja.png"
    xvfb_key "$box" Return
    wait_message_box_gone
    xvfb_key "$drv" Down Down Return
    main=$(xvfb_wait_window "$title" "$main_size")
    wait_active "$main"
    wait_default "$main" 120 224 60 "$artifacts/window-details-main-ja.png"
    xvfb_key "$main" Tab Tab Tab Tab Tab space
    xvfb_wait_size "$main" 321x385
    xvfb_screenshot "$main" "$artifacts/window-details-main-open-ja.png"
    key_to_end "$main" Escape
    rm -rf "$config"
else
    echo "xfwm4 or dbus-run-session is not installed: its part is left out"
fi

echo "PASS"

#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager, which frames the windows and places the
# main window itself, and checks that the language dialog and the drive dialog, each of its own frame
# style, stand centred over the main window, frame over frame. Screenshots of the screen go to the
# artifact folder.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_prepare placement "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"

mkdir -p "$work/c/prog/pellarn2" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
printf '[C]\npath=%s/c\ntype=fixed\nlabel=SYSTEM\n[E]\npath=%s/e\ntype=removable\nlabel=CARD\n' \
    "$work" "$work" >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

xvfb_start
xvfb_start_window_manager

# Waits until the frame of window DIALOG is centred over the frame of window MAIN, to the pixel.
wait_centred() {
    local dialog=$1 main=$2 what=$3 deadline=$((SECONDS + XVFB_TIMEOUT)) dx dy dw dh mx my mw mh
    while [ "$SECONDS" -lt "$deadline" ]; do
        read -r dx dy dw dh < <(xvfb_frame "$dialog")
        read -r mx my mw mh < <(xvfb_frame "$main")
        # Twice the centres, to stay in whole numbers.
        if [ $(((2 * dx + dw) - (2 * mx + mw))) -ge -2 ] && [ $(((2 * dx + dw) - (2 * mx + mw))) -le 2 ] &&
            [ $(((2 * dy + dh) - (2 * my + mh))) -ge -2 ] && [ $(((2 * dy + dh) - (2 * my + mh))) -le 2 ]; then
            return 0
        fi
        sleep 0.1
    done
    xvfb_fail "$what: frame $dw x $dh at $dx,$dy is not centred over the main window's $mw x $mh at $mx,$my"
}

"$work/c/prog/pellarn-setup" >"$artifacts/placement-program.log" 2>&1 &
run_pid=$!
XVFB_PROGRAM_PID=$run_pid

echo "== the language dialog over the collapsed main window"
main=$(xvfb_wait_window "$title" 321x81)
sel=$(xvfb_wait_window "Select Language" 311x175)
wait_centred "$sel" "$main" "the language dialog"
xvfb_screenshot root "$artifacts/placement-language.png"
xvfb_click "$sel" 30 56   # ENRadioBtn
xvfb_click "$sel" 168 156 # BitBtn1
xvfb_wait_gone "Select Language"

echo "== the drive dialog, a tool window, over the main window"
drv=$(xvfb_wait_window "$title" 377x113)
wait_centred "$drv" "$main" "the drive dialog"
xvfb_screenshot root "$artifacts/placement-drive-dialog.png"
xvfb_key "$drv" Escape
xvfb_wait_exit "$run_pid"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

echo "PASS"

#!/usr/bin/env bash
# The frames of the windows under two window managers, openbox and xfwm4: the language dialog and the
# drive dialog stand over the main window as its transients, offer no maximise box (xfwm4 also honours
# the missing minimise box; openbox offers one on every dialog), and a dialog minimised takes the main
# window with it, so that nothing is left on screen whose input a hidden dialog holds. Restoring the
# main window brings the dialog back, and the program can still be cancelled. Screenshots of the screen
# under each manager go to the artifact folder.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_require identify
xvfb_prepare dialog-frames "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"

mkdir -p "$work/c/prog/pellarn2" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
printf '[C]\npath=%s/c\ntype=fixed\nlabel=SYSTEM\n[E]\npath=%s/e\ntype=removable\nlabel=CARD\n' \
    "$work" "$work" >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null; }
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
shown() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/^.*window id # //p'; }

# The dialog's frame: transient for the main window, no maximise box, no minimise box where the
# manager honours the hint.
check_dialog() {
    local wm=$1 dialog=$2 main=$3 what=$4
    [ "$(printf '%d' "$(transient_for "$dialog")")" = "$main" ] ||
        xvfb_fail "$wm: the $what is transient for $(transient_for "$dialog"), not the main window"
    actions "$dialog" | grep -q MAXIMIZE && xvfb_fail "$wm: the $what offers to maximise: $(actions "$dialog")"
    if [ "$wm" != openbox ] && actions "$dialog" | grep -q MINIMIZE; then
        xvfb_fail "$wm: the $what offers to minimise: $(actions "$dialog")"
    fi
    actions "$dialog" | grep -q CLOSE || xvfb_fail "$wm: the $what has no close box: $(actions "$dialog")"
}

# Minimises the dialog with its minimise box where the manager offers one (openbox), else the main
# window from outside (a task bar): the two windows go together and come back together.
minimise_and_restore() {
    local wm=$1 dialog=$2 main=$3 what=$4
    if actions "$dialog" | grep -q MINIMIZE; then
        xdotool windowminimize "$dialog"
        xvfb_wait_until "$wm: the main window stayed on screen under the minimised $what" iconic "$main"
        xvfb_wait_until "$wm: the $what is not minimised" iconic "$dialog"
    else
        xdotool windowminimize "$main"
        xvfb_wait_until "$wm: the main window was not minimised" iconic "$main"
        xvfb_wait_until "$wm: the $what stayed on screen without the main window" iconic "$dialog"
    fi
    xdotool windowactivate "$main" 2>/dev/null || true
    xvfb_wait_until "$wm: the main window did not come back" shown "$main"
    xvfb_wait_until "$wm: the $what did not come back with the main window" shown "$dialog"
    xvfb_wait_painted "$dialog"
}

for wm in openbox xfwm4; do
    echo "== $wm"
    xvfb_start
    xvfb_start_window_manager "$wm"
    rm -f "$work/c/prog/pellarn-setup.ini"
    "$work/c/prog/pellarn-setup" >>"$artifacts/dialog-frames-program.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid

    main=$(xvfb_wait_window "$title" 321x81)
    sel=$(xvfb_wait_window "Select Language" 311x175)
    actions "$main" | grep -q MINIMIZE || xvfb_fail "$wm: the main window cannot be minimised: $(actions "$main")"
    check_dialog "$wm" "$sel" "$main" "language dialog"
    xvfb_wait_until "$wm: the language dialog is not framed" [ -n "$(xprop -id "$sel" _NET_FRAME_EXTENTS 2>/dev/null | grep =)" ]
    xvfb_wait_painted "$sel"
    xvfb_screenshot root "$artifacts/dialog-frames-$wm-language.png"
    minimise_and_restore "$wm" "$sel" "$main" "language dialog"
    xvfb_click "$sel" 30 56   # ENRadioBtn
    xvfb_click "$sel" 168 156 # BitBtn1
    xvfb_wait_gone "Select Language"

    drv=$(xvfb_wait_window "$title" 377x113)
    check_dialog "$wm" "$drv" "$main" "drive dialog"
    xvfb_wait_painted "$drv"
    xvfb_screenshot root "$artifacts/dialog-frames-$wm-drive-dialog.png"
    minimise_and_restore "$wm" "$drv" "$main" "drive dialog"
    xvfb_key "$drv" Return
    xvfb_wait_gone "$title" 377x113

    # The main window minimised and restored by the user; Cancel still ends the program.
    xdotool windowminimize "$main"
    xvfb_wait_until "$wm: the main window was not minimised" iconic "$main"
    xdotool windowactivate "$main" 2>/dev/null || true
    xvfb_wait_until "$wm: the main window did not come back" shown "$main"
    xvfb_wait_painted "$main"
    xvfb_screenshot root "$artifacts/dialog-frames-$wm-main.png"
    xvfb_click "$main" 268 60 # CancelBtn (224, 48, 89, 25)
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "$wm: the program ended with status $XVFB_EXIT_STATUS"
    xvfb_stop_window_manager
    xvfb_end_process "$XVFB_PID"
    XVFB_PID=""
done
echo "PASS"

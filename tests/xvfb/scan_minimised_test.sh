#!/usr/bin/env bash
# The drive scan with the main window minimised: the repaints of the scan cost nothing while the window
# cannot be seen, so the scan takes no longer than its own probes.
# First the main window is taken off the screen while the language dialog is open, as a window manager
# does when it minimises a window (here without a manager, which would minimise the dialog with it):
# the 24 repaints of the scan and the one of the start-up once waited 2 seconds each for it.
# Then, under a window manager, the user minimises the main window while the scan is held at the card
# (each access to its folder slowed by strace's fault injection): the drive dialog comes up and takes
# the choice, and the main window comes back when the user restores it.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_require strace identify
if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: this machine does not allow tracing a process" >&2
    exit 77
fi
xvfb_prepare scan-minimised "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"

mkdir -p "$work/c/prog/pellarn2" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
printf '[C]\npath=%s/c\ntype=fixed\n[E]\npath=%s/e\ntype=removable\nlabel=SLOWCARD\n' \
    "$work" "$work" >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
shown() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
# The drive dialog once it exists, shown or not.
drive_dialog() {
    local wid
    for wid in $(xdotool search --name "^$title\$" 2>/dev/null || true); do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = 377x113 ] && echo "$wid" && return 0
    done
    return 1
}

xvfb_start

echo "== the main window off the screen from the language dialog on"
rm -f "$work/c/prog/pellarn-setup.ini"
"$work/c/prog/pellarn-setup" >>"$artifacts/scan-minimised-program.log" 2>&1 &
app=$!
XVFB_PROGRAM_PID=$app
main=$(xvfb_wait_window "$title" 321x81)
sel=$(xvfb_wait_window "Select Language" 311x175)
xdotool windowunmap "$main"
xvfb_wait_gone "$title" 321x81
xvfb_settle "$sel" # the program has seen its main window go
started=$SECONDS
xvfb_key "$sel" Return
drv=$(xvfb_wait_window "$title" 377x113)
scan=$((SECONDS - started))
[ "$scan" -lt 10 ] || xvfb_fail "the scan with the main window off the screen took $scan seconds"
xvfb_wait_painted "$drv"
xvfb_screenshot_settled root "$artifacts/scan-minimised-unmapped.png"
xvfb_key "$drv" Escape
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
echo "the scan took $scan seconds"

echo "== the main window minimised by the user during the scan, under a window manager"
printf '[system]\r\nisJP=0\r\n' >"$work/c/prog/pellarn-setup.ini"
xvfb_start_window_manager
# LeakSanitizer cannot work in a traced process; the other Xvfb tests look for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
started=$SECONDS
strace -f -qq -o /dev/null -P "$work/e" -e trace=%file -e inject=%file:delay_exit=1500000 \
    "$work/c/prog/pellarn-setup" >>"$artifacts/scan-minimised-program.log" 2>&1 &
app=$!
XVFB_PROGRAM_PID=$app

main=$(xvfb_wait_window "$title" 321x81)
xdotool windowminimize "$main"
xvfb_wait_until "the main window was not minimised" iconic "$main"
xvfb_wait_until "the drive dialog did not come" drive_dialog
scan=$((SECONDS - started))
# Each of the 24 letters once waited up to 2 seconds for the minimised window: 48 seconds more.
[ "$scan" -lt 25 ] || xvfb_fail "the scan with the main window minimised took $scan seconds"
drv=$(drive_dialog)
# The dialog comes up whether or not the main window is still minimised, and takes the user's choice.
xvfb_wait_until "the drive dialog is not on screen" shown "$drv"
xvfb_wait_painted "$drv"
xvfb_screenshot root "$artifacts/scan-minimised-drive-dialog.png"
xvfb_key "$drv" Return
xvfb_wait_gone "$title" 377x113
# Then the main window comes back as the user restores it, ready, and Cancel ends the program.
xdotool windowactivate "$main" 2>/dev/null || true
xvfb_wait_until "the main window did not come back" shown "$main"
xvfb_wait_painted "$main"
xvfb_screenshot root "$artifacts/scan-minimised-main.png"
xvfb_click "$main" 268 60 # CancelBtn (224, 48, 89, 25)
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
echo "PASS: the scan took $scan seconds with the main window minimised"

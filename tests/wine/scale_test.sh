#!/usr/bin/env bash
# The Windows program under Wine at 192 dpi, a desktop scaled by 2: it declares itself aware of each
# monitor's density, so Windows does not stretch it, and every window scales itself alike: each client
# area twice its designed size, the text, the frames and the markers with it. Screenshots of the
# language dialog, the drive dialog and the main window, shut and open, go to the artifact folder;
# the walk ends by Escape in the main window, which ends the program.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
wine_describe_failures
xvfb_require identify compare

xvfb_prepare wine-scale "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-scale-program.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
card="$work/e"
mkdir -p "$setup/pellarn2/system" "$card"
cp "$program" "$setup/pellarn-setup.exe"
head -c 4000 /dev/urandom >"$setup/pellarn2/system/pellarn.ini"

# Room for the open main window at twice its size.
XVFB_SCREEN="1280x1024x24"
xvfb_start
xvfb_start_window_manager openbox

wine_make_prefix "$work/d" "$card" "$log"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >>"$log" 2>&1
wineserver -w

# The window of the program's title whose size is none of the main window's: the drive dialog, whose
# tool-window frame Wine draws itself.
other_window() {
    local wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$WALK_TITLE"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case $size in
            642x162 | 642x770 | 0x0) ;;
            *)
                echo "$wid"
                return 0
                ;;
            esac
        done
        sleep 0.05
    done
    xvfb_fail "no drive dialog appeared"
}

(cd "$setup" && exec wine 'D:\setup\pellarn-setup.exe') >>"$log" 2>&1 &
WALK_PID=$!
XVFB_PROGRAM_PID=$WALK_PID

wid=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" 622x350)
walk_screenshot_painted "$wid" "$artifacts/wine-scale2-language-dialog.png"
xvfb_focus "$wid"
xdotool key Return
xvfb_wait_gone "$WALK_LANGUAGE_TITLE"

wid=$(other_window)
# The client area, 377x113 at 2, stands inside Wine's own frame of the tool window.
read -r width height <<<"$(xvfb_size "$wid")"
[ "$width" -ge 754 ] && [ "$width" -le 770 ] && [ "$height" -ge 226 ] && [ "$height" -le 280 ] ||
    xvfb_fail "the drive dialog is ${width}x${height}, not 754x226 within its frame"
walk_screenshot_painted "$wid" "$artifacts/wine-scale2-drive-dialog.png"
xvfb_focus "$wid"
xdotool key Return

main=$(xvfb_wait_window "$WALK_TITLE" 642x162)
walk_screenshot_painted "$main" "$artifacts/wine-scale2-main.png"
xvfb_point "$main" 40 122 # MoreChk (8, 53, 97, 17) at 2
xdotool click 1
xvfb_wait_size "$main" 642x770
walk_screenshot_painted "$main" "$artifacts/wine-scale2-main-more.png"
xvfb_focus "$main"
xdotool key Escape
xvfb_wait_exit "$WALK_PID"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
[ -z "$(ls -A "$card")" ] || xvfb_fail "Escape in the main window wrote to the card"

echo "PASS"

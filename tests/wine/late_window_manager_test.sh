#!/usr/bin/env bash
# The Windows program under Wine with a window manager that answers late, as on a busy machine: the
# window manager is stopped and let go again in short bursts while the program starts. The main window
# is shown at its designed size and shut by the start-up at once; a late window manager then reports
# the size at its showing, which Wine passes on as if the user had changed it. The main window must
# still come to its shut size, and the language dialog must stand painted over it.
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
xvfb_require identify compare

xvfb_prepare wine-late-wm "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-late-wm-program.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
card="$work/e"
mkdir -p "$setup/pellarn2/system" "$card"
cp "$program" "$setup/pellarn-setup.exe"
head -c 4000 /dev/urandom >"$setup/pellarn2/system/pellarn.ini"

XVFB_SCREEN="1280x1024x24"
xvfb_start
xvfb_start_window_manager openbox
wine_make_prefix "$work/d" "$card" "$log"
# At scale 2 the program starts more slowly, and the fault shows more often.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >>"$log" 2>&1
wineserver -w

(cd "$setup" && exec wine 'D:\setup\pellarn-setup.exe') >>"$log" 2>&1 &
WALK_PID=$!
XVFB_PROGRAM_PID=$WALK_PID

# The bursts are the fault itself, not a wait: they go on until the language dialog is shown, so
# that they span the showing of the main window and its shutting, whenever those come.
stutter_ended="$work/stutter-ended"
(
    while [ ! -e "$stutter_ended" ]; do
        kill -STOP "$XVFB_WM_PID" 2>/dev/null || true
        sleep "0.$((RANDOM % 4 + 3))"
        kill -CONT "$XVFB_WM_PID" 2>/dev/null || true
        sleep "0.0$((RANDOM % 9 + 1))"
    done
) &
stutter=$!
dialog=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" 622x350)
touch "$stutter_ended"
wait "$stutter"
kill -CONT "$XVFB_WM_PID"

xvfb_wait_window "$WALK_TITLE" 642x162 >/dev/null
walk_screenshot_painted "$dialog" "$artifacts/wine-late-wm-language-dialog.png"
xvfb_focus "$dialog"
xdotool key Escape
xvfb_wait_exit "$WALK_PID"
[ -z "$(ls -A "$card")" ] || xvfb_fail "the language dialog's Escape wrote to the card"

echo "PASS"

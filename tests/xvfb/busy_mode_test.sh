#!/usr/bin/env bash
# A window inside a long handler in the busy mode, under a window manager: it answers the window
# manager's ping and shows its progress, while a click, keys and Alt+F4 do nothing, neither during the
# handler nor after it. The same handler without KeepResponsive leaves the ping unanswered, which shows
# that the ping is really answered by the busy mode.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
artifacts=$2
tools=${PELLARN_TEST_TOOLS:?the folder of the test tools busy_window and wm_ping}
xvfb_require identify
xvfb_prepare busy-mode "$artifacts"
work=$XVFB_WORK
log="$work/window.log"

# Waits until the file exists.
wait_file() {
    xvfb_wait_until "no file $(basename "$1"): the handler did not get there" test -e "$1"
}

# Waits until the window's log holds the line.
wait_logged() {
    local deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -qx "$1" "$log" && return 0
        sleep 0.05
    done
    xvfb_fail "the window did not log \"$1\"; it logged: $(tr '\n' ' ' <"$log")"
}

expect_log() {
    local logged
    logged=$(tr '\n' ' ' <"$log")
    [ "$logged" = "$1" ] || xvfb_fail "the window logged \"$logged\", not \"$1\""
}

# Whether the window is shown.
viewable() {
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable
}

# Pings the window, which must answer within the milliseconds given; WHEN says when, for the failure.
expect_answer() {
    local wid=$1 timeout=$2 when=$3
    "$tools/wm_ping" ping "$wid" "$timeout" && return 0
    viewable "$wid" || xvfb_fail "the window was closed $when; it logged: $(tr '\n' ' ' <"$log")"
    xvfb_fail "the window did not answer the ping $when"
}

# Starts the window, with the handler's mode if one is given; sets app and wid.
start_window() {
    rm -f "$work/busy" "$work/idle" "$work/stop"
    "$tools/busy_window" "$work" "$@" >"$log" 2>>"$artifacts/busy-mode-program.log" &
    app=$!
    XVFB_PROGRAM_PID=$app
    wid=$(xvfb_wait_window "Busy test" 320x120)
}

# The window's controls, at their designed places in its client area.
option=(26 16)
start=(45 100)
cancel=(133 100)

xvfb_start
xvfb_start_window_manager

# Without KeepResponsive: the ping waits for the end of the handler.
start_window --no-keep-responsive
# A handler that never lets the window catch up cannot confirm the click.
xvfb_point "$wid" "${start[@]}"
xdotool click 1
wait_file "$work/busy"
if "$tools/wm_ping" ping "$wid" 1500; then
    xvfb_fail "a handler that never lets the window catch up answered the ping"
fi
touch "$work/stop"
wait_file "$work/idle"
expect_answer "$wid" 5000 "after the handler"
xvfb_key "$wid" Escape
xvfb_wait_exit "$app"

# In the busy mode.
start_window
xvfb_click "$wid" "${start[@]}"
wait_file "$work/busy"
for attempt in 1 2 3; do
    expect_answer "$wid" 2000 "during the handler ($attempt)"
done

# The caption that the window manager shows follows the handler's progress.
first_title=$(xvfb_title "$wid")
deadline=$((SECONDS + XVFB_TIMEOUT))
while [ "$(xvfb_title "$wid")" = "$first_title" ]; do
    [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the caption stays \"$first_title\" during the handler"
    sleep 0.05
done
case $(xvfb_title "$wid") in
"Copy... "*) ;;
*) xvfb_fail "the busy window's caption is \"$(xvfb_title "$wid")\"" ;;
esac
xvfb_screenshot "$wid" "$artifacts/busy-mode-window.png"
colours=$(identify -format '%k' "$artifacts/busy-mode-window.png")
# A painted window holds the button face, the text's shades and the bar; an unpainted one is one colour.
[ "$colours" -ge 8 ] || xvfb_fail "the busy window is not painted ($colours colours)"

# The user's input during the handler: a click on the check box and on Cancel, Space and Escape.
xvfb_click "$wid" "${option[@]}"
xvfb_click "$wid" "${cancel[@]}"
xvfb_key "$wid" space
xvfb_key "$wid" Escape
# A ping comes after all of that input: once it is answered, the window has taken the input.
expect_answer "$wid" 2000 "after the click and the keys during the handler"
expect_log "start "
viewable "$wid" || xvfb_fail "the click on Cancel or Escape closed the busy window"

# Alt+F4: the window manager asks the window to close, then pings it to see whether it responds.
"$tools/wm_ping" watch "$wid" 10000 "$work/watching" &
watcher=$!
deadline=$((SECONDS + XVFB_TIMEOUT))
until [ -e "$work/watching" ]; do
    kill -0 "$watcher" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "wm_ping did not start watching"
    sleep 0.05
done
# Sent without a ping of the test's own, whose answer the watcher would take for the manager's.
xvfb_focus "$wid"
xdotool key alt+F4
wait "$watcher" || xvfb_fail "the busy window did not answer the window manager's ping after Alt+F4"
expect_answer "$wid" 2000 "after Alt+F4 during the handler"
viewable "$wid" || xvfb_fail "Alt+F4 closed the busy window"
expect_log "start "

touch "$work/stop"
wait_file "$work/idle"
expect_answer "$wid" 5000 "after the handler"
expect_log "start idle "
viewable "$wid" || xvfb_fail "the window is gone after the handler: the input of the handler's time reached it"

# After the handler the same input works again: the check box, then Alt+F4 ends the program.
xvfb_click "$wid" "${option[@]}"
wait_logged option
xvfb_key "$wid" alt+F4
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the window's program ended with status $XVFB_EXIT_STATUS"
expect_log "start idle option end "
echo "PASS: the busy window answers pings and repaints, and takes no input until its handler ends"

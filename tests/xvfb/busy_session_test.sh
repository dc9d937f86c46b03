#!/usr/bin/env bash
# The end of the session while a window's long handler runs in the busy mode: the window refuses it,
# and the program goes on to the end of its handler and past it. An idle window lets the session end,
# and its program ends with it, which shows that the session manager really reaches the program.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
artifacts=$2
tools=${PELLARN_TEST_TOOLS:?the folder of the test tools busy_window, wm_ping and fake_session}
xvfb_prepare busy-session "$artifacts"
work=$XVFB_WORK
log="$work/window.log"

# Waits until the file exists.
wait_file() {
    xvfb_wait_until "no file $(basename "$1") appeared" test -e "$1"
}

expect_log() {
    local logged
    logged=$(tr '\n' ' ' <"$log")
    [ "$logged" = "$1" ] || xvfb_fail "the window logged \"$logged\", not \"$1\""
}

# Starts a session manager of its own and the window as its client; sets app and wid.
start_session() {
    rm -rf "$work/session"
    mkdir -p "$work/session"
    "$tools/fake_session" "$work/session" 2>>"$artifacts/busy-session-manager.log" &
    wait_file "$work/session/session_manager"
    SESSION_MANAGER=$(cat "$work/session/session_manager") \
        "$tools/busy_window" "$work/session" >"$log" 2>>"$artifacts/busy-session-program.log" &
    app=$!
    XVFB_PROGRAM_PID=$app
    wid=$(xvfb_wait_window "Busy test" 320x120)
    wait_file "$work/session/registered"
}

xvfb_start

# Idle: the session ends, and the program with it.
start_session
touch "$work/session/logout"
wait_file "$work/session/accepted"
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the idle program ended with status $XVFB_EXIT_STATUS"
expect_log "end "

# Busy: the window refuses the end of the session and its handler runs on.
start_session
xvfb_click "$wid" 45 100
wait_file "$work/session/busy"
touch "$work/session/logout"
wait_file "$work/session/refused"
"$tools/wm_ping" ping "$wid" 2000 || xvfb_fail "the busy window did not answer the ping after the refusal"
expect_log "start "
touch "$work/session/stop"
wait_file "$work/session/idle"
"$tools/wm_ping" ping "$wid" 5000 || xvfb_fail "the window does not answer the ping after its handler"
expect_log "start idle "
xvfb_key "$wid" Escape
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
expect_log "start idle cancel end "
echo "PASS: a busy window refuses the end of the session and goes on; an idle one ends with it"

#!/usr/bin/env bash
# Runs the real program under Xvfb and openbox onto a slowed card (the tests' failing card, as root in a
# mount namespace of the test's own). Onto a card that another run holds (a lock on the card's root, as
# a run takes it) the install button shows a message box naming the drive, the card stays untouched and
# the window is ready again: once the lock has gone, the same button installs. SIGTERM in the middle of
# the copy puts the earlier installation back without asking and ends the program with 143, the card as
# it was; SIGTERM while the drive dialog waits for the user ends the program with 143 as well, and
# SIGTERM while the error of a failed copy or the question to put the earlier installation back waits
# puts it back as well. Started with standard input and error closed, the window installs as usual.
# Screenshots of the box and of the window after it go to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
# shellcheck source=../support/mount_namespace.sh
source "$(dirname "$0")/../support/mount_namespace.sh"
mount_namespace_enter "to mount the card" "$@"
failing_card=${PELLARN_TEST_TOOLS:-}/failing_card
if [ ! -x "$failing_card" ] || [ ! -e /dev/fuse ]; then
    echo "SKIP: needs the failing card (PELLARN_TEST_TOOLS) and /dev/fuse" >&2
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require flock

xvfb_prepare interruption "$artifacts"
work=$XVFB_WORK
log="$artifacts/interruption-program.log"
: >"$log"
prog="$work/c/prog"
card="$work/e"
backing="$work/e-backing"
before="$work/e-before"

mkdir -p "$prog/pellarn2/big" "$before/pellarn2" "$card" "$backing"
cp "$program" "$prog/pellarn-setup"
printf '[system]\r\nisJP=0\r\neject=0\r\n' >"$prog/pellarn-setup.ini"
head -c 6291456 /dev/urandom >"$prog/pellarn2/big/sounds.bin"
head -c 300 /dev/urandom >"$prog/pellarn2/read me.txt"
head -c 5000 /dev/urandom >"$prog/pellarn2.nds"
printf '\x07\x00\x00\x02' >"$before/pellarn2/version.dat"
head -c 20000 /dev/urandom >"$before/pellarn2/old.dat"
head -c 3000 /dev/urandom >"$before/pellarn2.nds"
cp -a "$before/." "$backing/"

"$failing_card" --delay-ms 20 "$backing" "$card" >>"$log" 2>&1 &
card_pid=$!
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; umount -l "$card" 2>/dev/null || true; kill "$card_pid" 2>/dev/null || true; xvfb_stop' EXIT
xvfb_wait_until "the card mounted" mountpoint -q "$card"

xvfb_card_table "$work/drives.ini" "$work/c" "$card"

xvfb_start
xvfb_start_window_manager

echo "== a card that another run holds: refused, untouched, then installed once it is free"
# The lock as a run holds it, by a process of its own, so that the program inherits nothing of it; it
# waits for the lock, which the probe below holds for a moment.
(
    exec 9<"$card"
    flock 9
    exec sleep 600
) &
holder=$!
xvfb_wait_until "the lock taken" bash -c "! flock -n '$card' true"
walk_start "$prog/pellarn-setup" "$log"
walk_drive_dialog "key Return"
walk_main_window
walk_input "$WALK_MAIN" "click 168 60" # OKBtn, "Update"
box=$(walk_wait_message_box)
walk_screenshot_painted "$box" "$artifacts/interruption-card-in-use.png"
walk_screenshot_painted root "$artifacts/interruption-card-in-use-screen.png"
xvfb_key "$box" Return
xvfb_wait_gone "$WALK_TITLE" "$(xvfb_size "$box" | tr ' ' x)"
diff -r --no-dereference "$before" "$backing" >&2 || xvfb_fail "the card was touched"
grep -q "Another setup is installing onto the drive E: at this moment." "$log" &&
    xvfb_fail "the refusal went to standard error instead of a box"
walk_screenshot_painted "$WALK_MAIN" "$artifacts/interruption-ready-again.png"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""
walk_input "$WALK_MAIN" "click 168 60"
walk_completion "$artifacts/interruption-completed.png"
walk_finish
cmp -s "$prog/pellarn2/big/sounds.bin" "$backing/pellarn2/big/sounds.bin" || xvfb_fail "the payload was not installed"

echo "== SIGTERM in the middle of the copy: the earlier installation put back unasked, exit 143"
rm -rf "${backing:?}"/* "$backing"/.[!.]* 2>/dev/null || true
cp -a "$before/." "$backing/"
walk_start "$prog/pellarn-setup" "$log"
walk_drive_dialog "key Return"
walk_main_window
walk_input "$WALK_MAIN" "click 168 60"
xvfb_wait_until "the copy of the big file under way" test -e "$backing/pellarn2/big/sounds.bin"
kill -TERM "$WALK_PID"
xvfb_wait_exit "$WALK_PID"
[ "$XVFB_EXIT_STATUS" -eq 143 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS, not 143"
diff -r --no-dereference "$before" "$backing" >&2 || xvfb_fail "the card is not as it was before the run"
grep -q "The earlier installation was put back." "$log" || xvfb_fail "no word of the restore"

echo "== SIGTERM while the drive dialog waits: exit 143"
walk_start "$prog/pellarn-setup" "$log"
xvfb_wait_window "$WALK_TITLE" "$WALK_DIALOG_SIZE" >/dev/null
kill -TERM "$WALK_PID"
xvfb_wait_exit "$WALK_PID"
[ "$XVFB_EXIT_STATUS" -eq 143 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS, not 143"
diff -r --no-dereference "$before" "$backing" >&2 || xvfb_fail "the card was touched"

# True once the window WID no longer shows among the program's windows.
error_box_closed() {
    ! xvfb_windows "$WALK_TITLE" | grep -qx "$1"
}

for shown in error question; do
    echo "== SIGTERM while the $shown box of a failed copy waits: the earlier installation put back, exit 143"
    # The same card, failing its writes halfway through the big file.
    umount "$card"
    wait "$card_pid" 2>/dev/null || true
    rm -rf "${backing:?}"/* "$backing"/.[!.]* 2>/dev/null || true
    cp -a "$before/." "$backing/"
    : >"$log"
    "$failing_card" --fail-writes-after 3000000 "$backing" "$card" >>"$log" 2>&1 &
    card_pid=$!
    xvfb_wait_until "the failing card mounted" mountpoint -q "$card"
    walk_start "$prog/pellarn-setup" "$log"
    walk_drive_dialog "key Return"
    walk_main_window
    walk_input "$WALK_MAIN" "click 168 60"
    box=$(walk_wait_message_box)
    if [ "$shown" = question ]; then
        error_box=$box
        xvfb_key "$error_box" Return
        xvfb_wait_until "the error box closed" error_box_closed "$error_box"
        box=$(walk_wait_message_box)
    fi
    walk_screenshot_painted root "$artifacts/interruption-$shown-box.png"
    kill -TERM "$WALK_PID"
    xvfb_wait_exit "$WALK_PID"
    [ "$XVFB_EXIT_STATUS" -eq 143 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS, not 143"
    diff -r --no-dereference "$before" "$backing" >&2 || xvfb_fail "the card is not as it was before the run"
    grep -q "The earlier installation was put back." "$log" || xvfb_fail "no word of the restore"
done

echo "== started with standard input and error closed: the words that go there never end the window"
umount "$card"
wait "$card_pid" 2>/dev/null || true
rm -rf "${backing:?}"/* "$backing"/.[!.]* 2>/dev/null || true
cp -a "$before/." "$backing/"
"$failing_card" "$backing" "$card" >>"$log" 2>&1 &
card_pid=$!
xvfb_wait_until "the card mounted" mountpoint -q "$card"
# Without a runtime folder Qt warns on standard error as it starts.
(
    unset XDG_RUNTIME_DIR
    exec "$prog/pellarn-setup" <&- 2>&- >/dev/null
) &
WALK_PID=$!
XVFB_PROGRAM_PID=$WALK_PID
walk_drive_dialog "key Return"
walk_main_window
walk_input "$WALK_MAIN" "click 168 60"
walk_completion "$artifacts/interruption-closed-streams-completed.png"
walk_finish
cmp -s "$prog/pellarn2/big/sounds.bin" "$backing/pellarn2/big/sounds.bin" || xvfb_fail "the payload was not installed"

echo "PASS"

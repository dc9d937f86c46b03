#!/usr/bin/env bash
# Runs the real program under Xvfb and openbox onto a card too small for the payload (a tmpfs of its
# own, as root in a mount namespace of the test's own): in each language the free-space question is
# answered Yes by its mnemonic, the copy fails on the full card, and Enter on the restore question puts
# the earlier installation back, so that the card is as it was, a box says so and the main window is
# as before the press; in Japanese a stopped run answered No to the restore keeps the keyboard focus on
# the install button in sight, which Space then presses; then in Japanese Enter on the free-space
# question answers No and leaves the card untouched. Screenshots of each box and of the screen with the box's title go to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
# shellcheck source=../support/mount_namespace.sh
source "$(dirname "$0")/../support/mount_namespace.sh"
mount_namespace_enter "to mount the card" "$@"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require identify compare

xvfb_prepare safeguards "$artifacts"
work=$XVFB_WORK
log="$artifacts/safeguards-program.log"
: >"$log"
prog="$work/c/prog"
ini="$prog/pellarn-setup.ini"
card="$work/e"
card_before="$work/e-before"

mkdir -p "$prog/pellarn2/big" "$card_before/pellarn2" "$card"
cp "$program" "$prog/pellarn-setup"
head -c 614400 /dev/urandom >"$prog/pellarn2/big/sounds.bin"
head -c 300 /dev/urandom >"$prog/pellarn2/read me.txt"
head -c 5000 /dev/urandom >"$prog/pellarn2.nds"
head -c 4000 /dev/urandom >"$prog/pellarn2_DirectBoot.nds"
printf '\x07\x00\x00\x02' >"$card_before/pellarn2/version.dat"
head -c 20000 /dev/urandom >"$card_before/pellarn2/old.dat"
head -c 3000 /dev/urandom >"$card_before/pellarn2.nds"
mount -t tmpfs -o size=512k pellarn-card "$card"
trap 'umount -l "$card" 2>/dev/null || true; xvfb_stop' EXIT
cp -a "$card_before/." "$card/"

xvfb_card_table "$work/drives.ini" "$work/c" "$card"

xvfb_start
xvfb_start_window_manager

# Waits for the next box of the program's title that is not BOX, saves it and the screen as NAME.
shoot_box() {
    local previous=$1 name=$2 box deadline=$((SECONDS + XVFB_TIMEOUT))
    while box=$(walk_wait_message_box) && [ "$box" = "$previous" ]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "no new box after $previous"
        sleep 0.05
    done
    walk_screenshot_painted "$box" "$artifacts/safeguards-$name.png"
    walk_screenshot_painted root "$artifacts/safeguards-$name-screen.png"
    echo "$box"
}

# Installs anyway onto the card, whose copy then fails, and lets Enter put the earlier installation
# back: the box that says so stands over the main window, which is again as before the press, its
# title and its image alike.
restore_walk() {
    local lang=$1 box error
    walk_start "$prog/pellarn-setup" "$log"
    walk_drive_dialog "key Return"
    walk_main_window "shot $artifacts/safeguards-main-before-$lang.png"
    walk_input "$WALK_MAIN" "key Return" # the install button, which has the focus
    box=$(shoot_box none "free-space-$lang")
    xvfb_key "$box" alt+y
    error=$(walk_wait_message_box)
    while [ "$error" = "$box" ]; do error=$(walk_wait_message_box); done
    xvfb_key "$error" Return
    box=$(shoot_box "$error" "restore-question-$lang")
    xvfb_key "$box" Return # Yes, the default
    box=$(shoot_box "$box" "restore-done-$lang")
    [ "$(xvfb_title "$WALK_MAIN")" = "$WALK_TITLE" ] ||
        xvfb_fail "$lang: the main window reads \"$(xvfb_title "$WALK_MAIN")\" once the card is put back"
    xvfb_key "$box" Return
    xvfb_wait_gone "$WALK_TITLE" "$(xvfb_size "$box" | tr ' ' x)"
    walk_screenshot_painted "$WALK_MAIN" "$artifacts/safeguards-main-after-$lang.png"
    [ "$(compare -metric AE "$artifacts/safeguards-main-before-$lang.png" \
        "$artifacts/safeguards-main-after-$lang.png" null: 2>&1 || true)" = "0" ] ||
        xvfb_fail "$lang: the main window after the restore differs from the window before the press"
    xvfb_key "$WALK_MAIN" Escape
    xvfb_wait_exit "$WALK_PID"
    diff -r --no-dereference "$card_before" "$card" >&2 || xvfb_fail "$lang: the card is not as it was before the run"
}

echo "== English: installed anyway, the copy fails, the earlier installation put back"
printf '[system]\r\nisJP=0\r\n' >"$ini"
restore_walk en

echo "== Japanese: the same, in Japanese"
printf '[system]\r\nisJP=1\r\n' >"$ini"
restore_walk ja

echo "== Japanese: a stopped run left as it is keeps the focus on a control in sight"
printf '[system]\r\nisJP=1\r\n' >"$ini"
walk_start "$prog/pellarn-setup" "$log"
walk_drive_dialog "key Return"
# From the install button to the backup check box, whose Enter presses the install button all the same.
walk_main_window "key Tab" "key Tab" "key Tab"
walk_input "$WALK_MAIN" "key Return"
box=$(shoot_box none free-space-stop-ja)
xvfb_key "$box" alt+y
error=$(walk_wait_message_box)
while [ "$error" = "$box" ]; do error=$(walk_wait_message_box); done
xvfb_key "$error" Return
box=$(shoot_box "$error" restore-question-stop-ja)
xvfb_key "$box" Escape # No: the card stays as the run left it
xvfb_wait_gone "$WALK_TITLE" "$(xvfb_size "$box" | tr ' ' x)"
[[ $(xvfb_title "$WALK_MAIN") == コピー中…* ]] ||
    xvfb_fail "the stopped run's window reads \"$(xvfb_title "$WALK_MAIN")\", not the copy it stopped at"
walk_screenshot_painted "$WALK_MAIN" "$artifacts/safeguards-main-stopped-ja.png"
# Space goes to the focused control: the install button in sight starts a run again, which asks first;
# on the check box under the bar it would change the backup unseen and show nothing.
previous=$box
stopped=$(xvfb_title "$WALK_MAIN")
xvfb_key "$WALK_MAIN" space
# The new run says first what it did with the stopped run's card, then asks about the space: each box
# is answered with Escape (OK, or No) until the window is as it was before the press again.
answered=0
deadline=$((SECONDS + XVFB_TIMEOUT))
until [ "$answered" -ge 2 ] && [ "$(xvfb_title "$WALK_MAIN")" = "$stopped" ]; do
    [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "Space started no run: the focus is not on the install button"
    box=$(walk_wait_message_box)
    if [ "$box" != "$previous" ]; then
        answered=$((answered + 1))
        walk_screenshot_painted "$box" "$artifacts/safeguards-again-$answered-ja.png"
        xvfb_key "$box" Escape
        previous=$box
    fi
    sleep 0.05
done
xvfb_key "$WALK_MAIN" Escape
xvfb_wait_exit "$WALK_PID"
rm -rf "${card:?}"/* && cp -a "$card_before/." "$card/"

echo "== Japanese: Enter answers No, the card untouched"
printf '[system]\r\nisJP=1\r\n' >"$ini"
walk_start "$prog/pellarn-setup" "$log"
walk_drive_dialog "key Return"
walk_main_window
walk_input "$WALK_MAIN" "click 168 60"
box=$(shoot_box none free-space-ja)
xvfb_key "$box" Return
xvfb_wait_gone "$WALK_TITLE" "$(xvfb_size "$box" | tr ' ' x)"
xvfb_key "$WALK_MAIN" Escape
xvfb_wait_exit "$WALK_PID"
diff -r --no-dereference "$card_before" "$card" >&2 || xvfb_fail "the card was touched"

echo "PASS"

#!/usr/bin/env bash
# The Windows program's command line under Wine onto slowed cards (the tests' failing card, mounted as
# root in a mount namespace of the test's own, as E: and F:): a second run onto the card that a run
# holds refuses with exit 3 and a message naming the drive, a listing shows that card as installing,
# and the first completes; two runs from one setup folder onto the two cards at once both complete,
# the payload read by both at the same time;
# Ctrl+C in the middle of the copy puts the earlier installation back and ends the program with 130.
#
# Where Wine is not Windows: a Ctrl+C typed into Wine's console on a pseudo-terminal reaches cmd alone,
# not the program attached to the console, and GenerateConsoleCtrlEvent needs a program of the console's
# own to call it; Wine turns a SIGINT of the program's process into the Ctrl+C event for the handlers of
# a program attached to a console, which is how the test presses Ctrl+C. (A program with no console at
# all, started by wine from a pipe, gets none, as on Windows.) Ctrl+Break and a closed console window
# are not tested here.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require unshare mountpoint diff cmp
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: mounting the slowed cards needs root" >&2
    exit 77
fi
failing_card=${PELLARN_TEST_TOOLS:-}/failing_card
if [ ! -x "$failing_card" ] || [ ! -e /dev/fuse ]; then
    echo "SKIP: needs the failing card (PELLARN_TEST_TOOLS) and /dev/fuse" >&2
    exit 77
fi
if [ -z "${PELLARN_WINE_INTERRUPTION_NAMESPACE:-}" ]; then
    exec env PELLARN_WINE_INTERRUPTION_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi

xvfb_prepare wine-interruption "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-interruption.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
before="$work/e-before"
mkdir -p "$setup/pellarn2/big" "$before/pellarn2" "$work/e" "$work/f" "$work/e-backing" "$work/f-backing"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$setup/pellarn2/version.dat"
# Long enough on the slowed card (about 15 s) for a second run and a listing, each a start of Wine, to
# find the first run still at work on a busy machine.
head -c 16777216 /dev/urandom >"$setup/pellarn2/big/sounds.bin"
head -c 300 /dev/urandom >"$setup/pellarn2/read me.txt"
head -c 5000 /dev/urandom >"$setup/pellarn2.nds"
printf '\x07\x00\x00\x02' >"$before/pellarn2/version.dat"
head -c 20000 /dev/urandom >"$before/pellarn2/old.dat"
head -c 3000 /dev/urandom >"$before/pellarn2.nds"
printf 'CARDE' >"$before/.windows-label"
cp -a "$before/." "$work/e-backing/"
printf 'CARDF' >"$work/f-backing/.windows-label"

card_pids=()
for card in e f; do
    "$failing_card" --delay-ms 120 "$work/$card-backing" "$work/$card" >>"$log" 2>&1 &
    card_pids+=($!)
done
# The wine server lets go of the cards before they are unmounted.
trap 'wineserver -k 2>/dev/null || true; umount -l "$work/e" "$work/f" 2>/dev/null || true; kill "${card_pids[@]}" 2>/dev/null || true; xvfb_stop' EXIT
for card in e f; do
    xvfb_wait_until "the card $card mounted" mountpoint -q "$work/$card"
done

xvfb_start
wine_make_prefix "$work/d" "$work/e" "$log"
ln -sfn "$work/f" "$WINEPREFIX/dosdevices/f:"
wine reg add 'HKLM\Software\Wine\Drives' /v f: /t REG_SZ /d floppy /f >>"$log" 2>&1
wineserver -w

# Starts a run onto DRIVE in the background, its output to NAME.out; its pid in RUN_PID.
start_run() {
    local drive=$1 name=$2
    (cd "$setup" && exec wine 'D:\setup\pellarn-setup.exe' --drive "$drive" --no-eject) \
        >"$artifacts/wine-interruption-$name.out" 2>&1 </dev/null &
    RUN_PID=$!
}
wait_run() {
    local pid=$1 name=$2 expected=$3 code=0
    wait "$pid" || code=$?
    cat "$artifacts/wine-interruption-$name.out" >>"$log"
    [ "$code" -eq "$expected" ] ||
        xvfb_fail "the run $name exited with $code, not $expected: $(cat "$artifacts/wine-interruption-$name.out")"
}
copying() {
    test -e "$work/$1-backing/pellarn2/big/sounds.bin"
}
reset_card() {
    find "$work/$1-backing" -mindepth 1 -delete
    cp -a "$before/." "$work/$1-backing/"
}

echo "== a second run onto the card that a run holds refuses; the first completes"
start_run E: first
first=$RUN_PID
xvfb_wait_until "the first run copying" copying e
(cd "$setup" && wine 'D:\setup\pellarn-setup.exe' --list-drives) >"$artifacts/wine-interruption-list.out" 2>&1 </dev/null
cat "$artifacts/wine-interruption-list.out" >>"$log"
grep -q '^E:\\ .*  installing'$'\r''$' "$artifacts/wine-interruption-list.out" ||
    xvfb_fail "the listing does not show E: as installing: $(cat "$artifacts/wine-interruption-list.out")"
set +e
(cd "$setup" && wine 'D:\setup\pellarn-setup.exe' --drive E: --no-eject) >"$artifacts/wine-interruption-second.out" 2>&1 </dev/null
code=$?
set -e
cat "$artifacts/wine-interruption-second.out" >>"$log"
[ "$code" -eq 3 ] || xvfb_fail "the second run exited with $code, not 3"
grep -q "Another setup is installing onto the drive E: at this moment." "$artifacts/wine-interruption-second.out" ||
    xvfb_fail "the second run did not say why: $(cat "$artifacts/wine-interruption-second.out")"
kill -0 "$first" 2>/dev/null || xvfb_fail "the first run ended while the second one was refused"
wait_run "$first" first 0
cmp -s "$setup/pellarn2/big/sounds.bin" "$work/e-backing/pellarn2/big/sounds.bin" || xvfb_fail "E: lacks the payload"

echo "== two runs from one folder onto two cards at once both complete"
reset_card e
start_run E: onto-e
on_e=$RUN_PID
xvfb_wait_until "the run onto E: copying" copying e
start_run F: onto-f
on_f=$RUN_PID
xvfb_wait_until "the run onto F: copying" copying f
kill -0 "$on_e" 2>/dev/null || xvfb_fail "the run onto E: ended before the run onto F: read the payload"
wait_run "$on_e" onto-e 0
wait_run "$on_f" onto-f 0
for card in e f; do
    cmp -s "$setup/pellarn2/big/sounds.bin" "$work/$card-backing/pellarn2/big/sounds.bin" ||
        xvfb_fail "${card^^}: lacks the payload"
done

echo "== Ctrl+C in the console in the middle of the copy: the earlier installation put back, exit 130"
reset_card e
# A console on a pseudo-terminal, as a user's, which the program attaches to; cmd passes its exit code on.
mkfifo "$work/keys"
(cd "$setup" && exec timeout 300 script -qec "wine cmd /c 'D:\\setup\\pellarn-setup.exe' --drive E: --no-eject" \
    /dev/null) <"$work/keys" >"$artifacts/wine-interruption-interrupted.out" 2>>"$log" &
interrupted=$!
exec 7>"$work/keys"
xvfb_wait_until "the run copying" copying e
# The program's own process of this prefix, not one of another test's.
for pid in $(pgrep -x 'pellarn-setup.e'); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        echo "sending SIGINT to $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline")" >&2
        kill -INT "$pid"
    fi
done
code=0
wait "$interrupted" || code=$?
exec 7>&-
cat -v "$artifacts/wine-interruption-interrupted.out" >>"$log"
[ "$code" -eq 130 ] || xvfb_fail "the run stopped by Ctrl+C exited with $code, not 130: $(cat -v "$artifacts/wine-interruption-interrupted.out")"
grep -qa "The installation was stopped by Ctrl+C." "$artifacts/wine-interruption-interrupted.out" ||
    xvfb_fail "no word of the stop: $(cat -v "$artifacts/wine-interruption-interrupted.out")"
diff -r --no-dereference "$before" "$work/e-backing" >&2 || xvfb_fail "E: is not as it was before the run"

echo PASS

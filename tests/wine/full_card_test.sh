#!/usr/bin/env bash
# The Windows program by its command line under Wine onto E:, a card of one mebibyte (a tmpfs, mounted
# as root in a mount namespace of the test's own) that cannot take the payload: the copy stops with the
# platform's error, the exit code says that an error stopped the run, and the user's own file on the
# card is as it was.
#
# Where Wine is not Windows: it sets a file's length without taking the space (a sparse file on the
# host), so the full card shows at the write ("ストリームへの書き込みエラー"); Windows takes the
# clusters when the length is set and reports the full medium there ("システムエラー。コード：112.").
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require unshare mount cmp
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: mounting the small card needs root" >&2
    exit 77
fi
# The card's mount lives and dies with a mount namespace of this test's own.
if [ -z "${PELLARN_FULL_CARD_NAMESPACE:-}" ]; then
    exec env PELLARN_FULL_CARD_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi

xvfb_prepare wine-full-card "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-full-card.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
card="$work/e"
mkdir -p "$setup/pellarn2/system" "$card"
mount -t tmpfs -o size=1m tmpfs "$card"
# The wine server lets go of the card before it is unmounted, and that before the work folder goes.
trap 'wineserver -k 2>/dev/null || true; umount "$card" 2>/dev/null || true; xvfb_stop' EXIT
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$setup/pellarn2/version.dat"
head -c 3145728 /dev/urandom >"$setup/pellarn2/system/sc88proe.bin"
head -c 50000 /dev/urandom >"$setup/pellarn2.nds"
head -c 40000 /dev/urandom >"$setup/pellarn2_DirectBoot.nds"
mkdir "$card/photos"
head -c 200000 /dev/urandom >"$card/photos/keep.jpg"
cp "$card/photos/keep.jpg" "$work/keep.jpg"

xvfb_start
wine_make_prefix "$work/d" "$card" "$log"

set +e
(cd "$setup" && wine 'D:\setup\pellarn-setup.exe' --drive E: --yes --no-eject) >"$artifacts/wine-full-card.out" 2>&1
code=$?
set -e
cat "$artifacts/wine-full-card.out" >>"$log"

[ "$code" -eq 1 ] || xvfb_fail "the run onto a full card exited with $code, not 1 (an error stopped it)"
grep -qE 'ストリームへの書き込みエラー|システムエラー。コード：112\.' "$artifacts/wine-full-card.out" ||
    xvfb_fail "no full-medium error on standard error: $(cat "$artifacts/wine-full-card.out")"
cmp -s "$work/keep.jpg" "$card/photos/keep.jpg" || xvfb_fail "the user's file on the card changed"
echo PASS

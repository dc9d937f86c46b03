#!/usr/bin/env bash
# The window detects the drives before it knows its language: the real program under Xvfb with a
# removable card (an ext4 image on a loop device, reporting itself removable) that nothing has mounted,
# and no UDisks2 (no system bus in the test's own mount namespace). Standard error names the card in the
# language of the INI file's isJP, and in that language only. Root only.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/mount_namespace.sh
source "$(dirname "$0")/../support/mount_namespace.sh"
mount_namespace_enter "for loop devices and mounts" "$@"
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require losetup mkfs.ext4
[ -w /dev/loop-control ] || { echo "SKIP: no loop devices" >&2; exit 77; }

mount_namespace_drop_inherited
mount -t tmpfs -o size=1m pellarn-test /run

xvfb_prepare japanese-notes "$artifacts"
work=$XVFB_WORK
loop=""
finish() {
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    xvfb_stop
}
trap finish EXIT

prog="$work/prog"
mkdir -p "$prog/pellarn2"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$prog/pellarn2/version.dat"
unset PELLARN_DRIVES
truncate -s 16M "$work/card.img"
mkfs.ext4 -q -L PELLCARD "$work/card.img"
loop=$(losetup -f --show "$work/card.img")
echo 1 >"$work/card.removable"
mount --bind "$work/card.removable" "/sys/block/$(basename "$loop")/removable"

command="mkdir -p /mnt/card && mount $loop /mnt/card"
english="holds a medium that is not mounted, so it is no drive. Mount it, for example as root with: $command"
japanese="のメディアはマウントされていないため、ドライブになりません。たとえば root として次のようにマウントしてください: $command"

xvfb_start
for language in ja en; do
    echo "== isJP for $language: the card is named in $language"
    if [ "$language" = ja ]; then
        printf '[system]\r\nisJP=1\r\n' >"$prog/pellarn-setup.ini"
        said=$japanese other=$english
    else
        printf '[system]\r\nisJP=0\r\n' >"$prog/pellarn-setup.ini"
        said=$english other=$japanese
    fi
    log="$artifacts/japanese-notes-$language.log"
    : >"$log"
    walk_start "$prog/pellarn-setup" "$log"
    xvfb_wait_until "the card was not named in $language: $(cat "$log")" grep -qF "pellarn-setup: $loop" "$log"
    xvfb_wait_window "$WALK_TITLE" >/dev/null
    xvfb_end_process "$WALK_PID"
    grep -qF "$said" "$log" || xvfb_fail "not in $language: $(cat "$log")"
    ! grep -qF "$other" "$log" || xvfb_fail "also in the other language: $(cat "$log")"
done
echo "PASS"

#!/usr/bin/env bash
# Installs through the window onto a real card: an ext4 image on a loop device that reports itself
# removable, found by the volume detection, the program on the system drive. The card is ejected
# before the completion message, which then says that it can be taken out, in English and in
# Japanese; put back in, it holds the installation. Root only, in a mount namespace of its own.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/mount_namespace.sh
source "$(dirname "$0")/../support/mount_namespace.sh"
mount_namespace_enter "for a loop device and mounts" "$@"
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require losetup mkfs.ext4 identify compare
[ -w /dev/loop-control ] || { echo "SKIP: no loop devices" >&2; exit 77; }

xvfb_prepare install-eject "$artifacts"
work=$XVFB_WORK
log="$artifacts/install-eject-program.log"
: >"$log"
loop=""
finish() {
    umount -l "$card" 2>/dev/null || true
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    xvfb_stop
}
trap finish EXIT

prog="$work/prog"
card="$work/media/PELLCARD"
mkdir -p "$prog/pellarn2/system" "$card"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$prog/pellarn2/version.dat"
head -c 30000 /dev/urandom >"$prog/pellarn2/system/pellarn.ini"
head -c 50000 /dev/urandom >"$prog/pellarn2.nds"
head -c 40000 /dev/urandom >"$prog/pellarn2_DirectBoot.nds"

truncate -s 16M "$work/card.img"
mkfs.ext4 -q -L PELLCARD "$work/card.img"
loop=$(losetup -f --show "$work/card.img")
# sysfs says "removable" 0 of every loop device; a file bound over it says 1 to this namespace.
echo 1 >"$work/removable"
mount --bind "$work/removable" "/sys/block/$(basename "$loop")/removable"
unset PELLARN_DRIVES

mounted() { grep -q " $card " /proc/self/mountinfo; }

xvfb_start
for isjp in 0 1; do
    lang=$([ "$isjp" = 0 ] && echo en || echo ja)
    echo "== $lang: an update of the detected card, Enter in the drive dialog and in the main window"
    mount "$loop" "$card"
    rm -rf "${card:?}"/*
    # An earlier installation, so that the drive dialog preselects the card.
    mkdir -p "$card/pellarn2"
    printf '\x07\x00\x00\x02' >"$card/pellarn2/version.dat"
    printf '[system]\r\nisJP=%s\r\n' "$isjp" >"$prog/pellarn-setup.ini"
    walk_start "$prog/pellarn-setup" "$log"
    walk_drive_dialog "shot $artifacts/install-eject-$lang-drive-dialog.png" "key Return"
    walk_main_window "key Return"
    walk_completion "$artifacts/install-eject-$lang-completed.png"
    ! mounted || xvfb_fail "$lang: the card is still mounted at the completion message"
    walk_finish
    ! grep -q "not ejected" "$log" || xvfb_fail "$lang: the program says the card was not ejected"
    mount "$loop" "$card"
    walk_check_installation "$prog/pellarn2" "$card/pellarn2" 'none' "$lang update"
    walk_check_root_images "$prog" "$card" "$lang update"
    umount "$card"
done
echo "PASS"

#!/usr/bin/env bash
# The drive dialog follows the cards while it is open: the real program under Xvfb with a fixed disk and
# two cards, ext4 images on loop devices (the cards reporting themselves removable), found by the
# volume detection and mounted and unmounted while the dialog is open; its list is read through AT-SPI
# and driven by the real keyboard. A card that comes is listed and preselected over the fixed disk, one
# taken out goes, the user's choice stays while its drive is listed and falls back to the preselection
# when it goes, and the install lands on the card that came last. Root only, in a mount namespace of
# its own.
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
# shellcheck source=../support/atspi.sh
source "$here/../support/atspi.sh"
xvfb_require losetup mkfs.ext4 identify
atspi_require
[ -w /dev/loop-control ] || { echo "SKIP: no loop devices" >&2; exit 77; }

# The namespace began as a copy of the machine's mounts, with the cards of tests running beside this
# one: they would take letters here, so they are dropped from this namespace first.
mount_namespace_drop_inherited

xvfb_prepare live-drives "$artifacts"
work=$XVFB_WORK
log="$artifacts/live-drives-program.log"
: >"$log"
loops=()
finish() {
    local point loop
    for point in "$work/media/PELLCARD" "$work/media/SECOND" "$work/disk/PELLDISK"; do
        umount -l "$point" 2>/dev/null || true
    done
    for loop in "${loops[@]}"; do
        losetup -d "$loop" 2>/dev/null || true
    done
    atspi_stop
    xvfb_stop
}
trap finish EXIT

prog="$work/prog"
mkdir -p "$prog/pellarn2/system" "$work/media/PELLCARD" "$work/media/SECOND" "$work/disk/PELLDISK"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$prog/pellarn2/version.dat"
head -c 30000 /dev/urandom >"$prog/pellarn2/system/pellarn.ini"
head -c 50000 /dev/urandom >"$prog/pellarn2.nds"
head -c 40000 /dev/urandom >"$prog/pellarn2_DirectBoot.nds"
printf '[system]\r\nisJP=0\r\n' >"$prog/pellarn-setup.ini"
unset PELLARN_DRIVES

# Prints the loop device of a new 16 MiB ext4 image labelled LABEL; REMOVABLE "yes" makes it report
# itself removable to this namespace, as a card reader's disk does (sysfs says 0 of every loop device).
attach() {
    local label=$1 removable=$2 loop
    truncate -s 16M "$work/$label.img"
    mkfs.ext4 -q -L "$label" "$work/$label.img"
    loop=$(losetup -f --show "$work/$label.img")
    if [ "$removable" = yes ]; then
        echo 1 >"$work/$label.removable"
        mount --bind "$work/$label.removable" "/sys/block/$(basename "$loop")/removable"
    fi
    echo "$loop"
}
disk=$(attach PELLDISK no)
card=$(attach PELLCARD yes)
second=$(attach SECOND yes)
loops=("$disk" "$card" "$second")
mount "$disk" "$work/disk/PELLDISK"

# The letter of the item whose text ends in TAIL in the reading.
letter_of() {
    sed -n "s/^item \([C-Z]\):\\\\ $2\$/\1/p" <<<"$1"
}
# The reading of a list of items and the one selected, with the OK button's caption for it.
reading_of() {
    local selected=$1 caption=$2 item
    shift 2
    echo "selected $selected"
    echo "button $caption"
    echo "button Cancel"
    for item in "$@"; do echo "item $item"; done
}

xvfb_start
atspi_start
walk_start "$prog/pellarn-setup" "$log"
drv=$(xvfb_wait_window "$WALK_TITLE" "$WALK_DIALOG_SIZE")

echo "== opened with the fixed disk only: it is preselected"
before=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Fixed-HDD \[PELLDISK\]$' "the fixed disk is not listed")
d=$(letter_of "$before" 'Fixed-HDD \[PELLDISK\]')
system=$(sed -n 's/^item \(C:.*\)$/\1/p' <<<"$before")
disk_item="$d:\\ Fixed-HDD [PELLDISK]"
before=$(reading_of "$disk_item" "Newly installed to $d:." "$system" "$disk_item")
atspi_wait_drive_dialog_reads "$before" "at the start"
walk_screenshot_painted "$drv" "$artifacts/live-drives-before.png"

echo "== a card mounted while the dialog is open is listed and preselected"
mount "$card" "$work/media/PELLCARD"
reading=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Removable \[PELLCARD\]$' "the card mounted is not listed")
e=$(letter_of "$reading" 'Removable \[PELLCARD\]')
card_item="$e:\\ Removable [PELLCARD]"
atspi_wait_drive_dialog_reads "$(reading_of "$card_item" "Newly installed to $e:." "$system" "$disk_item" "$card_item")" \
    "the card came"
walk_screenshot_painted "$drv" "$artifacts/live-drives-card-came.png"

echo "== the card unmounted goes, and the fixed disk is preselected again"
umount "$work/media/PELLCARD"
reading=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Removable \[PELLCARD\]$' "the card unmounted is still listed" without)
atspi_wait_drive_dialog_reads "$before" "the card went"

echo "== the user's choice stays while the card comes back with its letter"
xvfb_key "$drv" Tab Tab Up # from BitBtn1 over CancelBtn to DriveLst, then from the fixed disk to C:
atspi_wait_drive_dialog "^selected C:" "C: was not chosen" >/dev/null
mount "$card" "$work/media/PELLCARD"
reading=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Removable \[PELLCARD\]$' "the card mounted again is not listed")
atspi_wait_drive_dialog_reads "$(reading_of "$system" "Newly installed to C:." "$system" "$disk_item" "$card_item")" \
    "the card came back while C: was chosen"

echo "== a chosen card that goes gives the choice back to the preselection, which takes the next card"
xvfb_key "$drv" Down Down
atspi_wait_drive_dialog "^selected $e:" "the card was not chosen" >/dev/null
umount "$work/media/PELLCARD"
reading=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Removable \[PELLCARD\]$' "the chosen card is still listed" without)
atspi_wait_drive_dialog_reads "$before" "the chosen card went"
mount "$second" "$work/media/SECOND"
reading=$(atspi_wait_drive_dialog '^item [D-Z]:\\ Removable \[SECOND\]$' "the second card is not listed")
f=$(letter_of "$reading" 'Removable \[SECOND\]')
[ "$f" != "$e" ] && [ "$f" != "$d" ] || xvfb_fail "the second card took the letter $f, which was given before"
second_item="$f:\\ Removable [SECOND]"
atspi_wait_drive_dialog_reads "$(reading_of "$second_item" "Newly installed to $f:." "$system" "$disk_item" "$second_item")" \
    "the second card came"
walk_screenshot_painted "$drv" "$artifacts/live-drives-second-came.png"

echo "== Enter installs onto the card that came"
xvfb_key "$drv" Return
xvfb_wait_gone "$WALK_TITLE" "$WALK_DIALOG_SIZE"
walk_main_window "key Return"
walk_completion "$artifacts/live-drives-completed.png"
walk_finish
mountpoint -q "$work/media/SECOND" || mount "$second" "$work/media/SECOND"
walk_check_installation "$prog/pellarn2" "$work/media/SECOND/pellarn2" 'none' "the install onto the card that came"
walk_check_root_images "$prog" "$work/media/SECOND" "the install onto the card that came"
[ -z "$(ls -A "$work/disk/PELLDISK" | grep -v lost+found || true)" ] || xvfb_fail "the fixed disk was written to"
echo "PASS"

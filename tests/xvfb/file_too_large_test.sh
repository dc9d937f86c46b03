#!/usr/bin/env bash
# Runs the real program under Xvfb and openbox onto a FAT card (fusefat on an image, as root in a mount
# namespace of the test's own) with a payload file of 4 GiB (a sparse one): the install button brings a
# message box that names the file and FAT's limit, in English and in Japanese; after it the main window
# is ready again, a second press brings the same box, and the card is as it was. Screenshots of each
# box and of the screen go to the artifact folder.
set -euo pipefail

program=$1
artifacts=$2
# shellcheck source=../support/mount_namespace.sh
source "$(dirname "$0")/../support/mount_namespace.sh"
mount_namespace_enter "to mount the card" "$@"
for tool in mkfs.vfat fusefat; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require identify compare

xvfb_prepare file-too-large "$artifacts"
work=$XVFB_WORK
log="$artifacts/file-too-large-program.log"
: >"$log"
prog="$work/c/prog"
ini="$prog/pellarn-setup.ini"
card="$work/e"
card_before="$work/e-before"

mkdir -p "$prog/pellarn2/movies" "$card" "$card_before"
cp "$program" "$prog/pellarn-setup"
head -c 300 /dev/urandom >"$prog/pellarn2/read me.txt"
truncate -s 4G "$prog/pellarn2/movies/intro.bin"
head -c 5000 /dev/urandom >"$prog/pellarn2.nds"
truncate -s 32M "$work/fat.img"
mkfs.vfat -n CARD "$work/fat.img" >/dev/null
fusefat -o rw+ "$work/fat.img" "$card"
trap 'umount -l "$card" 2>/dev/null || true; xvfb_stop' EXIT
xvfb_wait_until "the FAT card to be mounted" mountpoint -q "$card"
mkdir "$card/pellarn2"
printf '\x07\x00\x00\x02' >"$card/pellarn2/version.dat"
head -c 3000 /dev/urandom >"$card/pellarn2.nds"
cp -a "$card/." "$card_before/"

xvfb_card_table "$work/drives.ini" "$work/c" "$card"

xvfb_start
xvfb_start_window_manager

# Presses the install button, waits for the box, saves it and the screen as NAME when given, closes it
# with Enter and waits until the main window is back in its short form with its title.
press_and_close_box() {
    local name=$1 box
    walk_input "$WALK_MAIN" "click 168 60" # OKBtn
    box=$(walk_wait_message_box)
    if [ -n "$name" ]; then
        walk_screenshot_painted "$box" "$artifacts/file-too-large-$name.png"
        walk_screenshot_painted root "$artifacts/file-too-large-$name-screen.png"
    fi
    xvfb_key "$box" Return
    xvfb_wait_gone "$WALK_TITLE" "$(xvfb_size "$box" | tr ' ' x)"
    xvfb_wait_window "$WALK_TITLE" "$WALK_COLLAPSED_SIZE" >/dev/null
}

for language in 0 1; do
    echo "== isJP=$language: refused at each press, the card untouched"
    printf '[system]\r\nisJP=%s\r\n' "$language" >"$ini"
    walk_start "$prog/pellarn-setup" "$log"
    walk_drive_dialog "key Return"
    walk_main_window
    press_and_close_box "$([ "$language" = 0 ] && echo en || echo ja)"
    press_and_close_box ""
    xvfb_key "$WALK_MAIN" Escape
    xvfb_wait_exit "$WALK_PID"
    diff -r --no-dereference "$card_before" "$card" >&2 || xvfb_fail "the card was touched"
done

echo "PASS"

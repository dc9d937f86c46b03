#!/usr/bin/env bash
# The Windows program's command line under Wine onto E:, a folder card whose root holds the corners
# that a restore must put back exactly: a read-only pellarn2.nds, a folder named
# pellarn2_DirectBoot.nds where the new image would go, and an earlier pellarn2\ holding files of its
# own named pellarn2.nds and pellarn2.backup.nds. The run stops at the image that cannot replace the
# folder and puts the earlier installation back without asking: the card is then as it was, name for
# name, byte for byte and mode for mode (Wine keeps the read-only attribute as a mode without write
# permission). Without the folder the run completes, and the backup holds the root image beside the
# earlier folder's own files, none of them replaced.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require md5sum diff

xvfb_prepare wine-restore "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-restore.log"
: >"$log"
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
card="$work/e"
mkdir -p "$setup/pellarn2/system" "$card"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$setup/pellarn2/version.dat"
xvfb_make_file "$setup/pellarn2/system/pellarn.ini" 3000
xvfb_make_file "$setup/pellarn2.nds" 5000
xvfb_make_file "$setup/pellarn2_DirectBoot.nds" 4000

mkdir -p "$card/pellarn2" "$card/pellarn2_DirectBoot.nds" "$card/photos"
printf '\x07\x00\x00\x02' >"$card/pellarn2/version.dat"
xvfb_make_file "$card/pellarn2/old.dat" 2000
echo mine >"$card/pellarn2/pellarn2.nds"
echo "mine too" >"$card/pellarn2/pellarn2.backup.nds"
xvfb_make_file "$card/pellarn2.nds" 3000
chmod 444 "$card/pellarn2.nds"
echo "a folder's file" >"$card/pellarn2_DirectBoot.nds/inside.txt"
xvfb_make_file "$card/photos/keep.jpg" 2000

# Every entry below FOLDER: its path, kind, permission bits and, for a file, its checksum.
listing() {
    (cd "$1" && find . -mindepth 1 -printf '%P %y %m\n' | LC_ALL=C sort | while read -r path kind mode; do
        if [ "$kind" = f ]; then
            echo "$path $kind $mode $(md5sum <"$path" | cut -d' ' -f1)"
        else
            echo "$path $kind $mode"
        fi
    done)
}

# Runs the setup onto E: with ARGS; its standard error goes to OUTPUT, its exit code to CODE.
run_setup() {
    local name=$1
    shift
    set +e
    (cd "$setup" && wine 'D:\setup\pellarn-setup.exe' "$@") >"$artifacts/wine-restore-$name.out" 2>&1
    code=$?
    set -e
    output=$(cat "$artifacts/wine-restore-$name.out")
    echo "== $name: exit $code" >>"$log"
    echo "$output" >>"$log"
}

xvfb_start
wine_make_prefix "$work/d" "$card" "$log"

echo "== the run stops at the image and puts the card back as it was"
before=$(listing "$card")
run_setup stopped --drive E: --no-eject
[ "$code" -eq 1 ] || xvfb_fail "the stopped run exited with $code, not 1: $output"
grep -qF 'E:\pellarn2_DirectBoot.nds' <<<"$output" || xvfb_fail "the error does not name the image: $output"
grep -qF "The earlier installation was put back." <<<"$output" || xvfb_fail "no restore was reported: $output"
after=$(listing "$card")
[ "$before" = "$after" ] || xvfb_fail "the card is not as it was:
$(diff <(echo "$before") <(echo "$after") || true)"

echo "== without the folder the run completes, and the backup replaced nothing"
rm -r "$card/pellarn2_DirectBoot.nds"
earlier=$(listing "$card/pellarn2")
image=$(listing "$card" | grep '^pellarn2\.nds ' | sed 's/^pellarn2\.nds /pellarn2_2.backup.nds /')
run_setup completed --drive E: --no-eject
[ "$code" -eq 0 ] || xvfb_fail "the update exited with $code: $output"
backups=("$card"/pellarn2_Backup*)
[ ${#backups[@]} -eq 1 ] && [ -d "${backups[0]}" ] || xvfb_fail "not one backup folder: ${backups[*]}"
expected=$(printf '%s\n%s\n' "$earlier" "$image" | LC_ALL=C sort)
actual=$(listing "${backups[0]}")
[ "$expected" = "$actual" ] || xvfb_fail "the backup is not the earlier folder plus the root image:
$(diff <(echo "$expected") <(echo "$actual") || true)"
cmp -s "$setup/pellarn2.nds" "$card/pellarn2.nds" || xvfb_fail "the new image is not at the root"
echo PASS

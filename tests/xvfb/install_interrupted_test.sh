#!/usr/bin/env bash
# The real program under Xvfb, in Japanese, on a card that a killed run left behind: a half-written
# pellarn2\ and half-written images at the root, the earlier installation whole in the backup folder
# that the card's mark names. The drive dialog and the main window present the card as a new
# installation, since the half-written folder is removed, not backed up. The Install press first shows a
# message box, in Japanese, that names that backup folder; the run then installs as a new installation.
# The card ends with the payload and the backup folder exactly as it was, and no mark. Screenshots of
# the drive dialog, the main window and both message boxes go to the artifacts.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
xvfb_require cmp diff identify compare

xvfb_prepare install-interrupted "$artifacts"
work=$XVFB_WORK
log="$artifacts/install-interrupted-program.log"
: >"$log"

prog="$work/c/prog"
payload="$prog/pellarn2"
card="$work/e"
backup=pellarn2_Backup20240105-090307

mkdir -p "$payload"
cp "$program" "$prog/pellarn-setup"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
xvfb_make_file "$payload/system/pellarn.ini" 700
xvfb_make_file "$payload/system/sc88proe.bin" 300000
xvfb_make_file "$payload/extlink/imageview.nds" 40000
xvfb_make_file "$prog/pellarn2.nds" 50000
xvfb_make_file "$prog/pellarn2_DirectBoot.nds" 40000
printf '[system]\r\nisJP=1\r\n' >"$prog/pellarn-setup.ini"

# The earlier installation, moved whole into its backup by the killed run.
mkdir -p "$card/$backup"
printf '\x07\x00\x00\x02' >"$card/$backup/version.dat"
xvfb_make_file "$card/$backup/system/pellarn.ini" 600
xvfb_make_file "$card/$backup/oldplug/obsolete.nds" 8000
xvfb_make_file "$card/$backup/pellarn2.backup.nds" 45000
xvfb_make_file "$card/$backup/pellarn2_DirectBoot.backup.nds" 35000
cp -a "$card/$backup" "$work/backup-before"
# What the killed run had written: the new version file, a sound bank of its full length but zeros
# after the break, and a new image cut off.
mkdir -p "$card/pellarn2/system" "$card/pellarn2/extlink" "$card/pellarn2/launch" "$card/pellmemo"
cp "$payload/version.dat" "$card/pellarn2/version.dat"
head -c 100000 "$payload/system/sc88proe.bin" >"$card/pellarn2/system/sc88proe.bin"
truncate -s 300000 "$card/pellarn2/system/sc88proe.bin"
cp "$prog/pellarn2.nds" "$card/pellarn2.nds"
head -c 1000 "$prog/pellarn2_DirectBoot.nds" >"$card/pellarn2_DirectBoot.nds"
printf 'Pellarn setup: a run on this card has not finished.\r\nstage=install\r\nbackup=%s\r\nheld=pellarn2.nds>pellarn2.backup.nds\r\nheld=pellarn2_DirectBoot.nds>pellarn2_DirectBoot.backup.nds\r\nend\r\n' \
    "$backup" >"$card/pellarn2_Unfinished.txt"

xvfb_card_table "$work/drives.ini" "$work/c" "$card"

[ "$("$prog/pellarn-setup" --list-drives | grep '^E:')" = 'E:\ Removable [CARD]  interrupted' ] ||
    xvfb_fail "--list-drives does not show the card as interrupted"

xvfb_start
walk_start "$prog/pellarn-setup" "$log"
walk_drive_dialog "shot $artifacts/install-interrupted-drives.png" "key Return"
walk_main_window "shot $artifacts/install-interrupted-main.png" "click 168 60" # OKBtn (120, 48, 97, 25)

walk_completion "$artifacts/install-interrupted-message.png" "$artifacts/install-interrupted-screen.png"
box=$WALK_BOX
xvfb_key "$box" Return
deadline=$((SECONDS + XVFB_TIMEOUT))
while xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; do
    [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the message box of the interrupted run stays"
    sleep 0.05
done
walk_completion "$artifacts/install-interrupted-completed.png"
[ "$WALK_BOX" != "$box" ] || xvfb_fail "no completion message followed"
[ "$(xvfb_title "$WALK_MAIN")" = "インストールが完了しました。" ] ||
    xvfb_fail "the main window reads \"$(xvfb_title "$WALK_MAIN")\" at the completion message"
walk_finish

walk_check_installation "$payload" "$card/pellarn2" '' "Install after an interrupted run"
walk_check_root_images "$prog" "$card" "Install after an interrupted run"
walk_check_card_root "$card" "Install after an interrupted run" "pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo
$backup"
diff -r --no-dereference "$work/backup-before" "$card/$backup" >&2 ||
    xvfb_fail "the backup folder of the earlier installation was changed"

echo "PASS"

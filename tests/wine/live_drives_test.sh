#!/usr/bin/env bash
# The Windows program's drive dialog follows the drive letters under Wine and Xvfb: drive E:, a
# removable drive by Wine's drive settings, is mapped while the dialog is open and announced with
# WM_DEVICECHANGE (a volume's arrival) as a program that maps a drive announces it; the dialog then
# looks exactly as one opened with E: there, E: preselected over the fixed drive D:. Unmapped and
# announced again, E: goes. Screenshots before, with and after the card go to the artifact folder.
#
# What Wine (8.0) sends itself: nothing that reaches the program. A drive that its mount manager defines
# (IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE, as winecfg does) is announced to no program's window, and
# BroadcastSystemMessage from a program reaches no other program's window either; a SendMessage to
# HWND_BROADCAST does, and that is what the tool here sends.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require x86_64-w64-mingw32-g++ identify compare

xvfb_prepare wine-live-drives "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-live-drives-program.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
card="$work/e"
mkdir -p "$setup/pellarn2" "$card"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$setup/pellarn2/version.dat"
printf '[system]\r\nisJP=0\r\n' >"$setup/pellarn-setup.ini"
echo CARD >"$card/.windows-label"
x86_64-w64-mingw32-g++ -O2 -static -municode -o "$work/d/drive_notice.exe" "$here/../tools/drive_notice_win32.cpp"

xvfb_start
xvfb_start_window_manager openbox
wine_make_prefix "$work/d" "$card" "$log"

start_program() {
    (cd "$setup" && exec wine 'D:\setup\pellarn-setup.exe') >>"$log" 2>&1 &
    WALK_PID=$!
    XVFB_PROGRAM_PID=$WALK_PID
}
# Waits until the window shows the image FILE, pixel for pixel.
wait_image() {
    local wid=$1 file=$2 what=$3 shot="$work/shot.png" deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        import -window "$wid" "$shot" 2>/dev/null &&
            [ "$(compare -metric AE "$shot" "$file" null: 2>&1 || true)" = "0" ] && return 0
        sleep 0.1
    done
    cp "$shot" "$artifacts/wine-live-drives-failed.png"
    xvfb_fail "$what: the dialog does not look as expected (wine-live-drives-failed.png)"
}
notice() {
    wine 'D:\drive_notice.exe' "$1" "$2" >>"$log" 2>&1 || xvfb_fail "drive_notice.exe $1 $2 failed"
}
quit_dialog() {
    local wid
    wid=$(wine_wait_drive_dialog)
    xvfb_focus "$wid"
    xdotool key Escape
    xvfb_wait_exit "$WALK_PID"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
}

echo "== the dialog as it is opened with E: there"
start_program
drv=$(wine_wait_drive_dialog)
walk_screenshot_painted "$drv" "$artifacts/wine-live-drives-with-card.png"
quit_dialog

echo "== opened without E:, D: preselected"
rm "$WINEPREFIX/dosdevices/e:"
start_program
drv=$(wine_wait_drive_dialog)
walk_screenshot_painted "$drv" "$artifacts/wine-live-drives-before.png"
compare -metric AE "$artifacts/wine-live-drives-before.png" "$artifacts/wine-live-drives-with-card.png" null: \
    >/dev/null 2>&1 && xvfb_fail "the dialog without E: looks as the one with it"

echo "== E: mapped and announced: listed and preselected as if it had been there"
ln -sfn "$card" "$WINEPREFIX/dosdevices/e:"
notice arrival E
wait_image "$drv" "$artifacts/wine-live-drives-with-card.png" "after E: came"
walk_screenshot_painted "$drv" "$artifacts/wine-live-drives-card-came.png"

echo "== E: unmapped and announced: gone again"
rm "$WINEPREFIX/dosdevices/e:"
notice removal E
wait_image "$drv" "$artifacts/wine-live-drives-before.png" "after E: went"
quit_dialog
echo "PASS"

#!/usr/bin/env bash
# With the language already saved, the drive scan is the first thing the program does after its main
# window appears. Each access to the card's folder is slowed (strace's fault injection, on that path
# alone), and a screenshot taken during the scan must show the search line and the progress bar, not
# a window that was never painted.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_require strace identify
if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: this machine does not allow tracing a process" >&2
    exit 77
fi
xvfb_prepare scan-repaint "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"

mkdir -p "$work/c/prog/pellarn2" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
printf '[system]\r\nisJP=0\r\n' >"$work/c/prog/pellarn-setup.ini"
printf '[C]\npath=%s/c\ntype=fixed\n[E]\npath=%s/e\ntype=removable\nlabel=SLOWCARD\n' \
    "$work" "$work" >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

xvfb_start
# LeakSanitizer cannot work in a traced process; the other Xvfb tests look for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -o /dev/null -P "$work/e" -e trace=%file -e inject=%file:delay_exit=1500000 \
    "$work/c/prog/pellarn-setup" >>"$artifacts/scan-repaint-program.log" 2>&1 &
app=$!

main=$(xvfb_wait_window "$title" 321x81)
# A painted window holds the button face, the text's shades and the bar; an unpainted one is one colour.
deadline=$((SECONDS + XVFB_TIMEOUT))
until xvfb_screenshot "$main" "$artifacts/scan-repaint-main.png" &&
    [ "$(identify -format '%k' "$artifacts/scan-repaint-main.png")" -ge 8 ]; do
    [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the main window was not painted during the scan"
    sleep 0.05
done
# The scan is still held at the card, a second and a half for each access to its folder.
[ -z "$(xvfb_windows "$title" | while read -r wid; do [ "$(xvfb_size "$wid" | tr ' ' x)" = 377x113 ] && echo "$wid"; done)" ] ||
    xvfb_fail "the scan was over before the main window was painted"

drive_dialog=$(xvfb_wait_window "$title" 377x113)
xvfb_key "$drive_dialog" Escape
xvfb_wait_exit "$app"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
echo "PASS: the main window shows the scan while it runs"

#!/usr/bin/env bash
# Runs the real program under Xvfb and openbox on a 1024x768 screen at the global scale factors 1.5 and 2
# (QT_SCALE_FACTOR): the language dialog and the drive dialog open centred on the screen, over the main
# window, which opens centred at its collapsed size; the main window opened by More keeps its whole frame
# on the screen where the screen can hold it (at 1.5), and where it cannot (at 2), its title bar at the
# screen's top. Screenshots of the screen go to the artifact folder.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_prepare small-screen "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"

mkdir -p "$work/c/prog/pellarn2" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
printf '[C]\npath=%s/c\ntype=fixed\nlabel=SYSTEM\n[E]\npath=%s/e\ntype=removable\nlabel=CARD\n' \
    "$work" "$work" >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

XVFB_SCREEN="1024x768x24"
xvfb_start
xvfb_start_window_manager

# Waits until the window's frame is centred on the screen, to two pixels.
wait_centred() {
    local wid=$1 what=$2 x y w h deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        read -r x y w h < <(xvfb_frame "$wid")
        if [ $((2 * x + w - 1024)) -ge -2 ] && [ $((2 * x + w - 1024)) -le 2 ] &&
            [ $((2 * y + h - 768)) -ge -2 ] && [ $((2 * y + h - 768)) -le 2 ]; then
            return 0
        fi
        sleep 0.1
    done
    xvfb_fail "$what: frame $w x $h at $x,$y is not centred on the 1024x768 screen"
}

# N designed pixels at the factor, as the window system rounds them.
scaled() { awk -v n="$1" -v f="$2" 'BEGIN { printf "%d", n * f + 0.5 }'; }

for factor in 1.5 2; do
    echo "== QT_SCALE_FACTOR=$factor"
    rm -f "$work/c/prog/pellarn-setup.ini"
    QT_SCALE_FACTOR=$factor "$work/c/prog/pellarn-setup" >>"$artifacts/small-screen-program.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
    sel=$(xvfb_wait_window "Select Language" "$(scaled 311 "$factor")x$(scaled 175 "$factor")")
    wait_centred "$sel" "the language dialog at $factor"
    xvfb_screenshot_settled root "$artifacts/small-screen-$factor-language.png"
    xvfb_key "$sel" Up Return # English
    drv=$(xvfb_wait_window "$title" "$(scaled 377 "$factor")x$(scaled 113 "$factor")")
    wait_centred "$drv" "the drive dialog at $factor"
    xvfb_key "$drv" Return
    main=$(xvfb_wait_window "$title" "$(scaled 321 "$factor")x$(scaled 81 "$factor")")
    wait_centred "$main" "the main window at $factor"
    xvfb_screenshot_settled root "$artifacts/small-screen-$factor-main.png"
    xvfb_key "$main" Tab Tab space # Install, Cancel, Open more.
    xvfb_wait_size "$main" "$(scaled 321 "$factor")x$(scaled 385 "$factor")"
    deadline=$((SECONDS + XVFB_TIMEOUT))
    while :; do
        read -r x y w h < <(xvfb_frame "$main")
        if [ "$h" -le 768 ]; then
            [ "$y" -ge 0 ] && [ $((y + h)) -le 768 ] && break
        else
            [ "$y" -eq 0 ] && break
        fi
        [ "$SECONDS" -lt "$deadline" ] ||
            xvfb_fail "at $factor the open main window's frame $w x $h at $x,$y leaves the screen"
        sleep 0.1
    done
    xvfb_screenshot_settled root "$artifacts/small-screen-$factor-open.png"
    xvfb_key "$main" Escape
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program at $factor ended with status $XVFB_EXIT_STATUS"
done

echo "PASS"

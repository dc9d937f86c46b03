# shellcheck shell=bash
# Helpers for tests that run the Windows program under Wine and Xvfb. Source tests/support/xvfb.sh
# first, then this file.

# Skips the test unless Wine is installed and the program PROGRAM has been built.
wine_require() {
    local program=$1
    xvfb_require wine wineboot wineserver
    if [ ! -f "$program" ]; then
        echo "SKIP: no Windows program at $program (scripts/build-windows makes it)" >&2
        exit 77
    fi
}

# Uses a Wine prefix in the folder PREFIX; the wine server ends before the X server does at the end of
# the script, so call it before xvfb_start.
wine_use_prefix() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null || true; xvfb_stop' EXIT
}

# Makes the prefix, once the X server runs (Wine keeps the display state that the prefix's first start
# found): D: is the folder PROGRAM_ROOT, E: the folder CARD, typed removable as Wine's drive settings
# say, and no Z:, which would offer the whole host as a fixed drive. The faces that the program falls
# back to take their Japanese glyphs from a linked Japanese face, as on Windows. LOG takes Wine's
# output.
wine_make_prefix() {
    local program_root=$1 card=$2 log=$3 face
    wineboot -i >>"$log" 2>&1
    wineserver -w
    ln -sfn "$program_root" "$WINEPREFIX/dosdevices/d:"
    ln -sfn "$card" "$WINEPREFIX/dosdevices/e:"
    rm -f "$WINEPREFIX/dosdevices/z:"
    wine reg add 'HKLM\Software\Wine\Drives' /v e: /t REG_SZ /d floppy /f >>"$log" 2>&1
    for face in Tahoma "DejaVu Sans" "DejaVu Sans Mono"; do
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
            /t REG_MULTI_SZ /d "ipagp.ttf,IPAPGothic" /f >>"$log" 2>&1
    done
    wineserver -w
}

# Makes a failure also tell how the titled windows stand: whose transient each is, where it is, and
# the stacking of the named windows from the top down (xwininfo lists them so), so that a window left
# under its owner shows as such. Call it after sourcing this file.
wine_describe_failures() {
    eval "$(declare -f xvfb_fail | sed '1s/^xvfb_fail/wine_plain_fail/')"
    xvfb_fail() {
        if [ -n "${DISPLAY:-}" ] && { [ -z "$XVFB_PID" ] || kill -0 "$XVFB_PID" 2>/dev/null; }; then
            local wid name
            echo "titled windows, their owners and places:" >&2
            for wid in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
                name=$(xdotool getwindowname "$wid" 2>/dev/null || true)
                echo "  $wid \"$name\" $(xprop -id "$wid" WM_TRANSIENT_FOR 2>/dev/null)" \
                    "$(xwininfo -id "$wid" 2>/dev/null | sed -n 's/^ *Absolute upper-left \([XY]\): *//p' | tr '\n' ' ')" >&2
            done
            echo "named windows from the top down, mapped or not:" >&2
            xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) \("[^"]*"\).* \([0-9]*x[0-9]*+[-0-9]*+[-0-9]*\) .*/  \1 \2 \3/p' >&2 || true
        fi
        wine_plain_fail "$@"
    }
}

# Prints the id of the drive dialog once it is shown. It is a tool window, whose frame Wine draws
# itself, so that its window is not the client area: it is the window of the program's title that has
# neither of the main window's sizes. Needs update_walk.sh and WALK_PID.
wine_wait_drive_dialog() {
    local wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$WALK_TITLE"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case $size in
            "$WALK_COLLAPSED_SIZE" | "$WALK_EXPANDED_SIZE" | 0x0) ;;
            *)
                echo "$wid"
                return 0
                ;;
            esac
        done
        kill -0 "$WALK_PID" 2>/dev/null || xvfb_fail "the program ended before the drive dialog"
        sleep 0.05
    done
    xvfb_fail "no drive dialog appeared"
}

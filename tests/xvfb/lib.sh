# Helpers for tests that run the real program under Xvfb and drive it with real input (xdotool).
# Source it; then xvfb_start; every other helper needs DISPLAY set by it.
# Exit code 77 tells CTest that the test was skipped.

XVFB_PID=""
XVFB_SCREEN="1024x768x24"

xvfb_fail() {
    echo "FAIL: $*" >&2
    if [ -n "$XVFB_PID" ] && ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "Xvfb (pid $XVFB_PID) on ${DISPLAY:-} is gone" >&2
    elif [ -n "${DISPLAY:-}" ]; then
        local wid
        echo "visible windows:" >&2
        for wid in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "  $wid \"$(xdotool getwindowname "$wid" 2>/dev/null)\" $(xvfb_size "$wid" 2>/dev/null | tr ' ' x)" >&2
        done
    fi
    # Where a program that is still running stands, when a debugger is at hand.
    if [ -n "${XVFB_PROGRAM_PID:-}" ] && kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null && command -v gdb >/dev/null; then
        gdb -p "$XVFB_PROGRAM_PID" -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^#|^Thread' >&2 || true
    fi
    exit 1
}

# How long the waits below take at most, in steps of 50 ms: the program may start slowly on a busy
# machine.
XVFB_STEPS=600

xvfb_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
}

# Stops Xvfb. A script with its own EXIT trap calls it there.
xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

# Starts Xvfb on a display that it picks itself (so that tests running at once never share one), at
# 96 dpi, and exports DISPLAY.
xvfb_start() {
    xvfb_require Xvfb xdotool import xwininfo xprop
    local number_file display="" tries
    number_file=$(mktemp /tmp/pellarn-xvfb.XXXXXX)
    Xvfb -displayfd 3 -screen 0 "$XVFB_SCREEN" -dpi 96 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for tries in $(seq 1 "$XVFB_STEPS"); do
        if [ -s "$number_file" ]; then
            display=$(head -n 1 "$number_file")
            break
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$number_file"
    if [ -z "$display" ]; then
        xvfb_stop
        echo "SKIP: Xvfb could not be started" >&2
        exit 77
    fi
    export DISPLAY=":${display}"
    unset QT_QPA_PLATFORM
    # The caller's own EXIT trap, when it has one, calls xvfb_stop itself.
    [ -n "$(trap -p EXIT)" ] || trap xvfb_stop EXIT
    for tries in $(seq 1 100); do
        xwininfo -root >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    xvfb_fail "Xvfb on $DISPLAY does not answer"
}

# Prints the ids of the visible windows whose title is exactly TITLE.
xvfb_windows() {
    xdotool search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$" 2>/dev/null || true
}

# Prints the title that the window shows (its UTF-8 name, as window managers take it).
xvfb_title() {
    xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# Prints WIDTH HEIGHT of a window.
xvfb_size() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$WIDTH $HEIGHT"
}

# Waits (up to 30 s) for a visible window titled TITLE, of size WIDTHxHEIGHT when given, and prints
# its id.
xvfb_wait_window() {
    local title=$1 size=${2:-} tries wid
    for tries in $(seq 1 "$XVFB_STEPS"); do
        for wid in $(xvfb_windows "$title"); do
            if [ -z "$size" ] || [ "$(xvfb_size "$wid" | tr ' ' x)" = "$size" ]; then
                echo "$wid"
                return 0
            fi
        done
        sleep 0.05
    done
    xvfb_fail "no window \"$title\" ${size:+of size $size }appeared"
}

# Waits (up to 30 s) until no visible window of that title and size is left.
xvfb_wait_gone() {
    local title=$1 size=${2:-} tries wid found
    for tries in $(seq 1 "$XVFB_STEPS"); do
        found=""
        for wid in $(xvfb_windows "$title"); do
            if [ -z "$size" ] || [ "$(xvfb_size "$wid" | tr ' ' x)" = "$size" ]; then
                found=1
            fi
        done
        [ -z "$found" ] && return 0
        sleep 0.05
    done
    xvfb_fail "the window \"$title\" ${size:+of size $size }is still shown"
}

# Waits (up to 30 s) until the window has the size WIDTHxHEIGHT.
xvfb_wait_size() {
    local wid=$1 size=$2 tries
    for tries in $(seq 1 "$XVFB_STEPS"); do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = "$size" ] && return 0
        sleep 0.05
    done
    xvfb_fail "window $wid is $(xvfb_size "$wid" | tr ' ' x), not $size"
}

# A left click at X Y of the window's client area, with the real pointer.
xvfb_click() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.1
    xdotool click 1
    sleep 0.2
}

# Real key presses (XTEST) into the window, which gets the input focus first.
xvfb_key() {
    local wid=$1
    shift
    xdotool windowfocus "$wid" 2>/dev/null || true
    sleep 0.1
    xdotool key "$@"
    sleep 0.2
}

# Saves the window's image as a PNG file.
xvfb_screenshot() {
    import -window "$1" "$2" || xvfb_fail "no screenshot of window $1"
}

# Waits (up to 30 s) for the program started in the background to end; its exit status goes to
# XVFB_EXIT_STATUS. A zombie counts as ended: only wait collects it.
xvfb_wait_exit() {
    local pid=$1 tries state
    for tries in $(seq 1 "$XVFB_STEPS"); do
        state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
        if [ -z "$state" ] || [ "${state#Z}" != "$state" ]; then
            wait "$pid" && XVFB_EXIT_STATUS=0 || XVFB_EXIT_STATUS=$?
            return 0
        fi
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    xvfb_fail "the program (pid $pid) did not end"
}

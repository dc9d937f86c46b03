# Helpers for tests that run the real program under Xvfb and drive it with real input (xdotool).
# Source it; then xvfb_start; every other helper needs DISPLAY set by it.
# Exit code 77 tells CTest that the test was skipped.
#
# Each run has an X server of its own: a display that the server picks itself, its own
# authorisation cookie, and no server reset when the last client leaves (a reset between the
# readiness check and the program's connection, or between two runs of the program, refuses the
# program's connection). The server, a window manager and any program still running are ended when
# the script ends; the server also ends when the script is killed.

XVFB_PID=""
XVFB_WM_PID=""
XVFB_WM_CONFIG=""
XVFB_AUTH_FILE=""
XVFB_WORK=""
XVFB_SCREEN="1024x768x24"

# How long each wait below takes at most, in seconds: the program may start slowly on a busy machine.
XVFB_TIMEOUT=${XVFB_TIMEOUT:-60}

# Writes a file of SIZE random bytes at PATH, making the folders above it: payload files for a run.
xvfb_make_file() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/urandom >"$1"
}

xvfb_fail() {
    echo "FAIL: $*" >&2
    if [ -n "$XVFB_PID" ] && ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "Xvfb (pid $XVFB_PID) on ${DISPLAY:-} is gone" >&2
    elif [ -n "${DISPLAY:-}" ]; then
        local wid name
        echo "visible windows with a title:" >&2
        for wid in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            name=$(xdotool getwindowname "$wid" 2>/dev/null || true)
            [ -n "$name" ] && echo "  $wid \"$name\" $(xvfb_size "$wid" | tr ' ' x)" >&2
        done
    fi
    # Where a program that is still running stands, when a debugger is at hand.
    if [ -n "${XVFB_PROGRAM_PID:-}" ] && kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null && command -v gdb >/dev/null; then
        gdb -p "$XVFB_PROGRAM_PID" -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^#|^Thread' >&2 || true
    fi
    exit 1
}

xvfb_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
}

# Ends a child of this shell: TERM, then KILL if it has not ended within 5 seconds; then collects it.
xvfb_end_process() {
    local pid=$1 tries state
    kill "$pid" 2>/dev/null || return 0
    for tries in $(seq 1 100); do
        state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
        [ -z "$state" ] || [ "${state#Z}" != "$state" ] && break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Ends what the test started in the background (programs still running, the window manager), then
# the X server, and removes the cookie. A script with its own EXIT trap calls it there.
xvfb_stop() {
    local pid
    ! declare -F atspi_stop >/dev/null || atspi_stop
    for pid in $(jobs -p); do
        [ "$pid" = "$XVFB_PID" ] || [ "$pid" = "$XVFB_WM_PID" ] || xvfb_end_process "$pid"
    done
    xvfb_stop_window_manager
    if [ -n "$XVFB_PID" ]; then
        xvfb_end_process "$XVFB_PID"
        XVFB_PID=""
    fi
    if [ -n "$XVFB_AUTH_FILE" ]; then
        rm -f "$XVFB_AUTH_FILE"
        XVFB_AUTH_FILE=""
    fi
    if [ -n "$XVFB_WORK" ]; then
        rm -rf "$XVFB_WORK"
        XVFB_WORK=""
    fi
}

# Writes the drive table FILE that most whole-run scripts use, C: the fixed folder SYSTEM and E: the
# removable card CARD, and exports it as PELLARN_DRIVES; a script may append drives of its own.
xvfb_card_table() {
    local file=$1 system=$2 card=$3
    cat >"$file" <<TABLE
[C]
path=$system
type=fixed
label=SYSTEM
[E]
path=$card
type=removable
label=CARD
TABLE
    export PELLARN_DRIVES="$file"
}

# For a test script of its own: makes the artifact folder ARTIFACTS and a work folder XVFB_WORK,
# which xvfb_stop removes at the end of the script.
xvfb_prepare() {
    local name=$1 artifacts=$2
    mkdir -p "$artifacts"
    XVFB_WORK=$(mktemp -d "/tmp/pellarn-$name.XXXXXX")
    trap xvfb_stop EXIT
}

# Starts Xvfb at 96 dpi on a display of its own choosing (so that tests running at once never share
# one), with a cookie of its own, and exports DISPLAY and XAUTHORITY once the server takes
# connections.
xvfb_start() {
    xvfb_require Xvfb xauth xdpyinfo xdotool import xwininfo xprop
    local number_file display="" cookie deadline
    XVFB_AUTH_FILE=$(mktemp /tmp/pellarn-xauth.XXXXXX)
    number_file=$(mktemp /tmp/pellarn-xvfb.XXXXXX)
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server takes every cookie of its file, whatever display the entry names.
    xauth -q -f "$XVFB_AUTH_FILE" add :0 . "$cookie"
    # The caller's own EXIT trap, when it has one, calls xvfb_stop itself.
    [ -n "$(trap -p EXIT)" ] || trap xvfb_stop EXIT
    local guard=()
    # The server ends with this script even when the script is killed and runs no trap.
    command -v setpriv >/dev/null 2>&1 && guard=(setpriv --pdeathsig KILL --)
    "${guard[@]}" Xvfb -displayfd 3 -auth "$XVFB_AUTH_FILE" -noreset -screen 0 "$XVFB_SCREEN" -dpi 96 \
        -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$XVFB_PID" 2>/dev/null; do
        display=$(head -n 1 "$number_file" 2>/dev/null || true)
        [ -n "$display" ] && break
        sleep 0.05
    done
    rm -f "$number_file"
    if [ -z "$display" ]; then
        xvfb_stop
        echo "SKIP: Xvfb could not be started" >&2
        exit 77
    fi
    export DISPLAY=":${display}"
    xauth -q -f "$XVFB_AUTH_FILE" add "$DISPLAY" . "$cookie"
    export XAUTHORITY="$XVFB_AUTH_FILE"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdpyinfo >/dev/null 2>&1 && return 0
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    xvfb_fail "Xvfb on $DISPLAY does not take connections"
}

# Starts a window manager on the display, openbox unless another is named (xfwm4), for tests of
# what a window manager changes, and waits until it manages windows. Skips the test when it is not
# installed. It runs in a process group of its own (xfwm4 needs a session bus of its own), which
# xvfb_stop ends whole.
xvfb_start_window_manager() {
    local wm=${1:-openbox} config deadline
    config=$(mktemp -d /tmp/pellarn-wm.XXXXXX)
    # Its own configuration folders: nothing of the user's desktop settings.
    case $wm in
    openbox)
        xvfb_require openbox setsid
        XDG_CONFIG_HOME="$config" setsid openbox --sm-disable >/dev/null 2>&1 &
        ;;
    xfwm4)
        xvfb_require xfwm4 dbus-run-session setsid
        HOME="$config" XDG_CONFIG_HOME="$config" NO_AT_BRIDGE=1 \
            setsid dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
        ;;
    *) xvfb_fail "no window manager $wm" ;;
    esac
    XVFB_WM_PID=$!
    XVFB_WM_CONFIG=$config
    deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$XVFB_WM_PID" 2>/dev/null || break
        sleep 0.05
    done
    xvfb_fail "the window manager $wm did not start"
}

# Ends the window manager and what it started.
xvfb_stop_window_manager() {
    [ -n "$XVFB_WM_PID" ] || return 0
    kill -- "-$XVFB_WM_PID" 2>/dev/null || true
    xvfb_end_process "$XVFB_WM_PID"
    kill -KILL -- "-$XVFB_WM_PID" 2>/dev/null || true
    XVFB_WM_PID=""
    [ -z "${XVFB_WM_CONFIG:-}" ] || rm -rf "$XVFB_WM_CONFIG"
    XVFB_WM_CONFIG=""
}

# Waits until the command given succeeds; WHAT is the failure's text.
xvfb_wait_until() {
    local what=$1 deadline=$((SECONDS + XVFB_TIMEOUT))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "$what"
        sleep 0.05
    done
}

# Waits until the window shows a painted image: more colours than the bare face or the black of an
# unpainted window.
xvfb_wait_painted() {
    local wid=$1 shot deadline=$((SECONDS + XVFB_TIMEOUT))
    shot=$(mktemp /tmp/pellarn-shot.XXXXXX.png)
    while [ "$SECONDS" -lt "$deadline" ]; do
        if import -window "$wid" "$shot" 2>/dev/null && [ "$(identify -format '%k' "$shot")" -ge 8 ]; then
            rm -f "$shot"
            return 0
        fi
        sleep 0.05
    done
    rm -f "$shot"
    xvfb_fail "window $wid was not painted"
}

# Prints the ids of the visible windows whose title is exactly TITLE.
xvfb_windows() {
    xdotool search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$" 2>/dev/null || true
}

# Prints the title that the window shows (its UTF-8 name, as window managers take it).
xvfb_title() {
    xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# Prints WIDTH HEIGHT of a window (0 0 once it is gone).
xvfb_size() {
    local WIDTH=0 HEIGHT=0 X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
    echo "$WIDTH $HEIGHT"
}

# Waits for a visible window titled TITLE, of size WIDTHxHEIGHT when given, and prints its id.
xvfb_wait_window() {
    local title=$1 size=${2:-} wid deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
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

# Waits until no visible window of that title and size is left.
xvfb_wait_gone() {
    local title=$1 size=${2:-} wid found deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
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

# Waits until the window has the size WIDTHxHEIGHT.
xvfb_wait_size() {
    local wid=$1 size=$2 deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(xvfb_size "$wid" | tr ' ' x)" = "$size" ] && return 0
        sleep 0.05
    done
    xvfb_fail "window $wid is $(xvfb_size "$wid" | tr ' ' x), not $size"
}

# Waits until the program has taken the input sent so far: a window answers the ping (_NET_WM_PING,
# with the tool wm_ping of PELLARN_TEST_TOOLS) only once it has read the events that came before it.
# A window that takes no pings (a drop-down list) or is no longer shown has nothing to confirm.
xvfb_settle() {
    local wid=$1 ping=${PELLARN_TEST_TOOLS:-}/wm_ping status deadline=$((SECONDS + XVFB_TIMEOUT))
    [ -x "$ping" ] || xvfb_fail "no wm_ping in PELLARN_TEST_TOOLS (${PELLARN_TEST_TOOLS:-unset})"
    # Pinged again and again, since a window that the input closes may go before it answers.
    while [ "$SECONDS" -lt "$deadline" ]; do
        status=0
        "$ping" ping "$wid" 250 >/dev/null 2>&1 || status=$?
        [ "$status" -ne 1 ] && return 0
        xwininfo -id "$wid" 2>/dev/null | grep -q IsViewable || return 0
    done
    xvfb_fail "window $wid did not answer after the input"
}

# Gives the window the input focus and waits until it has it.
xvfb_focus() {
    local wid=$1 deadline=$((SECONDS + XVFB_TIMEOUT))
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "window $wid does not take the focus"
        xdotool windowfocus "$wid" 2>/dev/null || true
        sleep 0.05
    done
}

# A left click at X Y of the window's client area, with the real pointer, once the pointer is there;
# returns once the program has taken it.
xvfb_click() {
    xvfb_point "$@"
    xdotool click 1
    xvfb_settle "$1"
}

# Moves the real pointer to X Y of the window's client area and waits until it is there.
xvfb_point() {
    local wid=$1 x=$2 y=$3 X=0 Y=0 SCREEN WINDOW left top target deadline=$((SECONDS + XVFB_TIMEOUT))
    left=$(xwininfo -id "$wid" 2>/dev/null | sed -n 's/^ *Absolute upper-left X: *//p')
    top=$(xwininfo -id "$wid" 2>/dev/null | sed -n 's/^ *Absolute upper-left Y: *//p')
    target="$((${left:-0} + x)) $((${top:-0} + y))"
    xdotool mousemove --window "$wid" "$x" "$y"
    while eval "$(xdotool getmouselocation --shell 2>/dev/null)" && [ "$X $Y" != "$target" ]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the pointer is at $X $Y, not at $target"
        sleep 0.05
    done
}

# Real key presses (XTEST) into the window, once it has the input focus; returns once the program has
# taken them.
xvfb_key() {
    local wid=$1
    shift
    xvfb_focus "$wid"
    xdotool key "$@"
    xvfb_settle "$wid"
}

# Prints the window's frame as LEFT TOP WIDTH HEIGHT on the screen: its client area and the frame
# extents that the window manager states.
xvfb_frame() {
    local x y width height extents left right top bottom
    x=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
    read -r width height < <(xvfb_size "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/^.* = //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
}

# Saves the window's image as a PNG file.
xvfb_screenshot() {
    import -window "$1" "$2" || xvfb_fail "no screenshot of window $1"
}

# Saves the window's image once it is painted and still: two shots in a row alike, in more colours
# than a bare face.
xvfb_screenshot_settled() {
    local wid=$1 file=$2 previous deadline=$((SECONDS + XVFB_TIMEOUT))
    previous=$(mktemp /tmp/pellarn-shot.XXXXXX.png)
    xvfb_screenshot "$wid" "$previous"
    while [ "$SECONDS" -lt "$deadline" ]; do
        xvfb_screenshot "$wid" "$file"
        if [ "$(identify -format '%k' "$file")" -ge 8 ] &&
            [ "$(compare -metric AE "$previous" "$file" null: 2>&1 || true)" = "0" ]; then
            rm -f "$previous"
            return 0
        fi
        cp "$file" "$previous"
        sleep 0.05
    done
    rm -f "$previous"
    xvfb_fail "window $wid did not settle into a painted image"
}

# Waits for the program started in the background to end; its exit status goes to XVFB_EXIT_STATUS.
# A zombie counts as ended: only wait collects it.
xvfb_wait_exit() {
    local pid=$1 state deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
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

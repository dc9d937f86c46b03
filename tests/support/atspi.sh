# Reading the program's windows through AT-SPI in tests under Xvfb, as a screen reader does: a session
# bus and an accessibility bus of the test's own (nothing of the desktop's), and Qt asked to expose its
# widgets. Source it after tests/support/xvfb.sh; call atspi_start before the program starts; xvfb_stop
# ends the buses (atspi_stop). The client is Debian's python3 with pyatspi, run as ATSPI_PYTHON.

ATSPI_PIDS=()
ATSPI_PYTHON=/usr/bin/python3

# Skips the test (77) unless the buses and the system's pyatspi are there.
atspi_require() {
    xvfb_require dbus-daemon setsid
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed" >&2; exit 77; }
    "$ATSPI_PYTHON" -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed" >&2; exit 77; }
}

# Starts the buses in FOLDER (by default one under XVFB_WORK) and exports what the program and the
# client need; skips the test where they cannot run.
atspi_start() {
    local folder=${1:-$XVFB_WORK/atspi} deadline=$((SECONDS + XVFB_TIMEOUT))
    atspi_require
    mkdir -p "$folder/run" "$folder/home"
    chmod 700 "$folder/run"
    export XDG_RUNTIME_DIR="$folder/run" HOME="$folder/home"
    setsid dbus-daemon --session --nofork --print-address=3 --address="unix:path=$folder/bus" \
        3>"$folder/bus.addr" >/dev/null 2>&1 &
    ATSPI_PIDS+=($!)
    until [ -s "$folder/bus.addr" ]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the session bus did not start"
        sleep 0.05
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$folder/bus.addr")
    export DBUS_SESSION_BUS_ADDRESS
    setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    ATSPI_PIDS+=($!)
    until dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the accessibility bus did not start"
        sleep 0.05
    done
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    unset NO_AT_BRIDGE
}

# Ends the buses and what they started (each runs in a process group of its own).
atspi_stop() {
    local pid
    for pid in "${ATSPI_PIDS[@]}"; do
        kill -- "-$pid" 2>/dev/null || true
        xvfb_end_process "$pid"
    done
    ATSPI_PIDS=()
}

# Prints the drive dialog as assistive technology reads it (tests/support/atspi_drive_dialog.py).
atspi_drive_dialog() {
    "$ATSPI_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/atspi_drive_dialog.py" 2>/dev/null || true
}

# Waits until the drive dialog's reading holds a line that matches the extended regular expression
# (with "without": until it is read but holds no such line) and prints the reading. WHAT names the wait
# in a failure.
atspi_wait_drive_dialog() {
    local line=$1 what=$2 absent=${3:-} reading deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        reading=$(atspi_drive_dialog)
        if [ -n "$reading" ]; then
            if [ "$absent" = without ]; then
                grep -Eq -- "$line" <<<"$reading" || { echo "$reading"; return 0; }
            else
                grep -Eq -- "$line" <<<"$reading" && { echo "$reading"; return 0; }
            fi
        fi
        sleep 0.1
    done
    xvfb_fail "$what: the drive dialog reads:
$reading"
}

# Waits until the drive dialog reads exactly EXPECTED (the lines of atspi_drive_dialog): the names that
# the client caches follow the program's events a moment later. WHAT names the wait in a failure.
atspi_wait_drive_dialog_reads() {
    local expected=$1 what=$2 reading deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        reading=$(atspi_drive_dialog)
        [ "$reading" = "$expected" ] && return 0
        sleep 0.1
    done
    xvfb_fail "$what: the drive dialog reads
$reading
instead of
$expected"
}

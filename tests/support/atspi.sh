# Helpers for tests that read the real program through AT-SPI, as a screen reader does. Source it after
# xvfb.sh; then atspi_start, before the program starts.
#
# A test has a session bus and an accessibility bus of its own (nothing of the desktop's), which end with
# the script like the other background jobs that xvfb_stop ends. The client is Debian's python3 with
# pyatspi (python3-pyatspi), run as ATSPI_PYTHON.

ATSPI_PYTHON=/usr/bin/python3

# Starts a private session bus and the accessibility bus on it, and exports what the program and the
# client need to find them; Qt exposes its widgets only when asked (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
atspi_start() {
    local dir=$1 deadline launcher=/usr/libexec/at-spi-bus-launcher
    xvfb_require dbus-daemon
    [ -x "$launcher" ] || { echo "SKIP: at-spi2-core is not installed" >&2 && exit 77; }
    "$ATSPI_PYTHON" -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed" >&2 && exit 77; }
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    dbus-daemon --session --nofork --print-address=3 --address="unix:path=$dir/bus" 3>"$dir/bus.addr" \
        >/dev/null 2>&1 &
    deadline=$((SECONDS + XVFB_TIMEOUT))
    until [ -s "$dir/bus.addr" ]; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the session bus did not start"
        sleep 0.05
    done
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus.addr")
    export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home"
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    unset NO_AT_BRIDGE
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the accessibility bus did not start"
        sleep 0.05
    done
}

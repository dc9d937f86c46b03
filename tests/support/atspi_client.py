"""A small AT-SPI client for the tests: finds the program's windows and controls, waits for what it can
observe, records the events that a screen reader would hear and acts as one would (actions, keys)."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 60


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


def states_of(acc):
    try:
        return acc.getState()
    except Exception:
        return None


def has(acc, state):
    found = states_of(acc)
    return found is not None and found.contains(state)


def showing(acc):
    return has(acc, pyatspi.STATE_SHOWING)


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def descendants(acc):
    for child in children(acc):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def describe(acc, depth=0):
    """The tree below acc as text, for failure reports."""
    try:
        line = "  " * depth + f"{acc.getRoleName()} {acc.name!r}" + (" showing" if showing(acc) else "")
    except Exception as error:
        return "  " * depth + f"? ({error})\n"
    return line + "\n" + "".join(describe(child, depth + 1) for child in children(acc) if child is not None)


def pump(seconds=0.0):
    """Lets the events that have arrived reach the listeners, for at most that long."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def wait_for(what, probe, timeout=TIMEOUT):
    """Waits until probe() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(0.05)


class Program:
    """The running program as AT-SPI shows it."""

    def __init__(self, name="pellarn-setup"):
        self.name = name
        self.events = []
        self.names_to_read = 0
        self.names_of = set()
        pyatspi.Registry.registerEventListener(
            self._record,
            "object:property-change:accessible-name",
            "object:state-changed:enabled",
            "object:state-changed:showing",
            "object:state-changed:checked",
            "window:create",
        )

    def _record(self, event):
        # Qt's bridge sends a name change without the name: it is read when the event comes, as a screen
        # reader does, for the first few of the objects in names_of (each read waits for the program to let
        # its windows catch up); the bar's changes, which come as often, would otherwise take every read.
        value = event.any_data
        if str(event.type).startswith("object:property-change:accessible-name"):
            value = None
            # Told apart by their object paths, which need no call to the program.
            if self.names_to_read > 0 and event.source.path in self.names_of:
                self.names_to_read -= 1
                try:
                    value = event.source.name
                except Exception:
                    pass
        self.events.append((str(event.type), event.source, event.detail1, value))

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app is not None and app.name == self.name:
                return app
        return None

    def windows(self):
        app = self.application()
        return [window for window in children(app) if window is not None] if app else []

    def window(self, name, role=None, with_child_role=None):
        """Waits for a showing window of that name (and role)."""

        def probe():
            for window in self.windows():
                if window.name != name or not showing(window):
                    continue
                if role and window.getRoleName() != role:
                    continue
                if with_child_role and not any(d.getRoleName() == with_child_role for d in descendants(window)):
                    continue
                return window
            return None

        return wait_for(f"a {role or 'window'} {name!r}", probe)

    def tree(self):
        app = self.application()
        return describe(app) if app else "(no application)"


def find(root, role, name=None):
    for acc in descendants(root):
        if acc.getRoleName() == role and (name is None or acc.name == name):
            return acc
    fail(f"no {role} {name!r} in\n{describe(root)}")


def do_action(acc, action):
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            actions.doAction(i)
            return
    fail(f"{acc.getRoleName()} {acc.name!r} offers no action {action}")


def height_of(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height


def keys(window_title, *names):
    """Real key presses (XTEST) into the window of that title, once it has the input focus."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", window_title],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        fail(f"no X window {window_title!r} for keys")
    subprocess.run(["xdotool", "windowactivate", "--sync", ids[-1]], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], check=True)
    subprocess.run(["xdotool", "key", *names], check=True)


def main(run):
    try:
        run()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("PASS")

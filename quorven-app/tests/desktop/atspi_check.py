"""Reads quorven-app's widgets through AT-SPI with gi's Atspi, as a screen
reader would, and clicks one through its action interface. Runs inside its
own session bus (dbus-run-session), with accessibility turned on for that
session. Arguments: the program and the X display. Exit status 0 when every
check holds; each failed check is printed."""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import App  # noqa: E402


def enable_accessibility():
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    "<true>"], check=True, capture_output=True, timeout=20)


def find_application(name, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            if child is not None and child.get_name() == name:
                return child
        time.sleep(0.1)
    return None


def walk(node, found):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        states = child.get_state_set()
        found.append({
            "node": child,
            "role": child.get_role(),
            "name": child.get_name(),
            "enabled": states.contains(Atspi.StateType.ENABLED),
            "selected": states.contains(Atspi.StateType.SELECTED),
            "checked": states.contains(Atspi.StateType.CHECKED) or states.contains(Atspi.StateType.PRESSED),
        })
        walk(child, found)
    return found


def main():
    program, display = sys.argv[1], sys.argv[2]
    enable_accessibility()
    app = App(program, display, page="widgets")
    failures = []
    try:
        app.settled()
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1
        deadline = time.monotonic() + 10
        nodes = []
        while time.monotonic() < deadline:
            nodes = walk(application, [])
            if any(node["name"] == "Copy Fill" for node in nodes):
                break
            time.sleep(0.2)
        by_name = {node["name"]: node for node in nodes}

        def expect(name, role, **states):
            node = by_name.get(name)
            if node is None:
                failures.append("missing %r" % name)
                return
            if node["role"] != role:
                failures.append("%r has role %s, not %s" % (name, node["role"].value_nick, role.value_nick))
            for state, wanted in states.items():
                if node[state] != wanted:
                    failures.append("%r: %s is %s, not %s" % (name, state, node[state], wanted))

        button = Atspi.Role.PUSH_BUTTON
        expect("Open file", button, enabled=True, selected=False)
        expect("Validate", button, enabled=True)
        expect("Findings", button, enabled=True)
        expect("Tags", button, enabled=True, selected=True)
        expect("Zoom in", button, enabled=True)
        expect("Next page", button, enabled=False)
        expect("Stepper", Atspi.Role.SWITCH if hasattr(Atspi.Role, "SWITCH") else Atspi.Role.TOGGLE_BUTTON,
               checked=False)
        expect("Page boxes", Atspi.Role.SWITCH if hasattr(Atspi.Role, "SWITCH") else Atspi.Role.TOGGLE_BUTTON,
               checked=True)
        for key in ("Object", "Tc", "Fill"):
            expect("Copy " + key, button, enabled=True)
        expect("12 0 R", Atspi.Role.LINK)

        # An action from assistive technology acts as a click.
        for name, value, wanted in (("Open file", "clicks.ghost", 1.0), ("Stepper", "switch.stepper", True)):
            node = by_name.get(name)
            if node is None:
                continue
            node["node"].do_action(0)
            try:
                app.dump(predicate=lambda dump: dump["values"].get(value) == wanted, timeout=5)
            except AssertionError as error:
                failures.append("do_action on %r: %s" % (name, error))
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: (v.value_nick if k == "role" else v) for k, v in n.items() if k != "node"}
                          for n in nodes], default=str))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

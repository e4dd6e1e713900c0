"""Reads quorven-app's widgets through AT-SPI with gi's Atspi, as a screen
reader would: the tree's structure, every widget's role, name and states,
the focus after Tab, actions and the states right after them. Runs inside
its own session bus (dbus-run-session), with accessibility turned on for
that session. Arguments: the program and the X display, then optionally
"shell" and a PDF, or "screens" and the JSON of the environment that seeds
the recent files. Exit status 0 when every check holds; each failed check
is printed."""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import App, close  # noqa: E402


def enable_accessibility():
    # The program answers an action once a frame has carried it out, so
    # that what is read next reads the new state; a busy machine's frame can
    # take longer than the client's 800 ms default wait for an answer.
    Atspi.set_timeout(30000, 30000)
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    "<true>"], check=True, capture_output=True, timeout=20)


def find_application(name, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            if child is not None and child.get_name() == name:
                return child
        time.sleep(0.1)
    return None


def has(node, state):
    return node.get_state_set().contains(state)


def walk(node, parent_name, found):
    try:
        count = node.get_child_count()
    except GLib.GError:
        # A node the program removed while the walk went on.
        return found
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
            if child is None:
                continue
            entry = {
                "node": child,
                "parent": parent_name,
                "role": child.get_role_name(),
                "name": child.get_name(),
                "enabled": has(child, Atspi.StateType.ENABLED),
                "selected": has(child, Atspi.StateType.SELECTED),
                "checked": has(child, Atspi.StateType.CHECKED) or has(child, Atspi.StateType.PRESSED),
            }
        except GLib.GError:
            continue
        found.append(entry)
        walk(child, entry["name"], found)
    return found


# Every node of the widget test page: name, role, parent, and the states
# that must hold (enabled, selected, checked).
PAGE = [
    ("Buttons", "panel", "quorven", {}),
    ("Open file", "push button", "Buttons", {"enabled": True, "selected": False}),
    ("Validate", "push button", "Buttons", {"enabled": True}),
    ("Findings", "push button", "Buttons", {"enabled": True}),
    ("Tags", "push button", "Buttons", {"enabled": True, "selected": True}),
    ("Zoom in", "push button", "Buttons", {"enabled": True}),
    ("Next page", "push button", "Buttons", {"enabled": False}),
    ("Switches", "panel", "quorven", {}),
    ("Stepper", "toggle button", "Switches", {"checked": False}),
    ("Page boxes", "toggle button", "Switches", {"checked": True}),
    ("Properties", "panel", "quorven", {}),
    ("12 0 R", "link", "Properties", {"enabled": True}),
    ("Copy Object", "push button", "Properties", {"enabled": True}),
    ("Copy Tc", "push button", "Properties", {"enabled": True}),
    ("Copy Fill", "push button", "Properties", {"enabled": True}),
    ("Rows", "panel", "quorven", {}),
    ("Roles", "panel", "quorven", {}),
    ("Structure tree", "tree", "Roles", {}),
    ("Document", "tree item", "Structure tree", {"selected": True}),
    ("Figure", "tree item", "Structure tree", {"selected": False}),
    ("Reading order", "list", "Roles", {}),
    ("Heading", "list item", "Reading order", {}),
    ("Paragraph", "list item", "Reading order", {}),
    ("Panels", "page tab list", "Roles", {}),
    ("Logical", "page tab", "Panels", {"selected": True}),
    ("Physical", "page tab", "Panels", {"selected": False}),
    ("Alternate text", "entry", "Roles", {}),
    ("Validation", "progress bar", "Roles", {}),
    ("Page 1", "image", "Roles", {}),
]


def read_tree(application, until, timeout):
    """Walks the tree until `until` holds of it or `timeout` passes."""
    deadline = time.monotonic() + timeout
    found = []
    while time.monotonic() < deadline:
        # Without a main loop the client's cache does not follow the
        # program's changes; a cleared cache reads the program.
        for node in found:
            node["node"].clear_cache()
        found = walk(application, application.get_name(), [])
        if until(found):
            break
        time.sleep(0.2)
    return found


def named(found, name):
    return [node for node in found if node["name"] == name]


def check_shell(program, display, fixture):
    """The shell as a screen reader sees it: the menu strip as a menu bar
    with menus and items, the document items disabled until a document is
    open, the About window opened by an action, the panels by name."""
    enable_accessibility()
    app = App(program, display)
    failures = []
    nodes = []
    try:
        app.settled()
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1

        def read(until):
            return read_tree(application, until, 60)

        nodes = read(lambda found: named(found, "Zoom In"))
        bars = [node for node in nodes if node["role"] == "menu bar"]
        if len(bars) != 1:
            failures.append("%d menu bars" % len(bars))
        for menu in ("quorven", "File", "View", "Window", "Help"):
            matches = [node for node in named(nodes, menu) if node["role"] == "menu"]
            if len(matches) != 1 or matches[0]["parent"] != "Menu bar":
                failures.append("menu %r: %s" % (menu, [(n["role"], n["parent"]) for n in matches]))
        for item, menu, enabled in (("Open…", "File", True), ("Validate", "File", False), ("Zoom In", "View", False),
                                    ("Fit Page", "View", False), ("Clear Menu", "Open Recent", False),
                                    ("quorven User Guide", "Help", True)):
            matches = named(nodes, item)
            if len(matches) != 1:
                failures.append("%d nodes named %r" % (len(matches), item))
                continue
            node = matches[0]
            if node["role"] != "menu item" or node["parent"] != menu or node["enabled"] != enabled:
                failures.append("%r: %s in %r, enabled %s" % (item, node["role"], node["parent"], node["enabled"]))
        for panel in ("Title bar", "Status bar", "Navigation rail"):
            if len(named(nodes, panel)) != 1:
                failures.append("no panel named %r" % panel)
        # The rail's tabs wait for a document; the unit chooser is a row of
        # radio buttons with pt chosen.
        for name, role, enabled in (("Pages", "page tab", False), ("Settings", "push button", True),
                                    ("Diagnostics", "push button", False)):
            matches = [node for node in named(nodes, name) if node["role"] == role]
            if len(matches) != 1 or matches[0]["enabled"] != enabled:
                failures.append("rail item %r: %s" % (name, [(n["role"], n["enabled"]) for n in named(nodes, name)]))
        # In the order in which they read, from the left.
        units = [node for node in nodes if node["role"] == "radio button"]
        if [node["name"] for node in units] != ["pt", "mm", "in", "px"] or not units[0]["checked"]:
            failures.append("unit chooser: %s" % [(n["name"], n["checked"]) for n in units])

        about = named(nodes, "About quorven")
        if about:
            about[0]["node"].get_action_iface().do_action(0)
            found = read(lambda found: any(node["role"] == "dialog" for node in found))
            if not any(node["role"] == "dialog" and node["name"] == "About quorven" for node in found):
                failures.append("do_action on About quorven opened no dialog")
            close_buttons = named(found, "Close")
            if close_buttons:
                close_buttons[0]["node"].get_action_iface().do_action(0)

        path = os.path.join(app.dir, "inbox")
        with open(path + ".tmp", "w") as handle:
            handle.write("open %s\n" % fixture)
        os.rename(path + ".tmp", path)

        def zoom_enabled(found):
            return any(node["name"] == "Zoom In" and node["enabled"] for node in found)

        # The tree is read over the bus one node at a time while the window
        # publishes the document's frames, so a read can meet the menus
        # already enabled and the panels not yet there: it waits for both.
        def document_shown(found):
            return zoom_enabled(found) and all(
                len(named(found, name)) == 1 for name in ("Navigator", "Inspector", "Document", "Navigator width"))

        nodes = read(document_shown)
        if not zoom_enabled(nodes):
            failures.append("Zoom In is not enabled once a document is open")
        for panel in ("Navigator", "Inspector", "Document"):
            if len(named(nodes, panel)) != 1:
                failures.append("no panel named %r with a document" % panel)
        for name, role in (("Pages", "page tab"), ("Validate", "push button"), ("0 diagnostics", "push button")):
            matches = [node for node in named(nodes, name) if node["role"] == role and node["enabled"]]
            if len(matches) != 1:
                failures.append("with a document, %r: %s" % (name, [(n["role"], n["enabled"]) for n in named(nodes, name)]))
        # A splitter takes the keyboard focus when asked, shows it as an
        # accent bar, and moves its edge with the arrow keys.
        handles = named(nodes, "Navigator width")
        if len(handles) != 1:
            failures.append("%d nodes named 'Navigator width'" % len(handles))
        else:
            handles[0]["node"].grab_focus()
            # The handle keeps the focus: a second press moves it again.
            app.key("Right", "Right")
            try:
                dump = app.dump(predicate=lambda d: d["widgets"]["navigator"][2] - d["widgets"]["navigator"][0] == 320)
                edge = dump["widgets"]["navigator-splitter"]
                shot = app.screenshot()
                x = int((edge[0] + edge[2]) / 2)
                pixel = shot.getpixel((x, int((edge[1] + edge[3]) / 2)))[:3]
                if not close(pixel, (0x3D, 0xD6, 0xF5), 24):
                    failures.append("the focused splitter is drawn %s, not in the accent colour" % (pixel,))
            except AssertionError:
                failures.append("Right twice on the focused navigator splitter did not widen the navigator to 320")
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str))
    return 1 if failures else 0


def check_screens(program, display, settings):
    """The central screens as a screen reader sees them: the welcome card's
    buttons and recent rows, the opening card's steps, progress bar and
    Cancel (the load slowed down), each acted on through do_action."""
    enable_accessibility()
    env = dict(json.loads(settings))
    env["QUORVEN_TEST_OPEN_PAUSE_MS"] = "300"
    app = App(program, display, extra_env=env)
    failures = []
    nodes = []
    try:
        app.settled()
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1

        def read(until):
            return read_tree(application, until, 60)

        def expect(found, name, role, parent=None, **states):
            matches = [node for node in named(found, name) if parent is None or node["parent"] == parent]
            if len(matches) != 1:
                failures.append("%d nodes named %r" % (len(matches), name))
                return None
            node = matches[0]
            if node["role"] != role or (parent is not None and node["parent"] != parent):
                failures.append("%r: %s in %r, not %s in %r" % (name, node["role"], node["parent"], role, parent))
            for state, wanted in states.items():
                if node[state] != wanted:
                    failures.append("%r: %s is %s, not %s" % (name, state, node[state], wanted))
            return node

        nodes = read(lambda found: named(found, "Open report-2.pdf"))
        expect(nodes, "Welcome", "panel")
        expect(nodes, "quorven logo", "image", "Welcome")
        expect(nodes, "Drop a PDF to inspect it", "label", "Welcome")
        expect(nodes, "Open file\u2026", "push button", "Welcome", enabled=True)
        sample = expect(nodes, "Try a sample", "push button", "Welcome", enabled=True)
        expect(nodes, "Recent files", "list")
        for index, when in enumerate(("just now", "59 min ago", "2 h ago")):
            expect(nodes, "Open report-%d.pdf" % index, "list item", "Recent files", enabled=True)
            expect(nodes, when, "label", "Open report-%d.pdf" % index)

        if sample is not None:
            sample["node"].get_action_iface().do_action(0)
            nodes = read(lambda found: named(found, "Cancel") and named(found, "Opening progress"))
            expect(nodes, "Opening struct-rich.pdf", "label", "Opening")
            expect(nodes, "Load steps", "list", "Opening")
            steps = [node for node in nodes if node["parent"] == "Load steps" and node["role"] == "list item"]
            if len(steps) != 5:
                failures.append("%d load steps: %s" % (len(steps), [node["name"] for node in steps]))
            progress = expect(nodes, "Opening progress", "progress bar", "Opening")
            if progress is not None:
                value = progress["node"].get_value_iface().get_current_value()
                if not 0.0 <= value < 1.0:
                    failures.append("the opening progress reads %s" % value)
            cancel = expect(nodes, "Cancel", "push button", "Opening")
            if cancel is not None:
                cancel["node"].get_action_iface().do_action(0)
                # The status bar shows messages only beside a document; the
                # dump has the status.
                app.dump(predicate=lambda d: d["values"]["status"] == "Cancelled opening struct-rich.pdf")
                nodes = read(lambda found: not named(found, "Cancel"))
                if named(nodes, "Cancel"):
                    failures.append("the opening card stayed after Cancel")

            again = read(lambda found: named(found, "Try a sample"))
            matches = named(again, "Try a sample")
            if matches:
                matches[0]["node"].get_action_iface().do_action(0)
                try:
                    app.dump(60, lambda d: d["title"] == "struct-rich.pdf \u2014 quorven")
                except AssertionError as error:
                    failures.append("do_action on Try a sample: %s" % error)
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str))
    return 1 if failures else 0


def check_canvas(program, display, fixture):
    """The canvas toolbar and the stepper bar as a screen reader sees them:
    a toolbar with its buttons, the "Go to page" field, the
    split button's main part and chevron by name, the stepper slider with
    its value and range, and the cards as labelled panels."""
    enable_accessibility()
    app = App(program, display, args=[fixture])
    failures = []
    nodes = []
    try:
        app.dump(30, lambda d: d["values"].get("screen") == "document")
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1
        app.key("p")
        nodes = read_tree(application, lambda found: named(found, "Paint order position"), 60)
        bars = [node for node in named(nodes, "Canvas toolbar") if node["role"] == "tool bar"]
        if len(bars) != 1:
            failures.append("no tool bar named 'Canvas toolbar': %s" % [n["role"] for n in named(nodes, "Canvas toolbar")])
        for name, role, parent in (("Prev", "push button", "Canvas toolbar"), ("Next", "push button", "Canvas toolbar"),
                                   ("View options", "push button", "Canvas toolbar"),
                                   ("Paint order", "toggle button", "Canvas toolbar"),
                                   ("Zoom in", "push button", "Canvas toolbar"),
                                   ("Go to page", "entry", "Canvas toolbar"),
                                   ("Paint order position", "slider", "Operator stepper"),
                                   ("Paint order", "panel", "Document")):
            # Other panels may use the same name (the drawer's Paint order
            # tab): the node is the one of its role under its parent.
            matches = [node for node in named(nodes, name) if node["role"] == role and node["parent"] == parent]
            if len(matches) != 1:
                failures.append("%r as %s in %r: %s" % (name, role, parent,
                                                        [(n["role"], n["parent"]) for n in named(nodes, name)]))
        slider = [node for node in named(nodes, "Paint order position") if node["role"] == "slider"]
        if slider:
            value = slider[0]["node"].get_value_iface()
            if value is None or (value.get_minimum_value(), value.get_maximum_value(), value.get_current_value()) \
                    != (0.0, 30.0, 30.0):
                failures.append("slider value: %s" % (None if value is None else (
                    value.get_minimum_value(), value.get_maximum_value(), value.get_current_value())))
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str)[:6000])
    return 1 if failures else 0


def check_objects(program, display, fixture):
    """The object view as a screen reader sees it: value lines as list items
    holding their reference links, the preview picture as an image named by
    its caption, the raw bytes as a list of readable rows. The fixture's
    page 3 draws the image 5 with the content stream 4."""
    enable_accessibility()
    app = App(program, display, args=[fixture])
    failures = []
    nodes = []
    try:
        dump = app.dump(60, lambda d: d["values"].get("screen") == "document")
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1
        app.click(dump["widgets"]["rail:Objects"])

        def select(key):
            path = os.path.join(app.dir, "inbox")
            with open(path + ".tmp", "w") as handle:
                handle.write("select %s\n" % key)
            os.rename(path + ".tmp", path)

        select("obj:3:0")
        nodes = read_tree(application, lambda found: any(n["role"] == "link" and n["name"] == "4 0 R" for n in found),
                          60)
        # The inspector lists the same reference: the object view's link is
        # the one inside its value line.
        links = [n for n in nodes if n["role"] == "link" and n["name"] == "4 0 R"
                 and n["parent"].endswith("/Contents 4 0 R")]
        if len(links) != 1:
            failures.append("link 4 0 R: %s" % [(n["role"], n["parent"]) for n in links])
        lines = [n for n in nodes if n["role"] == "list item" and n["parent"] == "Value of the object"]
        if not lines or lines[0]["name"] != "1 <<":
            failures.append("value lines: %s" % [n["name"] for n in lines][:5])

        select("obj:5:0")
        nodes = read_tree(application, lambda found: any(n["role"] == "image" and n["name"].startswith("6 × 4 px")
                                                         for n in found), 60)
        if not any(n["role"] == "image" and n["name"].startswith("6 × 4 px · shown ×") for n in nodes):
            failures.append("no preview image named by its caption: %s"
                            % [(n["role"], n["name"]) for n in nodes if n["role"] == "image"])

        select("obj:4:0")
        nodes = read_tree(application, lambda found: named(found, "Raw bytes"), 60)
        raw = [n for n in named(nodes, "Raw bytes") if n["role"] == "radio button"]
        if raw:
            raw[0]["node"].get_action_iface().do_action(0)
            nodes = read_tree(application, lambda found: any(n["parent"] == "Raw bytes" and n["role"] == "list item"
                                                             for n in found), 60)
            rows = [n for n in nodes if n["parent"] == "Raw bytes" and n["role"] == "list item"]
            if not rows or not all(len(n["name"]) > 10 and int(n["name"][:8], 16) >= 0 for n in rows):
                failures.append("raw rows: %s" % [n["name"] for n in rows][:3])
        else:
            failures.append("no Raw bytes radio button")
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str)[:6000])
    return 1 if failures else 0


def focused(application):
    """The nodes that AT-SPI says hold the keyboard focus, below the window:
    states first, names only of the focused ones (a walk of names is slow)."""
    found = []

    def visit(node):
        try:
            count = node.get_child_count()
        except GLib.GError:
            return
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
                if child is None:
                    continue
                if has(child, Atspi.StateType.FOCUSED):
                    found.append((child.get_role_name(), child.get_name()))
            except GLib.GError:
                continue
            visit(child)

    for index in range(application.get_child_count()):
        window = application.get_child_at_index(index)
        if window is not None:
            visit(window)
    return found


def states_of(node):
    node["node"].clear_cache()
    return {state.value_nick for state in node["node"].get_state_set().get_states()}


def in_order(names, wanted):
    """Whether `wanted` comes in `names` one after the other."""
    for start in range(len(names) - len(wanted) + 1):
        if names[start:start + len(wanted)] == wanted:
            return True
    return False


def check_keyboard(program, display, fixture):
    """The tree, the toggles and the keyboard's path as a screen reader
    meets them: tree items with their level, open state and full names, and
    disclosure arrows named by what they do; toggles pressed, section
    headers open, not selected; every Tab stop a focused node, in the order
    in which the window reads; hit stack items with their details."""
    enable_accessibility()
    app = App(program, display, args=[fixture])
    failures = []
    nodes = []
    try:
        app.dump(60, lambda d: d["values"].get("screen") == "document")
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1

        def read(until):
            return read_tree(application, until, 60)

        def items(found):
            return [n for n in found if n["role"] == "tree item" and n["parent"] == "Navigator tree"]

        # The Tags tree: the root is open, its child Document is not.
        nodes = read(lambda found: len(items(found)) >= 2)
        dump = app.dump()
        levels = {n["name"]: n["level"] for n in dump["a11y"] if n["role"] == 7}
        tree = items(nodes)
        for item in tree:
            attributes = item["node"].get_attributes() or {}
            if attributes.get("level") != str(levels.get(item["name"])):
                failures.append("tree item %r: level %r, the program's %r"
                                % (item["name"], attributes.get("level"), levels.get(item["name"])))
            if "\u2026" in item["name"]:
                failures.append("tree item %r is named with its cut text" % item["name"])
        root, document = (tree + [None, None])[:2]
        if root is None or not {"expandable", "expanded"} <= states_of(root):
            failures.append("the tree's root is not expandable and expanded")
        if document is None or "expandable" not in states_of(document) or "expanded" in states_of(document):
            failures.append("Document is not an expandable, collapsed tree item")
        else:
            # Its preview is the text of its paragraphs, longer than the row
            # shows (28 characters).
            if len(document["name"]) <= len("Document ") + 28:
                failures.append("Document's name %r is the row's cut text" % document["name"])
            arrows = [n for n in nodes if n["parent"] == document["name"] and n["role"] == "push button"]
            if [n["name"] for n in arrows] != ["Expand Document"]:
                failures.append("Document's arrow: %s" % [n["name"] for n in arrows])
            else:
                arrows[0]["node"].get_action_iface().do_action(0)
                nodes = read(lambda found: any(n["name"] == "Collapse Document" for n in found)
                             and len(items(found)) > 2)
                opened = [n for n in items(nodes) if n["name"] == document["name"]]
                if not opened or "expanded" not in states_of(opened[0]):
                    failures.append("the Expand arrow's action did not open Document")
                deeper = [n for n in items(nodes) if (n["node"].get_attributes() or {}).get("level") == "3"]
                if not deeper:
                    failures.append("no level-3 items once Document is open")

        # Toggles are pressed or not; section headers open or closed.
        for name, pressed in (("Fit page", True), ("Page boxes", False), ("Measure", False)):
            matches = [n for n in named(nodes, name) if n["parent"] == "Canvas toolbar"]
            if not matches or matches[0]["role"] != "toggle button" \
                    or ("pressed" in states_of(matches[0])) != pressed:
                failures.append("%r: %s" % (name, [(n["role"], sorted(states_of(n))) for n in matches]))
        boxes = [n for n in named(nodes, "Page boxes") if n["parent"] == "Canvas toolbar"]
        if boxes:
            boxes[0]["node"].get_action_iface().do_action(0)
            if "pressed" not in states_of(boxes[0]):
                failures.append("Page boxes is not pressed after its action")
        # A button with a popup is expandable, expanded while the popup is
        # open.
        picks = [n for n in nodes if n["parent"] == "Canvas toolbar" and n["name"].startswith("Pick")]
        if not picks or not {"expandable"} <= states_of(picks[0]) or "expanded" in states_of(picks[0]):
            failures.append("the pick button: %s" % [sorted(states_of(n)) for n in picks])
        else:
            picks[0]["node"].get_action_iface().do_action(0)
            app.dump(predicate=lambda d: any(n["name"] == "Pick" and n["role"] == 5 for n in d["a11y"]))
            if "expanded" not in states_of(picks[0]):
                failures.append("the pick button is not expanded with its list open")
            picks[0]["node"].get_action_iface().do_action(0)
            if "expanded" in states_of(picks[0]):
                failures.append("the pick button stays expanded after its list closed")
        headers = [n for n in nodes if n["role"] == "push button" and n["parent"] == n["name"]
                   and n["name"] in ("File", "Pages")]
        if not headers:
            failures.append("no section headers in the inspector")
        for header in headers[:1]:
            states = states_of(header)
            if "expandable" not in states or "expanded" not in states or states & {"selected", "selectable"}:
                failures.append("section header %r: %s" % (header["name"], sorted(states)))
            header["node"].get_action_iface().do_action(0)
            if "expanded" in states_of(header):
                failures.append("section header %r stays expanded after its action" % header["name"])

        # Every Tab stop is a focused node, round the window once.
        stops = []
        for _ in range(150):
            app.key("Tab")
            app.settled()
            here = focused(application)
            if len(here) != 1 or here[0][0] == "frame":
                failures.append("after Tab %d (%s) the focused nodes are %s"
                                % (len(stops) + 1, stops[-1:] or "start", here))
                here = here[:1] or [("", "")]
            if stops and here[0] == stops[0]:
                break
            stops.append(here[0])
        names = [name for _, name in stops]
        zoom = [n["name"] for n in nodes if n["parent"] == "Canvas toolbar" and n["name"].endswith("%")]
        counts = [n["name"] for n in nodes if n["parent"] == "Status bar" and n["name"].endswith(" diagnostics")]
        for wanted in (["Diagnostics", "Validation", "Settings"], ["Pick: All", "Measure", "Page boxes", "Fit page",
                                                                   "Zoom out"] + zoom[:1] + ["Zoom in"],
                       ["Page 1 canvas"], ["Navigator width"], ["Inspector width"],
                       ["file info"] + counts[:1] + ["pt", "mm", "in", "px"]):
            if not in_order(names, wanted):
                failures.append("Tab does not go %s: %s" % (wanted, names))
        # The panels in the order in which the window reads.
        firsts = [next((k for k, name in enumerate(names) if name == first), None)
                  for first in ("Validate", "Tags", "Search", "Go to page", "Page 1 canvas", "Hit stack", "Pin", "pt")]
        if None in firsts or firsts != sorted(firsts):
            failures.append("the panels' Tab order: %s" % names)

        # A panel-width handle's value is the width it sets.
        dump = app.dump()
        for name, panel in (("Navigator width", "navigator"), ("Inspector width", "inspector")):
            handle = named(nodes, name)
            width = dump["widgets"][panel][2] - dump["widgets"][panel][0]
            value = handle[0]["node"].get_value_iface() if handle else None
            if value is None or abs(value.get_current_value() - width) > 0.5:
                failures.append("%r reads %s, the panel is %s wide"
                                % (name, value and value.get_current_value(), width))

        # The hit stack's rows carry their details.
        dump = app.dump()
        page = dump["widgets"]["canvas.page.0"]
        app.click([page[0] + 40, page[1] + 40, page[0] + 41, page[1] + 41])
        nodes = read(lambda found: any(n["role"] == "list item" and n["parent"] == "Hit stack" for n in found))
        rows = [n for n in nodes if n["role"] == "list item" and n["parent"] == "Hit stack"]
        described = {n["name"]: n["description"] for n in app.dump()["a11y"] if n["role"] == 9 and n["description"]}
        pages = [n for n in rows if n["name"] == "Page 1"]
        if not pages or "MediaBox" not in pages[0]["node"].get_description():
            failures.append("the hit stack's page row: %s" % [(n["name"], n["node"].get_description()) for n in rows])
        for row in rows:
            if row["name"] in described and row["node"].get_description() != described[row["name"]]:
                failures.append("hit %r: description %r, shown %r"
                                % (row["name"], row["node"].get_description(), described[row["name"]]))

        # The drawer's handle takes the focus when asked and keeps it while
        # the arrow keys move it: Up twice makes the drawer 20 taller.
        handles = named(nodes, "Resize drawer")
        if len(handles) != 1:
            failures.append("%d nodes named 'Resize drawer'" % len(handles))
        else:
            top = app.dump()["widgets"]["drawer-handle"][1]
            handles[0]["node"].grab_focus()
            app.dump(predicate=lambda d: any(n["name"] == "Resize drawer" and n["focused"] for n in d["a11y"]))
            app.key("Up", "Up")
            try:
                app.dump(predicate=lambda d: d["widgets"]["drawer-handle"][1] == top - 20)
            except AssertionError:
                failures.append("Up twice on the focused drawer handle moved it from %s to %s"
                                % (top, app.dump()["widgets"]["drawer-handle"][1]))

        # The Objects tab is a tree too: the resource kinds open over their
        # entries, one level down.
        tab = [n for n in nodes if n["role"] == "page tab" and n["name"] == "Objects"]
        if tab:
            tab[0]["node"].get_action_iface().do_action(0)
            nodes = read(lambda found: any(n["role"] == "tree" and n["name"] == "Objects" for n in found)
                         and any(n["parent"] == "Objects" and n["role"] == "tree item" for n in found))
            kinds = [n for n in nodes if n["parent"] == "Objects" and n["role"] == "tree item"
                     and "expandable" in states_of(n)]
            if not kinds or any((n["node"].get_attributes() or {}).get("level") != "1" for n in kinds):
                failures.append("Objects' resource kinds: %s" % [(n["name"], n["node"].get_attributes()) for n in kinds])
            closed = [n for n in kinds if "expanded" not in states_of(n)]
            if closed:
                name = closed[0]["name"]
                closed[0]["node"].get_action_iface().do_action(0)
                nodes = read(lambda found: any(n["name"] == "Collapse " + name for n in found))
                entries = [n for n in nodes if n["parent"] == "Objects" and n["role"] == "tree item"
                           and (n["node"].get_attributes() or {}).get("level") == "2"]
                if not entries:
                    failures.append("opening %r over AT-SPI showed no level-2 entries" % name)
            # Its list is one Tab stop: the tree is then the focused node.
            for _ in range(40):
                app.key("Tab")
                app.settled()
                here = focused(application)
                if len(here) != 1 or here[0][0] == "frame":
                    failures.append("a Tab stop on the Objects tab has the focused nodes %s" % here)
                    break
                if here[0] == ("tree", "Objects"):
                    break
            else:
                failures.append("Tab never reached the Objects tree")

            # With the list's focus, Down and Up move the selection through
            # its rows, and the focus stays.
            def chosen():
                found = read_tree(application, lambda f: True, 5)
                return [n["name"] for n in found if n["parent"] == "Objects" and n["role"] == "tree item"
                        and n["selected"]]

            walked = []
            for key in ("Down", "Down", "Up"):
                app.key(key)
                app.settled()
                walked.append(chosen())
            if not walked[0] or not walked[1] or walked[1] == walked[0] or walked[2] != walked[0]:
                failures.append("Down, Down, Up on the Objects tree selected %s" % walked)
            if focused(application) != [("tree", "Objects")]:
                failures.append("the arrow keys took the focus from the Objects tree: %s" % focused(application))

            # The keys also stop at the resource groups, which Right opens
            # and Left closes.
            def group_at_cursor():
                found = read_tree(application, lambda f: True, 5)
                return [n for n in found if n["parent"] == "Objects" and n["role"] == "tree item"
                        and n["selected"] and "expandable" in states_of(n)]

            groups = []
            for _ in range(40):
                app.key("Down")
                app.settled()
                groups = group_at_cursor()
                if groups:
                    break
            if not groups:
                failures.append("Down never reached a resource group of the Objects tree")
            else:
                name = groups[0]["name"]
                was_open = "expanded" in states_of(groups[0])
                for key, opened in (("Left", False), ("Right", True), ("Left", False)) if was_open else (
                        ("Right", True), ("Left", False)):
                    app.key(key)
                    app.settled()
                    now = [n for n in group_at_cursor() if n["name"] == name]
                    if not now or ("expanded" in states_of(now[0])) != opened:
                        failures.append("%s on the resource group %s left it %s" % (
                            key, name, "open" if now and "expanded" in states_of(now[0]) else "closed"))
        else:
            failures.append("no Objects tab")

        # The rail's Settings opens a popover: expandable, expanded while open.
        settings = [n for n in nodes if n["parent"] == "Navigation rail" and n["name"] == "Settings"]
        if not settings or "expandable" not in states_of(settings[0]) or "expanded" in states_of(settings[0]):
            failures.append("Settings: %s" % [sorted(states_of(n)) for n in settings])
        else:
            settings[0]["node"].get_action_iface().do_action(0)
            app.dump(predicate=lambda d: "rail-settings" in d["widgets"])
            if "expanded" not in states_of(settings[0]):
                failures.append("Settings is not expanded with its popover open")
    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str)[:6000])
    return 1 if failures else 0


def main():
    program, display = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 4 and sys.argv[3] == "keyboard":
        return check_keyboard(program, display, sys.argv[4])
    if len(sys.argv) > 4 and sys.argv[3] == "canvas":
        return check_canvas(program, display, sys.argv[4])
    if len(sys.argv) > 4 and sys.argv[3] == "objects":
        return check_objects(program, display, sys.argv[4])
    if len(sys.argv) > 4 and sys.argv[3] == "shell":
        return check_shell(program, display, sys.argv[4])
    if len(sys.argv) > 4 and sys.argv[3] == "screens":
        return check_screens(program, display, sys.argv[4])
    enable_accessibility()
    app = App(program, display, page="widgets")
    failures = []
    nodes = []
    try:
        app.settled()
        application = find_application(os.path.basename(program))
        if application is None:
            print("no AT-SPI application named %s" % os.path.basename(program))
            return 1
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            nodes = walk(application, application.get_name(), [])
            if any(node["name"] == "Page 1" for node in nodes):
                break
            time.sleep(0.2)

        def find(name):
            return [node for node in nodes if node["name"] == name]

        def fresh(name):
            matches = [node for node in walk(application, application.get_name(), []) if node["name"] == name]
            return matches[0]["node"] if matches else None

        for name, role, parent, states in PAGE:
            matches = find(name)
            if len(matches) != 1:
                failures.append("%d nodes named %r" % (len(matches), name))
                continue
            node = matches[0]
            if node["role"] != role:
                failures.append("%r has role %s, not %s" % (name, node["role"], role))
            if node["parent"] != parent:
                failures.append("%r lies in %r, not %r" % (name, node["parent"], parent))
            for state, wanted in states.items():
                if node[state] != wanted:
                    failures.append("%r: %s is %s, not %s" % (name, state, node[state], wanted))
        frames = [node for node in nodes if node["role"] == "frame"]
        if len(frames) != 1 or frames[0]["name"] != "quorven":
            failures.append("the window is not one frame named quorven: %s" % [n["name"] for n in frames])
        progress = find("Validation")
        if progress and abs(progress[0]["node"].get_value_iface().get_current_value() - 0.4) > 1e-6:
            failures.append("the progress bar's value is not 0.4")

        # The keyboard focus is the focused node; a focus request moves it.
        app.key("Tab")
        app.dump(predicate=lambda d: d["values"].get("focus") != "")
        focused_name = app.dump()["values"]["focus"]
        open_file = fresh("Open file")
        if focused_name != "ghost" or open_file is None or not has(open_file, Atspi.StateType.FOCUSED):
            failures.append("after Tab the focused node is not Open file (focus %r)" % focused_name)
        zoom = fresh("Zoom in")
        if zoom is not None:
            zoom.grab_focus()
            try:
                app.dump(predicate=lambda d: d["values"].get("focus") == "icon-only", timeout=30)
            except AssertionError:
                failures.append("a focus request did not move the keyboard focus to Zoom in")

        # Nothing is sent while nothing changes.
        updates = app.settled()["values"]["a11y.updates"]
        time.sleep(1.0)
        if app.dump()["values"]["a11y.updates"] != updates:
            failures.append("updates were sent while nothing changed")

        # State right after an action, read without waiting: the switch, and
        # the copy button's name; only the changed nodes are sent.
        stepper = find("Stepper")[0]["node"]
        stepper.get_action_iface().do_action(0)
        # The client's cache follows the program's events only while a main
        # loop runs; a cleared cache reads the program itself.
        stepper.clear_cache()
        if not (has(stepper, Atspi.StateType.PRESSED) or has(stepper, Atspi.StateType.CHECKED)):
            failures.append("the switch is not on right after do_action")
        sent = app.settled()["values"]["a11y.sent"]
        if not 0 < sent <= 3:
            failures.append("a switch's change sent %s nodes" % sent)
        copy = find("Copy Tc")[0]["node"]
        copy.get_action_iface().do_action(0)
        copy.clear_cache()
        if copy.get_name() != "Copied Tc":
            failures.append("the copy button is named %r right after do_action" % copy.get_name())

        # Two buttons of one label both work, by do_action and by the mouse.
        removes = find("Remove")
        if len(removes) != 2:
            failures.append("%d buttons named Remove" % len(removes))
        else:
            for index, node in enumerate(removes):
                node["node"].get_action_iface().do_action(0)
                try:
                    app.dump(predicate=lambda d, i=index: d["values"]["clicks.remove-%d" % i] == 1, timeout=30)
                except AssertionError as error:
                    failures.append("do_action on Remove %d: %s" % (index, error))
            dump = app.dump()
            for index in range(2):
                app.click(dump["widgets"]["remove-%d" % index])
                try:
                    app.dump(predicate=lambda d, i=index: d["values"]["clicks.remove-%d" % i] == 2, timeout=30)
                except AssertionError as error:
                    failures.append("click on Remove %d: %s" % (index, error))

    finally:
        app.stop()
    for failure in failures:
        print(failure)
    if failures:
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes], default=str))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

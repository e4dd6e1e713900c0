"""Desktop tests of the inspector panel: the facts of selected nodes against
the command line's, the sections' open state per navigator tab, the damage
explanations with their raw bytes, pinning, and the cost of the first frame
of a selection in a large document. Each test takes the program, the display
and the corpus folder."""

import json
import os
import subprocess
import tempfile
import time

from harness import App
from shell_tests import corpus_file, installed, many_pages_pdf, send

# Sections the panel draws from its own facts instead of the core's group of
# the same name, for objects of the file.
OBJECT_SECTIONS = ("Object", "Stream", "Diagnostics")
# Sections of page content that retell the core's groups of the same name.
OWN_SECTIONS = ("Geometry", "Graphics state", "Text state")
# At most this many nodes of a file are compared, spread over the tree.
MAX_NODES = 12


def cli(program, *args):
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))), "quorven-cli", "quorven-cli")
    result = subprocess.run([path, *args], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def panel(dump):
    text = dump["values"].get("inspector")
    return json.loads(text) if text else None


def showing(app, key, timeout=10.0):
    """The dump once the panel shows the node `key`."""
    def shown(dump):
        record = panel(dump)
        return dump["values"].get("selection") == key and record is not None and key in record["subtitle"]
    send(app, "select " + key)
    return app.dump(timeout, shown)


def node_ids(tree):
    ids = []

    def walk(node):
        if isinstance(node, dict):
            if isinstance(node.get("id"), str):
                ids.append(node["id"])
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    walk(tree)
    return list(dict.fromkeys(ids))


def spread(ids, count):
    if len(ids) <= count:
        return ids
    step = len(ids) / count
    return [ids[int(i * step)] for i in range(count)]


def rows_by_section(record):
    sections = {}
    for row in record["rows"]:
        sections.setdefault(row["section"], []).append((row["key"], row["value"]))
    return sections


def a11y_node(dump, name, role=1):
    """The node of `role` (a button unless told) named `name`."""
    for node in dump["a11y"]:
        if node["name"] == name and node["role"] == role:
            return node
    raise AssertionError("no accessible node named %r" % name)


def test_selected_nodes_show_the_command_lines_facts(program, display, corpus):
    files = ["tagged/verapdf_ua1__7.5-t01-pass-b.pdf", "structure/opf__T03_007_offset_wrong.pdf",
             "structure/qpdf__image-streams-small.pdf"]
    for name in files:
        path = corpus_file(corpus, name)
        ids = []
        for kind in ("tags", "objects", "pages"):
            ids += node_ids(cli(program, "tree", path, "--kind", kind))
        ids = spread(list(dict.fromkeys(i for i in ids if not i.startswith("group:"))), MAX_NODES)
        assert ids, name
        app = App(program, display, args=[path])
        try:
            installed(app, os.path.basename(path))
            for key in ids:
                expected = cli(program, "node", path, key)
                record = panel(showing(app, key))
                shown = rows_by_section(record)
                for group in expected["groups"]:
                    if record["mode"] == "object" and group["name"] in OBJECT_SECTIONS:
                        continue
                    # An operator's and a glyph's own sections replace the
                    # core's groups of their names.
                    if key.startswith(("op:", "glyph:")) and group["name"] in OWN_SECTIONS:
                        continue
                    rows = [(row["key"], row["value"]) for row in group["rows"]]
                    assert shown.get(group["name"], [])[:len(rows)] == rows, (name, key, group["name"], shown)
                if record["mode"] == "target" and not key.startswith(("op:", "glyph:")):
                    assert record["title"] == expected["title"], (key, record["title"], expected["title"])
        finally:
            app.stop()


def section_states(dump):
    return dict((s["title"], s["open"]) for s in panel(dump)["sections"])


def click_until(app, rect, predicate):
    """Clicks `rect` and waits for `predicate`; on a loaded machine a click
    can be lost between the X server and the frame, so one that changed
    nothing for 3 s is given once more."""
    for attempt in range(2):
        # The pointer rests on the target first, as a person's would, so
        # that the frame in which the button goes down already hovers it.
        app.move(int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2))
        time.sleep(0.3)
        app.click(rect)
        try:
            return app.dump(3.0, predicate)
        except AssertionError:
            if attempt == 1:
                raise
    return None


def test_sections_follow_the_tab_until_clicked(program, display, corpus):
    path = corpus_file(corpus, "tagged/verapdf_ua1__7.5-t01-pass-b.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        # A page's "Geometry" starts open on the Tags tab and closed on the
        # Objects tab, until it is clicked.
        dump = showing(app, "page:0")
        assert section_states(dump)["Geometry"] is True, section_states(dump)
        header = a11y_node(dump, "Geometry")
        assert header["selected"] is True, header
        app.click(a11y_node(dump, "Objects", role=11)["rect"])
        app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 4 and section_states(d).get("Geometry") is False)
        # The drawer opens with the Objects tab; the click waits for the
        # layout to stand still.
        dump = app.settled()
        assert a11y_node(dump, "Geometry")["selected"] is False
        # A click opens it from the next frame on (the unit tests show that
        # the stored state then wins on every tab).
        dump = click_until(app, a11y_node(dump, "Geometry")["rect"], lambda d: section_states(d).get("Geometry") is True)
        # Rows are readable and their copy buttons named; the breadcrumb is a
        # list of links.
        names = [node["name"] for node in dump["a11y"]]
        assert "Copy MediaBox" in names, names[:60]
        assert any(node["name"] == "Breadcrumb" and node["role"] == 8 for node in dump["a11y"]), names[:60]
        assert any(node["name"].startswith("MediaBox: ") for node in dump["a11y"]), names[:60]
    finally:
        app.stop()


def test_damage_explanations_and_show_bytes(program, display, corpus):
    path = corpus_file(corpus, "structure/opf__T03_007_offset_wrong.pdf")
    info = cli(program, "info", path)
    diagnostics = [d for d in info.get("diagnostics", []) if d.get("object")]
    assert diagnostics, info.get("diagnostics")
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        target = diagnostics[0]["object"]
        key = "obj:%d:%d" % (target["num"], target["generation"])
        dump = showing(app, key)
        record = panel(dump)
        assert record["mode"] == "object", record
        cards = [row for row in record["rows"] if row["section"] == "Diagnostics"]
        codes = [d["code"] for d in diagnostics if d["object"] == target]
        assert [card["key"] for card in cards] == codes, (cards, codes)
        for card in cards:
            # A retold explanation carries the message's numbers with their
            # thousands separators; an unknown code keeps its message.
            assert card["value"] and card["value"] != card["key"], card
        app.click(a11y_node(dump, "Show bytes")["rect"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 4)
        assert dump["values"]["drawer.open"] is True and dump["values"]["drawer.tab"] == 5, dump["values"]
        assert dump["values"].get("inspector.bytes"), dump["values"]
    finally:
        app.stop()


def test_pin_keeps_the_node_and_compare_mode(program, display, corpus):
    path = corpus_file(corpus, "tagged/verapdf_ua1__7.5-t01-pass-b.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        dump = showing(app, "page:0")
        app.click(a11y_node(dump, "Pin")["rect"])
        app.dump(predicate=lambda d: d["values"].get("inspector.pinned") == "page:0")
        send(app, "select doc")
        dump = app.dump(predicate=lambda d: d["values"].get("selection") == "doc")
        dump = app.settled()
        assert "page:0" in panel(dump)["subtitle"], panel(dump)
        app.click(a11y_node(dump, "Pin")["rect"])
        app.dump(predicate=lambda d: d["values"].get("inspector.pinned") == "")
        dump = app.dump(predicate=lambda d: panel(d)["subtitle"].startswith("doc"))
        # Two nodes: the comparison's header.
        send(app, "select page:0", "compare doc")
        dump = app.dump(predicate=lambda d: panel(d)["mode"] == "compare")
        assert panel(dump)["title"] == "2 selected", panel(dump)
        # Two elements drawn on the same page: the gap between them.
        elements = [i for i in node_ids(cli(program, "tree", path, "--kind", "tags")) if i.startswith("struct:")]
        bounded = [i for i in elements if cli(program, "node", path, i)["groups"]][-2:]
        send(app, "select " + bounded[0], "compare " + bounded[1])
        dump = app.dump(predicate=lambda d: panel(d)["title"] == "2 selected \u00b7 gap")
        titles = [section["title"] for section in panel(dump)["sections"]]
        assert titles[:2] == ["Between A and B", "Alignment"], titles
    finally:
        app.stop()


def test_a_selection_in_a_thousand_pages_takes_one_frame(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-inspector-")
    path = os.path.join(folder, "thousand.pdf")
    many_pages_pdf(path, 1000)
    app = App(program, display, args=[path])
    try:
        installed(app, "thousand.pdf", timeout=60)
        for key in ("page:999", "op:500:1", "page:3"):
            showing(app, key)
            values = app.settled()["values"]
            assert values["inspector.cpu_ms.longest"] < 16, (key, values["inspector.cpu_ms.longest"])
    finally:
        app.stop()


TESTS = [
    test_selected_nodes_show_the_command_lines_facts,
    test_sections_follow_the_tab_until_clicked,
    test_damage_explanations_and_show_bytes,
    test_pin_keeps_the_node_and_compare_mode,
    test_a_selection_in_a_thousand_pages_takes_one_frame,
]

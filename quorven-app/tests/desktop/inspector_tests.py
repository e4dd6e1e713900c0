"""Desktop tests of the inspector panel: the facts of selected nodes against
the command line's, the sections' open state per navigator tab, the damage
explanations with their raw bytes, pinning, and the cost of the first frame
of a selection in a large document. Each test takes the program, the display
and the corpus folder."""

import json
import os
import subprocess
import tempfile

from harness import App
from shell_tests import corpus_file, installed, many_pages_pdf, send

# Sections the panel draws from its own facts instead of the core's group of
# the same name, for objects of the file.
OBJECT_SECTIONS = ("Object", "Stream", "Diagnostics")
# Sections of page content that retell the core's groups of the same name.
OWN_SECTIONS = ("Geometry", "Graphics state", "Text state")
# The trees whose nodes are compared, and at most how many nodes of each,
# spread over the tree: every kind of node is met without selecting all of
# them, which the desktop suite's time does not allow.
TREES = ("tags", "objects", "pages", "resources", "content:0")
PER_TREE = 4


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
        for kind in TREES:
            found = node_ids(cli(program, "tree", path, "--kind", kind))
            ids += spread([i for i in found if not i.startswith("group:") and i not in ids], PER_TREE)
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
                # An operator's own sections stand in for the core's groups
                # rather than beside them.
                titles = [section["title"] for section in record["sections"]]
                for title in OWN_SECTIONS:
                    assert titles.count(title) <= 1, (name, key, titles)
        finally:
            app.stop()


def section_states(dump):
    return dict((s["title"], s["open"]) for s in panel(dump)["sections"])


def click_until(app, rect, predicate):
    """Clicks `rect` and waits for `predicate`."""
    app.click(rect)
    return app.dump(10.0, predicate)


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


def tile_has(app, dump, colour, name):
    """Whether the header's tile holds pixels of the mark's colour."""
    shot = app.screenshot(name)
    x0, y0, x1, y1 = (int(round(v)) for v in dump["widgets"]["inspector.header_tile"])
    return any(max(abs(a - b) for a, b in zip(shot.getpixel((x, y))[:3], colour)) <= 40
               for x in range(x0 + 6, x1 - 6) for y in range(y0 + 6, y1 - 6))


def test_pin_keeps_the_node_and_compare_mode(program, display, corpus):
    path = corpus_file(corpus, "tagged/verapdf_ua1__7.5-t01-pass-b.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        dump = showing(app, "page:0")
        # A page's icon is in the page colour, not the accent.
        dump = app.settled()
        assert tile_has(app, dump, (0x4A, 0xDE, 0x80), "page-tile.png")
        assert not tile_has(app, dump, (0x3D, 0xD6, 0xF5), "page-tile.png")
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
        # The comparison shows a ruler in the accent and no Pin button.
        dump = app.settled()
        assert panel(dump)["icon"] == "ruler", panel(dump)
        assert tile_has(app, dump, (0x3D, 0xD6, 0xF5), "compare-tile.png")
        assert not any(node["name"] == "Pin" for node in dump["a11y"])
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


def right_click(app, rect):
    app.click(rect, button=3)


def crumb_rows(record):
    rows = dict((row["key"], row["value"]) for row in record["rows"] if row["section"] == "breadcrumb")
    return rows.get("crumbs", "").split(" \u203a "), int(rows.get("hidden", "0"))


def test_object_header_preview_and_row_menu(program, display, corpus):
    path = corpus_file(corpus, "structure/qpdf__image-streams-small.pdf")
    objects = cli(program, "tree", path, "--kind", "objects")
    key = next(node["id"] for group in objects for node in group.get("children", [])
               if node.get("detail", "").endswith(" /Image"))
    number, generation = key.split(":")[1:]
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        record = panel(showing(app, key))
        # The object view's facts: the icon by kind, the title, where the
        # object is used and the chain of references from the trailer.
        assert record["mode"] == "object" and record["icon"] == "image", record
        assert record["title"].startswith("Image \u00b7 "), record["title"]
        assert record["subtitle"].startswith(key + " \u00b7 "), record["subtitle"]
        crumbs, _ = crumb_rows(record)
        assert crumbs[0] == "trailer" and crumbs[-1] == "%s %s R" % (number, generation), crumbs
        assert [s["title"] for s in record["sections"]][:2] == ["Preview", "Object"], record["sections"]
        # The compact preview tells the image's scale under its stage.
        app.dump(30, lambda d: d["values"].get("preview.compact_chip", "").endswith(" \u00b7 nearest"))
        # A right-clicked row offers the object's menu, and Copy id copies.
        dump = app.settled()
        row = next(n for n in dump["a11y"] if n["name"].startswith("Number: "))
        right_click(app, row["rect"])
        dump = app.dump(predicate=lambda d: any(n["role"] == 17 and n["name"] == "Copy id" for n in d["a11y"]))
        app.click(a11y_node(dump, "Copy id", role=17)["rect"])
        app.dump(predicate=lambda d: d["values"].get("clipboard.copied") == key)
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=app.env, capture_output=True,
                                text=True, timeout=10).stdout
        assert copied == key, copied
    finally:
        app.stop()


def deepest(nodes, prefix, depth=0):
    """The id of the deepest node whose id starts with `prefix`, and its
    depth."""
    best = (None, -1)
    for each in nodes:
        if each["id"].startswith(prefix):
            best = max(best, (each["id"], depth), key=lambda pair: pair[1])
        best = max(best, deepest(each.get("children", []), prefix, depth + 1), key=lambda pair: pair[1])
    return best


def test_breadcrumb_and_font_section_in_a_narrow_panel(program, display, corpus):
    path = corpus_file(corpus, "tagged/verapdf_ua1__7.5-t01-pass-b.pdf")
    key, _ = deepest(cli(program, "tree", path, "--kind", "tags"), "struct:")
    font = next((i for i in node_ids(cli(program, "tree", path, "--kind", "resources"))
                 if i.startswith("res:") and ":Font:" in i), None)
    assert font, path
    app = App(program, display, args=[path])
    try:
        dump = installed(app, os.path.basename(path))
        # The splitter's far right leaves the panel at its narrowest.
        splitter = dump["widgets"]["inspector-splitter"]
        x, y = (splitter[0] + splitter[2]) / 2, (splitter[1] + splitter[3]) / 2
        app.drag((x, y), (x + 200, y))
        app.dump(predicate=lambda d: d["widgets"]["inspector"][2] - d["widgets"]["inspector"][0] == 280)
        dump = showing(app, key)
        crumbs, hidden = crumb_rows(panel(dump))
        assert hidden > 0, crumbs
        # "···" names the crumbs it hides, in path order.
        more = a11y_node(dump, "\u00b7\u00b7\u00b7", role=3)
        app.move((more["rect"][0] + more["rect"][2]) / 2, (more["rect"][1] + more["rect"][3]) / 2)
        app.dump(predicate=lambda d: d["values"].get("inspector.crumb_tooltip") == " \u203a ".join(crumbs[1:hidden + 1]))

        # "Font" starts closed on the Tags tab and open on the Content tab,
        # until a click sets it for every tab.
        def font_open(d):
            return section_states(d).get("Font")
        dump = showing(app, font)
        assert dump["values"]["navigator.tab"] == 0 and font_open(dump) is False, section_states(dump)
        app.click(a11y_node(dump, "Content", role=11)["rect"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 1 and font_open(d) is True)
        dump = app.settled()
        dump = click_until(app, a11y_node(dump, "Font")["rect"], lambda d: font_open(d) is False)
        app.click(a11y_node(dump, "Tags", role=11)["rect"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 0)
        app.click(a11y_node(dump, "Content", role=11)["rect"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 1)
        assert font_open(app.settled()) is False, section_states(dump)
    finally:
        app.stop()


TESTS = [
    test_selected_nodes_show_the_command_lines_facts,
    test_sections_follow_the_tab_until_clicked,
    test_damage_explanations_and_show_bytes,
    test_pin_keeps_the_node_and_compare_mode,
    test_a_selection_in_a_thousand_pages_takes_one_frame,
    test_object_header_preview_and_row_menu,
    test_breadcrumb_and_font_section_in_a_narrow_panel,
]

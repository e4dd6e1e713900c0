"""Desktop tests of the navigator: the tree tabs against `quorven-cli tree`,
the virtual tree of a large structure tree, the Pages tab, and validation
with the real veraPDF. Each test takes the program, the display and the
corpus folder."""

import json
import os
import shutil
import subprocess
import tempfile
import time

from harness import App, Skip
from shell_tests import corpus_file, installed, send

TAGS, CONTENT, PAGES, OBJECTS, REVISIONS, VALIDATION = 0, 1, 3, 4, 5, 6
RAIL = {TAGS: "Tags", CONTENT: "Content", PAGES: "Pages", OBJECTS: "Objects", REVISIONS: "Revisions",
        VALIDATION: "Validation"}
ARROW = " \u2192 "
TREE_ITEM, MENU = 7, 16


def cli(program):
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))), "quorven-cli", "quorven-cli")


def cli_json(program, *args, timeout=120):
    result = subprocess.run([cli(program), *args], capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def preorder(nodes):
    """The rows the navigator lists for the fully expanded tree: id, the
    label as the row shows it (an element by its own role) and the badge
    codes."""
    rows = []
    stack = list(reversed(nodes))
    while stack:
        node = stack.pop()
        label = node["label"]
        if node["id"].startswith("struct:"):
            label = label.split(ARROW)[0]
        elif node["id"].startswith("op:") and label in ("BDC", "BMC"):
            # A sequence's opener reads with its tag, its first operand,
            # which leads the operands at the end of the detail.
            operands = (node.get("detail") or "").rsplit(" \u00b7 ", 1)[-1]
            label = "%s %s" % (operands.split(" ")[0] if operands else "", label)
        rows.append("\t".join([node["id"], label] + [badge["code"] for badge in node.get("badges", [])]))
        stack.extend(reversed(node.get("children", [])))
    return rows


def dump_rows(dump):
    text = dump["values"].get("navigator.tree", "")
    return [line for line in text.split("\n") if line]


def choose_tab(app, tab):
    dump = app.dump(predicate=lambda d: "rail:" + RAIL[tab] in d["widgets"])
    app.click(dump["widgets"]["rail:" + RAIL[tab]])
    return app.dump(predicate=lambda d: d["values"].get("navigator.tab") == tab)


def expand_all(app):
    dump = app.dump()
    # The header's two buttons sit at its right end: Expand all, Collapse all.
    search = dump["widgets"]["navigator-search"]
    app.move(search[2] - 44, search[1] - 20)
    app.click_here()


def type_search(app, text):
    dump = app.dump()
    app.click(dump["widgets"]["navigator-search"])
    app.key("ctrl+a", "BackSpace")
    if text:
        app.type(text)


def test_tree_tabs_match_the_command_line(program, display, corpus):
    files = ["structure/itext__multipleRevisionsWithXrefStream.pdf", "tagged/verapdf_ua1__7.1-t03-pass-a.pdf",
             "tagged/verapdf_ua1__7.1-t05-pass-b.pdf"]
    app = App(program, display)
    try:
        app.settled()
        for index, name in enumerate(files):
            path = corpus_file(corpus, name)
            if index:
                # Later files replace the first in the same window.
                app.stop()
                app = App(program, display)
                app.settled()
            send(app, "open " + path)
            installed(app, os.path.basename(path))
            for tab, kind in ((TAGS, "tags"), (CONTENT, "content:0")):
                choose_tab(app, tab)
                expected = preorder(cli_json(program, "tree", "--kind", kind, path))
                expand_all(app)
                dump = app.dump(predicate=lambda d: d["values"].get("navigator.listed") == len(expected))
                assert dump_rows(dump) == expected, (name, kind, dump_rows(dump)[:5], expected[:5])
            choose_tab(app, REVISIONS)
            count = cli_json(program, "info", path)["revision_count"]
            dump = app.dump(predicate=lambda d: d["values"].get("navigator.listed") == count)
            assert dump["values"]["navigator.summary"] == "%d revisions" % count, dump["values"]["navigator.summary"]

        # On the sample's Tags tab "figure" lists the figures with their
        # ancestors and descendants; clearing it brings back the expansion.
        app.stop()
        app = App(program, display)
        dump = app.settled()
        app.click(dump["widgets"]["welcome-sample"])
        app.dump(timeout=60, predicate=lambda d: d["values"].get("screen") == "document")
        choose_tab(app, TAGS)
        expand_all(app)
        everything = app.dump(predicate=lambda d: d["values"].get("navigator.listed", 0) > 2
                              and d["values"]["navigator.listed"] == d["values"]["navigator.rows"])
        full = everything["values"]["navigator.listed"]
        figures = [row for row in dump_rows(everything) if "figure" in row.split("\t")[1].lower()]
        assert figures, dump_rows(everything)
        type_search(app, "figure")
        dump = app.dump(predicate=lambda d: 0 < d["values"].get("navigator.listed", 0) < full)
        listed = dump_rows(dump)
        for row in figures:
            assert row in listed, (row, listed)
        type_search(app, "")
        app.dump(predicate=lambda d: d["values"].get("navigator.listed") == full)

        # ArrowDown with nothing selected selects the first row.
        app.key("Escape")
        app.dump(predicate=lambda d: d["values"]["selection"] == "")
        first = dump_rows(app.dump())[0].split("\t")[0]
        search = app.dump()["widgets"]["navigator-search"]
        app.move((search[0] + search[2]) / 2, search[3] + 60)
        app.key("Down")
        app.dump(predicate=lambda d: d["values"]["selection"] == first)

        # Tab from the search field reaches the tree, whose arrows then move
        # the selection.
        second = dump_rows(app.dump())[1].split("\t")[0]
        app.click(app.dump()["widgets"]["navigator-search"])
        app.key("Tab")
        app.key("Down")
        app.dump(predicate=lambda d: d["values"]["selection"] == second)
        # The same keys at once, as a screen reader sends them: the tree
        # takes Down in the frame right after the one that gave it the focus.
        third = dump_rows(app.dump())[2].split("\t")[0]
        app.click(app.dump()["widgets"]["navigator-search"])
        app.keys_at_once("Tab", "Down")
        app.dump(predicate=lambda d: d["values"]["selection"] == third)

        # A right click on a row opens the object menu of its target.
        dump = app.dump()
        row = [node for node in dump["a11y"] if node["role"] == TREE_ITEM and node["selected"]][0]
        app.click(row["rect"], button=3)
        app.dump(predicate=lambda d: any(node["role"] == MENU and node["name"] == "Object menu" for node in d["a11y"]))
        app.key("Escape")
    finally:
        app.stop()


def write_large_tree(path, elements):
    """A one-page tagged file whose structure tree holds `elements` elements
    under one Document element, every tenth a Figure."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 4 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        4: b"<< /Type /StructTreeRoot /K 5 0 R >>",
    }
    first = 6
    kids = b" ".join(b"%d 0 R" % number for number in range(first, first + elements - 1))
    objects[5] = b"<< /Type /StructElem /S /Document /P 4 0 R /K [" + kids + b"] >>"
    for number in range(first, first + elements - 1):
        role = b"Figure" if number % 10 == 0 else b"P"
        objects[number] = b"<< /Type /StructElem /S /" + role + b" /P 5 0 R >>"
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as handle:
        handle.write(out)


def test_a_large_tree_stays_virtual(program, display, corpus):
    del corpus
    folder = tempfile.mkdtemp(prefix="quorven-large-tree-")
    path = os.path.join(folder, "large-tree.pdf")
    write_large_tree(path, 100000)
    app = App(program, display, args=[path])
    try:
        installed(app, "large-tree.pdf", timeout=120)
        choose_tab(app, TAGS)
        expand_all(app)
        app.dump(predicate=lambda d: d["values"].get("navigator.listed", 0) >= 100000, timeout=30)
        # Only the rows in view and the path to the selection reach
        # accessibility.
        dump = app.dump()
        assert dump["values"]["navigator.a11y_rows"] < 60, dump["values"]["navigator.a11y_rows"]
        # Scrolling far down.
        search = dump["widgets"]["navigator-search"]
        app.move((search[0] + search[2]) / 2, search[3] + 200)
        app.scroll(5, repeat=60, delay=5)
        app.dump(predicate=lambda d: d["values"].get("navigator.scroll", 0) > 1000)
        # A filter over all rows, then picking a deep row and clearing the
        # filter: the tree follows the selection to the middle of the list.
        type_search(app, "90 0 r")
        dump = app.dump(predicate=lambda d: 0 < d["values"].get("navigator.listed", 0) < 100000)
        search = dump["widgets"]["navigator-search"]
        app.move((search[0] + search[2]) / 2, search[3] + 6 + 28 * 4 + 14)
        app.click_here()
        dump = app.dump(predicate=lambda d: d["values"]["selection"].startswith("struct:"))
        selected = dump["values"]["selection"]
        type_search(app, "")
        dump = app.dump(predicate=lambda d: d["values"].get("navigator.listed", 0) >= 100000)
        dump = app.settled()
        assert dump["values"]["selection"] == selected
        assert dump["values"]["navigator.a11y_rows"] < 60, dump["values"]["navigator.a11y_rows"]
        longest = dump["values"]["navigator.tree_cpu_ms.longest"]
        print("    100,000 elements: the tree's longest frame %.1f ms of processor time (the frame's own work at"
              " most %.1f ms, building included)" % (longest, dump["values"]["update_cpu_ms.longest"]))
        assert longest < 16, longest
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_pages_tab_thumbnails_boxes_and_coverage(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, "pdfjs__tracemonkey.pdf")
        choose_tab(app, PAGES)
        dump = app.dump(predicate=lambda d: d["values"].get("pages.thumbnails_painted", 0) >= 2, timeout=30)
        assert dump["values"]["navigator.summary"].startswith("14 pages"), dump["values"]["navigator.summary"]
        frame = dump["widgets"]["page-thumb:0"]
        shot = app.screenshot()
        pixels = {shot.getpixel((x, y))[:3] for x in range(int(frame[0]) + 2, int(frame[2]) - 2)
                  for y in range(int(frame[1]) + 2, int(frame[3]) - 2)}
        assert pixels - {(0x20, 0x25, 0x2C), (255, 255, 255)}, "only placeholder or white pixels"

        # The display size reads as the inspector writes it, the paper's name
        # kept on one line.
        assert dump["values"]["transform:Display size"] == "612 \u00d7 792 pt \u00b7 US\u00a0Letter", \
            dump["values"]["transform:Display size"]
        # A right click on a thumbnail opens the page's object menu and
        # leaves the current page.
        app.click(dump["widgets"]["page-thumb:1"], button=3)
        app.dump(predicate=lambda d: any(n["role"] == MENU and n["name"] == "Object menu" for n in d["a11y"]))
        assert app.dump()["values"]["page"] == 0
        app.key("Escape")
        dump = app.dump(predicate=lambda d: not any(n["name"] == "Object menu" for n in d["a11y"]))

        # The MediaBox eye hides its outline and then reads Show.
        assert dump["values"]["box-eye:MediaBox"] == "Hide MediaBox", dump["values"]["box-eye:MediaBox"]
        app.click(dump["widgets"]["box-eye:MediaBox"])
        app.dump(predicate=lambda d: d["values"]["box-eye:MediaBox"] == "Show MediaBox")
        app.click(app.dump()["widgets"]["box-eye:MediaBox"])
        app.dump(predicate=lambda d: d["values"]["box-eye:MediaBox"] == "Hide MediaBox")

        # Inches: the Letter MediaBox reads 0, 0, 8.5 and 11.
        inches = [node for node in app.dump()["a11y"] if node["name"] == "in" and node["role"] == 20][0]
        app.click(inches["rect"])
        app.dump(predicate=lambda d: d["values"]["box-values:MediaBox"] == "[0 0 8.5 11]")

        # Typing a page number jumps to it once.
        type_search(app, "3")
        app.dump(predicate=lambda d: d["values"]["page"] == 2)

        # The coverage bar's proportions are those of its counts.
        choose_tab(app, CONTENT)
        dump = app.dump(predicate=lambda d: d["values"].get("coverage.legend", ""))
        counts = dict(item.rsplit(" ", 1) for item in dump["values"]["coverage.legend"].split(", "))
        shares = dict(item.split("=") for item in dump["values"]["coverage.bar"].split(" "))
        total = sum(int(value) for value in counts.values())
        for kind, count in counts.items():
            expected = int(count) / total if total else 0.0
            assert abs(float(shares[kind]) - expected) < 1e-3, (kind, shares, counts)
    finally:
        app.stop()


def verapdf_folder():
    home = os.environ.get("QUORVEN_DATA_DIR") or os.path.join(
        os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share"), "quorven")
    folder = os.path.join(home, "verapdf")
    return folder if os.path.isdir(folder) else None


def verapdf_processes(path):
    """The Java processes whose command line names `path`: veraPDF reading
    it."""
    result = subprocess.run(["pgrep", "-f", "java.*" + path], capture_output=True, text=True)
    return [line for line in result.stdout.split("\n") if line]


def wait_for_no_verapdf(path, timeout=10.0):
    deadline = time.monotonic() + timeout
    while verapdf_processes(path) and time.monotonic() < deadline:
        time.sleep(0.2)
    return verapdf_processes(path)


def test_validation_with_the_real_verapdf(program, display, corpus):
    installation = verapdf_folder()
    if installation is None or shutil.which("java") is None:
        raise Skip("no veraPDF in the data directory or no Java: run scripts/setup-verapdf.sh")
    # A copy under a name of its own, so that the veraPDF processes reading
    # it are known by their command lines.
    folder = tempfile.mkdtemp(prefix="quorven-validate-")
    path = os.path.join(folder, "validate-%d.pdf" % os.getpid())
    shutil.copyfile(corpus_file(corpus, "tagged/verapdf_ua1__7.1-t03-fail-a.pdf"), path)
    expected = cli_json(program, "validate", path, timeout=300)
    app = App(program, display, args=[path])
    try:
        os.symlink(installation, os.path.join(app.dir, "verapdf"))
        installed(app, os.path.basename(path))
        choose_tab(app, VALIDATION)
        dump = app.dump(predicate=lambda d: d["values"].get("validation.panel") in ("found", "install", "java-missing"),
                        timeout=180)
        assert dump["values"]["validation.panel"] == "found", dump["values"].get("validation.message")
        app.click(dump["widgets"]["validation-button:Validate"])
        dump = app.dump(predicate=lambda d: d["values"].get("validation.tiles", ""), timeout=300)
        values = dump["values"]
        tiles = values["validation.tiles"].split(", ")
        assert tiles[0] == "%d failed" % expected["checks_failed"], (tiles, expected["checks_failed"])
        assert tiles[2] == "%d passed" % expected["checks_passed"], (tiles, expected["checks_passed"])
        report = values["validation.report"].split("\t")
        assert report == [expected["profile"], str(expected["compliant"]).lower(), str(len(expected["findings"]))], \
            (report, expected["profile"])
        assert values["status"] == "Validated against PDF/UA-1: not compliant", values["status"]

        # A finding row selects its location and moves the canvas there.
        rows = [name for name in dump["widgets"] if name.startswith("finding-row:")]
        assert rows, dump["values"]["validation.findings"]
        index = int(rows[0].split(":")[1])
        target = expected["findings"][index]["target"]
        app.click(dump["widgets"][rows[0]])
        app.dump(predicate=lambda d: d["values"]["selection"] == (target or "val:%d" % index))

        # Cancel during a run keeps the earlier report and leaves no Java.
        dump = app.dump()
        profile = dump["widgets"]["profile-selector"]
        app.click(profile)
        dump = app.dump(predicate=lambda d: "profile:PDF/UA-2" in d["widgets"])
        app.click(dump["widgets"]["profile:PDF/UA-2"])
        dump = app.dump(predicate=lambda d: "validation-button:Cancel" in d["widgets"])
        app.click(dump["widgets"]["validation-button:Cancel"])
        dump = app.dump(predicate=lambda d: d["values"]["status"] == "Validation cancelled", timeout=60)
        assert dump["values"]["validation.report"] == values["validation.report"]
        assert not wait_for_no_verapdf(path)

        # Closing the window during a run leaves no Java behind either.
        dump = app.dump()
        app.click(dump["widgets"]["profile-selector"])
        dump = app.dump(predicate=lambda d: "profile:WCAG 2.2 (machine)" in d["widgets"])
        app.click(dump["widgets"]["profile:WCAG 2.2 (machine)"])
        app.dump(predicate=lambda d: "validation-button:Cancel" in d["widgets"])
        deadline = time.monotonic() + 10
        while not verapdf_processes(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert verapdf_processes(path), "veraPDF did not start"
        send(app, "command file.close-window")
        app.process.wait(20)
        assert not wait_for_no_verapdf(path, timeout=2.0)
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_verapdf_panels_without_java(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    # A PATH with the test's tools and no Java.
    empty = tempfile.mkdtemp(prefix="quorven-no-java-")
    for tool in ("xdotool", "xprop"):
        os.symlink(shutil.which(tool), os.path.join(empty, tool))
    app = App(program, display, args=[path], extra_env={"PATH": empty, "JAVA_HOME": empty})
    try:
        installed(app, "pdfjs__tracemonkey.pdf")
        choose_tab(app, VALIDATION)
        dump = app.dump(predicate=lambda d: d["values"].get("validation.panel") == "java-missing", timeout=30)
        assert dump["values"]["validation.profile"] == "PDF/UA-1 \u00b7 ISO 14289-1", dump["values"]
        assert "validation-button:Re-check" in dump["widgets"]
    finally:
        app.stop()
        shutil.rmtree(empty, ignore_errors=True)


TESTS = [
    test_tree_tabs_match_the_command_line,
    test_a_large_tree_stays_virtual,
    test_pages_tab_thumbnails_boxes_and_coverage,
    test_validation_with_the_real_verapdf,
    test_verapdf_panels_without_java,
]

"""Desktop tests of the drawer: its tab strip, height and closing, the
keys that open its tabs, the Operators list that follows the pointer, and
the virtual lists of a page with ten thousand operators and of a report with
ten thousand findings. Each test takes the program, the display and the
corpus folder."""

import os
import shutil
import stat
import tempfile

from harness import App
from navigator_tests import VALIDATION, choose_tab
from shell_tests import corpus_file, installed

TAGGED = "tagged/pdfium__tagged_mcr_multipage.pdf"
STRIP = ["Hit stack", "Diagnostics", "Validation", "Operators", "Speech"]
# A rule the catalogue has no title for, so that its description is its
# title, as in a tagged LaTeX manual's report.
LONG_RULE = ("All mathematical expressions shall be enclosed within a Formula tag as detailed in ISO 32000-1:2008, "
             "14.8.4.5 and shall have Alt or ActualText attributes")


def height(rect):
    return rect[3] - rect[1]


def nodes(dump, role=None, name=None):
    return [n for n in dump["a11y"] if (role is None or n["role"] == role) and (name is None or n["name"] == name)]


def centre(node):
    x0, y0, x1, y1 = node["rect"]
    return ((x0 + x1) / 2, (y0 + y1) / 2)


def drag(app, start, dy):
    app.drag(start, (start[0], start[1] + dy))


def click_until(app, rect, until, timeout=10.0):
    """Clicks and waits for the dump that `until` accepts."""
    app.click(rect)
    return app.dump(timeout, until)


def test_drawer_strip_height_and_closing(program, display, corpus):
    path = corpus_file(corpus, TAGGED)
    app = App(program, display, args=[path])
    try:
        dump = installed(app, os.path.basename(path))
        dump = app.dump(predicate=lambda d: "drawer" in d["widgets"])
        assert dump["values"]["drawer.open"] is False
        assert height(dump["widgets"]["drawer"]) == 34, dump["widgets"]["drawer"]
        # The strip is a tab list of the page list's tabs, Hit stack chosen.
        strips = nodes(dump, role=10, name="Drawer tabs")
        assert len(strips) == 1, strips
        tabs = [n for n in nodes(dump, role=11) if n["parent"] == strips[0]["id"]]
        assert [t["name"] for t in tabs] == STRIP, tabs
        assert [t["selected"] for t in tabs] == [True, False, False, False, False]

        dump = click_until(app, dump["widgets"]["drawer-tab:Diagnostics"],
                           lambda d: d["values"]["drawer.tab"] == 1 and height(d["widgets"]["drawer"]) == 196)
        # The handle: up makes the drawer taller; far down stops at 96.
        handle = dump["widgets"]["drawer-handle"]
        drag(app, ((handle[0] + handle[2]) / 2, (handle[1] + handle[3]) / 2), -100)
        dump = app.dump(predicate=lambda d: height(d["widgets"]["drawer"]) == 296)
        handle = dump["widgets"]["drawer-handle"]
        drag(app, ((handle[0] + handle[2]) / 2, (handle[1] + handle[3]) / 2), 400)
        dump = app.dump(predicate=lambda d: height(d["widgets"]["drawer"]) == 96)
        assert nodes(dump, role=19, name="Resize drawer"), "no resize handle node"
        # A click on the active tab closes the drawer; the next one opens it
        # again at the height it had.
        dump = click_until(app, dump["widgets"]["drawer-tab:Diagnostics"],
                           lambda d: d["values"]["drawer.open"] is False and height(d["widgets"]["drawer"]) == 34)
        dump = click_until(app, dump["widgets"]["drawer-tab:Diagnostics"],
                           lambda d: d["values"]["drawer.open"] is True and height(d["widgets"]["drawer"]) != 34)
        assert height(dump["widgets"]["drawer"]) == 96, dump["widgets"]["drawer"]

        # Ctrl+4 opens the fourth tab, Operators; hovering a row hands its
        # operator to the canvas.
        app.key("ctrl+4")
        dump = app.dump(predicate=lambda d: d["values"]["drawer.tab"] == 3
                        and nodes(d, role=8, name="Operators"))
        lists = nodes(dump, role=8, name="Operators")
        rows = [n for n in nodes(dump, role=9) if n["parent"] == lists[0]["id"]]
        assert rows, "no operator rows"
        x, y = centre(rows[0])
        app.move(x, y)
        dump = app.dump(predicate=lambda d: d["values"].get("drawer.row_hover", "").startswith("op:"))
        assert dump["values"]["drawer.row_hover"] == "op:%d:0" % dump["values"]["page"], dump["values"]
        # Up and down again, the move onto the handle, the press, the moves
        # and the release reaching a busy program together: the drawer
        # follows the handle from where it was pressed to where it was let go.
        handle = dump["widgets"]["drawer-handle"]
        start = ((handle[0] + handle[2]) / 2, (handle[1] + handle[3]) / 2)
        app.drag_at_once(start, (start[0], start[1] - 100))
        dump = app.dump(predicate=lambda d: height(d["widgets"]["drawer"]) == 196)
        # Tab enters the list of operators at its first row and then leaves
        # it, rather than stepping through every operator.
        rows = {n["id"] for n in nodes(dump, role=9) if n["parent"] == lists[0]["id"]}
        stops = []
        for _ in range(80):
            app.key("Tab")
            focused = [n["id"] for n in app.settled()["a11y"] if n["focused"]]
            if stops and not (focused and focused[0] in rows):
                break
            stops.extend(stop for stop in focused[:1] if stop in rows)
            if stops:
                # The arrow keys reach the rows Tab passes by.
                app.key("Down")
                below = [n["id"] for n in app.settled()["a11y"] if n["focused"]]
                assert below and below[0] in rows and below[0] != stops[0], below
        assert len(rows) > 2 and len(stops) == 1, (len(rows), stops)
        handle = dump["widgets"]["drawer-handle"]
        start = ((handle[0] + handle[2]) / 2, (handle[1] + handle[3]) / 2)
        # (Within the window: a press sent to the window holds no grab on the
        # pointer, which leaves the window's events when it leaves it.)
        app.drag_at_once(start, (start[0], start[1] + 150))
        dump = app.dump(predicate=lambda d: height(d["widgets"]["drawer"]) == 96)
    finally:
        app.stop()


def ten_thousand_operators(path):
    content = "".join("%d 0 1 1 re f\n" % (index % 190) for index in range(5000)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as handle:
        handle.write(out)


def scroll_down(app, body, clicks):
    app.move((body[0] + body[2]) / 2, (body[1] + body[3]) / 2 + 20)
    app.scroll(5, repeat=clicks, delay=5)


def test_ten_thousand_operators_scroll_within_a_frame(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-ops-")
    path = os.path.join(folder, "ten-thousand.pdf")
    ten_thousand_operators(path)
    app = App(program, display, args=[path])
    try:
        installed(app, "ten-thousand.pdf")
        app.key("ctrl+4")
        dump = app.dump(predicate=lambda d: d["values"].get("drawer.operators.rows") == 10000)
        scroll_down(app, dump["widgets"]["drawer-body"], 40)
        dump = app.dump(predicate=lambda d: d["values"]["drawer.operators.first_row"] >= 60)
        dump = app.settled()
        rows = [n for n in dump["a11y"] if n["role"] == 9]
        assert len(rows) < 30, len(rows)
        longest = dump["values"]["drawer.body_cpu_ms.longest"]
        print("    10,000 operators: the Operators tab's longest frame took %.2f ms of processor time" % longest)
        assert longest < 16, longest
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def write_script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)


def fake_verapdf(folder, findings):
    """A Java and a veraPDF of shell scripts in `folder`: veraPDF answers its
    version probe and prints a report of `findings` failed checks of two
    rules on the first page. Returns the data folder and JAVA_HOME."""
    java_home = os.path.join(folder, "java")
    write_script(os.path.join(java_home, "bin", "java"),
                 "printf 'Property settings:\\n    java.home = %%s\\n    java.version = 17.0.2\\n' '%s' >&2\n"
                 % java_home)
    checks = "".join('<check status="failed"><context>root/document[0]/pages[0]</context></check>\n'
                     for _ in range(findings // 2))
    rules = "".join('<rule specification="ISO 14289-1:2014" clause="%s" testNumber="%d" status="failed">'
                    "<description>%s</description>%s</rule>\n" % (clause, number, text, checks)
                    for clause, number, text in (("7.1", 3, "Content shall be marked"),
                                                 ("7.7", 1, LONG_RULE)))
    report = os.path.join(folder, "report.xml")
    with open(report, "w") as handle:
        handle.write('<?xml version="1.0" encoding="utf-8"?>\n<report><buildInformation>'
                     '<releaseDetails id="core" version="1.30.3"></releaseDetails></buildInformation><jobs><job>'
                     '<validationReport jobEndStatus="normal" profileName="PDF/UA-1 validation profile" '
                     'isCompliant="false"><details passedRules="0" failedRules="2" passedChecks="0" '
                     'failedChecks="%d">\n%s</details></validationReport></job></jobs></report>\n' % (findings, rules))
    data = os.path.join(folder, "data")
    write_script(os.path.join(data, "verapdf", "1.30.3", "verapdf"),
                 "if [ \"$1\" = --version ]; then echo 'veraPDF 1.30.3'; exit 0; fi\ncat '%s'\nexit 1\n" % report)
    return data, java_home


def test_ten_thousand_findings_scroll_within_a_frame(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-findings-")
    data, java_home = fake_verapdf(folder, 10000)
    path = corpus_file(corpus, TAGGED)
    app = App(program, display, args=[path], extra_env={"QUORVEN_DATA_DIR": data, "JAVA_HOME": java_home})
    try:
        installed(app, os.path.basename(path))
        # The finished run opens the drawer on its findings.
        app.key("shift+ctrl+v")
        dump = app.dump(30, lambda d: d["values"].get("drawer.findings.rows") == 10000
                        and d["values"]["drawer.tab"] == 2 and d["values"]["drawer.open"] is True)
        scroll_down(app, dump["widgets"]["drawer-body"], 40)
        dump = app.dump(predicate=lambda d: d["values"]["drawer.findings.first_row"] >= 60)
        dump = app.settled()
        lists = nodes(dump, role=8, name="Validation findings")
        rows = [n for n in nodes(dump, role=9) if lists and n["parent"] == lists[0]["id"]]
        assert 3 < len(rows) < 30, len(rows)
        # Rows 60 and on are still the first rule's 5,000, listed by rule.
        assert all(n["name"].startswith("7.1-3 ") for n in rows), [n["name"] for n in rows][:3]
        longest = dump["values"]["drawer.body_cpu_ms.longest"]
        print("    10,000 findings: the Validation tab's longest frame took %.2f ms of processor time" % longest)
        assert longest < 16, longest

        # In the navigator's findings list a long rule title takes two lines
        # and ends with an ellipsis, clear of the count.
        choose_tab(app, VALIDATION)
        dump = app.dump(predicate=lambda d: len([k for k in d["values"] if k.startswith("finding-group-title:")]) == 2)
        titles = {k.split(":", 1)[1]: v for k, v in dump["values"].items() if k.startswith("finding-group-title:")}
        long_key = [key for key, title in titles.items() if title.startswith("All mathematical")]
        assert long_key, titles
        lines = titles[long_key[0]].split("\n")
        assert len(lines) == 2 and lines[1].endswith("\u2026"), lines
        text = dump["widgets"]["finding-group-title:" + long_key[0]]
        count = dump["widgets"]["finding-group-count:" + long_key[0]]
        assert text[2] <= count[0], (text, count)
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


TESTS = [
    test_drawer_strip_height_and_closing,
    test_ten_thousand_operators_scroll_within_a_frame,
    test_ten_thousand_findings_scroll_within_a_frame,
]

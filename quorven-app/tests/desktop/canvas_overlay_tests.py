"""Desktop tests of the canvas's pointer and overlays: clicks that pick,
cycle and compare against `quorven-cli hit`, the measuring tool and its
readout, the tag overlay against `quorven-cli tag-boxes` and
`reading-order`, and the page boxes. Each test takes the program, the
display and the corpus folder."""

import json
import os
import re
import subprocess
import tempfile

from harness import close
from shell_tests import App, cli_program, corpus_file, installed, send

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "quorven-core", "data", "struct-rich.pdf")
# The accessibility role of a menu entry (platform/a11y.h).
MENU_ITEM = 17
TAGGED = ["tagged/verapdf_ua1__7.5-t01-pass-b.pdf", "tagged/verapdf_ua1__7.3-t01-pass-a.pdf",
          "tagged/verapdf_ua2__8.2.5.26-t01-pass-a.pdf"]
CLASS_COLOURS = {"heading": (0xB4, 0x8C, 0xFF), "p": (0x5A, 0xA9, 0xFF), "figure": (0xFF, 0x8A, 0x4C),
                 "caption": (0xF4, 0x72, 0xB6), "table": (0x2D, 0xD4, 0xBF), "list": (0xA3, 0xE6, 0x35),
                 "link": (0xFA, 0xCC, 0x15), "inline": (0x94, 0xA3, 0xB8), "artifact": (0x8A, 0x93, 0xA3),
                 "other": (0x6B, 0x73, 0x80)}


def cli(program, *args):
    out = subprocess.run([cli_program(program), *args], check=True, capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout)


def page_map(dump, page=0):
    """The canvas's page-to-screen map of `page` from the dump."""
    ox, oy, ax, ay, bx, by = (float(v) for v in dump["values"]["canvas.page%d.map" % page].split())
    return lambda x, y: (ox + ax * x + bx * y, oy + ay * x + by * y)


def page_point(dump, screen, page=0):
    """The page-space point under a whole screen pixel, as the canvas maps it back."""
    ox, oy, ax, ay, bx, by = (float(v) for v in dump["values"]["canvas.page%d.map" % page].split())
    det = ax * by - bx * ay
    dx, dy = screen[0] - ox, screen[1] - oy
    return ((by * dx - bx * dy) / det, (ax * dy - ay * dx) / det)


def pixel(point):
    return (round(point[0]), round(point[1]))


def shown(app, path):
    installed(app, os.path.basename(path))
    return app.dump(30, lambda d: "canvas.page0.map" in d["values"] and d["values"].get("canvas.pending") == 0)


def click_at(app, point, modifiers=()):
    """A click at a screen point, with modifiers held around it."""
    app.move(*point)
    app.click_here(modifiers=modifiers)


def value(name, expected):
    return lambda d: d["values"].get(name) == expected


def test_clicks_pick_cycle_and_compare(program, display, corpus):
    app = App(program, display, args=[SAMPLE])
    try:
        dump = shown(app, SAMPLE)
        to_screen = page_map(dump)
        paragraph = pixel(to_screen(100, 320))
        at = ["%.6f" % v for v in page_point(dump, paragraph)]
        # A plain click: the hit stack of the command line, its first entry
        # selected, the drawer open on the hit stack.
        hits = cli(program, "hit", SAMPLE, "0", *at)
        click_at(app, paragraph)
        dump = app.dump(predicate=value("canvas.pick_list", ",".join(hits)))
        assert dump["values"]["selection"] == hits[0], dump["values"]["selection"]
        assert dump["values"]["drawer.open"] is True and dump["values"]["drawer.tab"] == 0, dump["values"]
        # The canvas tells assistive technology what is selected, and the
        # click puts the accessibility focus on it.
        assert dump["values"]["canvas.description"].endswith(", page 1"), dump["values"]["canvas.description"]
        described = dump["values"]["canvas.description"]
        dump = app.dump(predicate=lambda d: any(n["name"] == "Page 1 canvas" and n["value"] == described
                                                for n in d["a11y"]))
        canvas = [n for n in dump["a11y"] if n["name"] == "Page 1 canvas"]
        assert canvas[0]["focused"], canvas
        # Alt-clicks (Ctrl+Alt, which window managers leave alone) walk the
        # stack of the page boxes layer and start again at the top.
        app.key("5")
        app.dump(predicate=value("pick_mode", 4))
        # The drawer the click opened keeps the zoom and the page where they
        # were: the paragraph is where it was.
        paragraph = pixel(page_map(app.settled())(100, 320))
        # Away from the last click, so that the first Alt-click picks afresh.
        spot = (paragraph[0] + 4, paragraph[1])
        boxes = cli(program, "hit", "--layer", "boxes", SAMPLE, "0", *["%.6f" % v for v in page_point(dump, spot)])
        assert len(boxes) == 3, boxes
        for expected in boxes + boxes[:1]:
            click_at(app, spot, ("ctrl", "alt"))
            app.dump(predicate=value("selection", expected))
        assert app.dump()["values"]["canvas.pick_list"] == ",".join(boxes)
        # "." does what an Alt-click at the same spot does.
        app.key("period")
        app.dump(predicate=value("selection", boxes[1]))
        # Shift-click compares with what lies under the figure.
        app.key("2")
        app.dump(predicate=value("pick_mode", 1))
        figure_pixel = pixel(to_screen(100, 230))
        figure = cli(program, "hit", "--layer", "tags", SAMPLE, "0", *["%.6f" % v for v in page_point(dump, figure_pixel)])
        click_at(app, figure_pixel, ("shift",))
        app.dump(predicate=value("compare", figure[0]))
        # With the tag boxes shown a plain click selects the box's element.
        app.key("shift+t")
        click_at(app, paragraph)
        dump = app.dump(predicate=value("selection", "struct:15:0"))
        tags = cli(program, "hit", "--layer", "tags", SAMPLE, "0", *at)
        assert dump["values"]["canvas.pick_list"] == ",".join(tags), dump["values"]["canvas.pick_list"]
        # A right click picks there and opens the object menu of the first hit.
        app.move(*figure_pixel)
        app.click_here(3)
        app.dump(predicate=lambda d: "object-menu:Copy id" in d["widgets"])
        # Where the menu settles: it finds its place on the frame after it opens.
        dump = app.settled()
        assert dump["values"]["selection"] == figure[0], dump["values"]["selection"]
        app.click(dump["widgets"]["object-menu:Copy id"])
        app.dump(predicate=value("clipboard.copied", figure[0]))
        # With the keyboard on the page (a click puts it there), the Menu key
        # and Shift+F10 open the menu of the selection on its first entry,
        # and the keys alone move to an entry and choose it.
        for keys, item, copied in (("Menu", "Copy id", lambda c: c == "struct:15:0"),
                                   ("shift+F10", "Copy JSON", lambda c: c.startswith("{"))):
            click_at(app, paragraph)
            app.dump(predicate=lambda d: d["values"]["selection"] == "struct:15:0" and any(
                n["name"] == "Page 1 canvas" and n["focused"] for n in d["a11y"]))
            app.key(keys)
            app.dump(predicate=lambda d: "object-menu:" + item in d["widgets"])
            entries = sorted((rect[1], key.split(":", 1)[1]) for key, rect in app.settled()["widgets"].items()
                             if key.startswith("object-menu:"))
            names = [name for _, name in entries]
            app.dump(predicate=lambda d, first=names[0]: any(
                n["name"] == first and n["role"] == MENU_ITEM and n["focused"] for n in d["a11y"]))
            app.key(*["Down"] * names.index(item))
            app.dump(predicate=lambda d, item=item: any(
                n["name"] == item and n["role"] == MENU_ITEM and n["focused"] for n in d["a11y"]))
            app.key("Return")
            app.dump(predicate=lambda d: copied(d["values"].get("clipboard.copied", "")))
            # A click on the status bar closes the menu if the choice left it open.
            if "object-menu:" + item in app.settled()["widgets"]:
                app.click(app.dump()["widgets"]["status-bar"])
            app.dump(predicate=lambda d: "object-menu:" + item not in d["widgets"])
    finally:
        app.stop()


def test_measuring_and_the_readout(program, display, corpus):
    app = App(program, display, args=[SAMPLE])
    try:
        dump = shown(app, SAMPLE)
        unit = dump["widgets"]["unit-chooser"]
        app.click((unit[0] + (unit[2] - unit[0]) * 0.55, unit[1], unit[0] + (unit[2] - unit[0]) * 0.70, unit[3]))
        app.dump(predicate=value("unit", 2))
        # At zoom 1 a screen point is a page point.
        send(app, "command view.actual-size")
        app.dump(30, lambda d: d["values"].get("canvas.zoom") == 1)
        app.key("m")
        to_screen = page_map(app.settled())
        start = pixel(to_screen(100, 250))
        app.drag(start, (start[0] + 72, start[1]))
        dump = app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Distance"))
        assert dump["values"]["measure.card"] == "Distance: 1 in\n\u0394x: +1 in\n\u0394y: 0 in", \
            dump["values"]["measure.card"]
        # Beside the page the card is compact until the pointer is on it.
        card = dump["widgets"]["card.Measure"]
        app.move(card[0] + 20, (card[1] + card[3]) / 2)
        dump = app.dump(predicate=lambda d: d["values"]["card.Measure.compact"] is False)
        assert any(n["name"] == "Measure" for n in dump["a11y"]), "no Measure group"
        assert any(n["name"] == "Distance: 1 in" for n in dump["a11y"]), "the card's lines are not readable"
        app.move(*start)
        app.dump(predicate=lambda d: d["values"]["card.Measure.compact"] is True)
        # The same drag sent at once to a busy program: the press, the moves
        # and the release reach two frames, and the line still ends where
        # the pointer went.
        app.key("Escape")
        app.dump(predicate=lambda d: not d["values"].get("measure.card", "").startswith("Distance"))
        app.drag_at_once(start, (start[0] + 72, start[1]))
        dump = app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Distance"))
        assert dump["values"]["measure.card"] == "Distance: 1 in\n\u0394x: +1 in\n\u0394y: 0 in", \
            dump["values"]["measure.card"]
        # The readout names the position and the boxes around it.
        app.move(*pixel(to_screen(36, 72)))
        dump = app.dump(predicate=lambda d: d["values"].get("canvas.readout", "").startswith("x 0."))
        lines = dump["values"]["canvas.readout"].split("\n")
        assert re.fullmatch(r"x 0\.\d{1,3}  y 0\.\d{1,3} in|x 0\.\d{1,3}  y 1(\.\d{1,3})? in", lines[0]), lines
        assert lines[1] in ("inside Crop", "inside Media"), lines
        # Two clicks with Shift held for the second snap it to 45 degrees.
        click_at(app, start)
        app.dump(predicate=lambda d: not d["values"].get("measure.card", "").startswith("Distance"))
        click_at(app, (start[0] + 72, start[1] - 10), ("shift",))
        dump = app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Distance"))
        assert dump["values"]["measure.card"] == "Distance: 1 in\n\u0394x: +1 in\n\u0394y: 0 in", \
            dump["values"]["measure.card"]
        # The keyboard measures as the clicks do: Return places a point where
        # the pointer is, the arrows move it one point a press and ten with
        # Ctrl, and Return places the second; the readout follows it.
        app.key("Return")
        app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Measure:"))
        app.key_down("ctrl")
        app.input("key", "--delay", "40", "--repeat", "7", "Down", keys=14)
        app.key_up("ctrl")
        app.input("key", "--delay", "40", "--repeat", "2", "Down", keys=4)
        app.key("Return")
        dump = app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Distance"))
        assert dump["values"]["measure.card"] == "Distance: 1 in\n\u0394x: 0 in\n\u0394y: -1 in", \
            dump["values"]["measure.card"]
        readout = [n["name"] for n in dump["a11y"] if n["name"].startswith("x ") and ", inside " in n["name"]]
        assert readout, "the readout is not readable"
    finally:
        app.stop()


def best_on_line(shot, points, colour):
    """The pixel nearest in colour to `colour` among `points`."""
    return min((shot.getpixel((int(x), int(y)))[:3] for x, y in points),
               key=lambda c: sum(abs(a - b) for a, b in zip(c, colour)))


def test_tag_overlay_matches_the_command_line(program, display, corpus):
    for name in TAGGED:
        path = corpus_file(corpus, name)
        app = App(program, display, args=[path])
        try:
            shown(app, path)
            # Labels off, so that chips lie over no outline; the pointer away.
            app.key("shift+t", "l")
            app.move(4, 4)
            boxes = cli(program, "tag-boxes", path, "0")
            order = cli(program, "reading-order", path, "0")
            app.dump(predicate=lambda d: d["values"].get("canvas.page0.overlay", "").startswith(
                "tags=%d order=0" % len(boxes)))
            app.settled()
            shot = app.screenshot("tags.png")
            dump = app.dump()
            to_screen = page_map(dump)
            centre = dump["widgets"]["centre"]
            checked = 0
            for box in boxes:
                if box["class"] == "group":
                    continue
                r = box["rect"]
                x0, y0 = to_screen(r["x0"], r["y0"])
                x1, y1 = to_screen(r["x1"], r["y1"])
                left, right, top, bottom = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
                if right - left < 8 or bottom - top < 8 or not (centre[0] < left and right < centre[2]
                                                                 and centre[1] < top and bottom < centre[3]):
                    continue
                # Any box's outline may lie on this edge; each is drawn in the
                # colour of its class.
                mid = (top + bottom) / 2
                edge = [(left + dx, mid) for dx in (-1, -0.5, 0, 0.5, 1)]
                found = best_on_line(shot, edge, CLASS_COLOURS[box["class"]])
                colours = [CLASS_COLOURS[b["class"]] for b in boxes if b["class"] != "group"]
                # A 1.5-point line covers its middle pixel by three quarters at least.
                assert any(close(found, c, 70) for c in colours), (name, box["id"], found)
                checked += 1
            assert checked >= 1, name
            # The badges follow the reading order; clicking one selects it.
            app.key("r")
            dump = app.dump(predicate=lambda d: d["values"].get("canvas.page0.overlay", "").startswith(
                "tags=%d order=%d" % (len(boxes), len(order["steps"]))))
            steps = order["steps"]
            badges = [dump["widgets"].get("canvas.page0.badge.%d" % s["index"]) for s in steps]
            assert all(badges), badges
            for step, badge in zip(steps, badges):
                r = step["rect"]
                x1 = max(to_screen(r["x0"], r["y0"])[0], to_screen(r["x1"], r["y1"])[0])
                assert badge[0] >= x1 - 22, (step["id"], badge, x1)
            last = steps[-1]
            app.click(badges[-1])
            app.dump(predicate=value("selection", last["id"]))
            # A click inside a data cell selects it and draws its table's grid:
            # the cells of `quorven-cli table` that lie on the page, and a
            # connector to each of the cell's header cells.
            ids = {b["id"] for b in boxes}
            cell = next((b for b in boxes if b["role"] == "TD"), None)
            table = next((b for b in boxes if b["role"] == "Table"), None)
            if cell and table:
                grid = cli(program, "table", path, table["id"])
                placed = [c for c in grid["cells"] if c["node"] in ids]
                headers = [h for c in grid["cells"] if c["node"] == cell["id"] for h in c["headers"]]
                # The badges go, so that none lies over the cell.
                app.key("r")
                app.dump(predicate=lambda d: "order=0 " in d["values"].get("canvas.page0.overlay", ""))
                r = cell["rect"]
                click_at(app, pixel(to_screen((r["x0"] + r["x1"]) / 2, (r["y0"] + r["y1"]) / 2)))
                app.dump(predicate=value("selection", cell["id"]))
                overlay = app.dump(predicate=lambda d: "cells=%d " % len(placed) in d["values"].get(
                    "canvas.page0.overlay", ""))["values"]["canvas.page0.overlay"]
                links = int(overlay.split("links=")[1].split()[0])
                assert links == len([h for h in headers if h.get("cell", h.get("node")) in ids]), (overlay, headers)
        finally:
            app.stop()


def small_pdf(path, page_keys):
    """A one-page PDF with the given page dictionary entries."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R %s /Contents 4 0 R >>" % page_keys]
    content = b"0 0 1 rg 100 100 50 50 re f"
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    offsets.append(len(out))
    out += b"4 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(content), content)
    xref = len(out)
    out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as handle:
        handle.write(out)


def test_dashed_default_trim_over_solid_crop(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-boxes-")
    path = os.path.join(folder, "boxes.pdf")
    small_pdf(path, "/MediaBox [0 0 300 300] /CropBox [10 10 290 290] /BleedBox [5 5 295 295] /ArtBox [40 40 260 260]")
    app = App(program, display, args=[path])
    try:
        shown(app, path)
        app.key("b")
        app.move(4, 4)
        app.dump(predicate=value("canvas.pending", 0))
        app.settled()
        dump = app.dump()
        shot = app.screenshot("boxes.png")
        to_screen = page_map(dump)
        # Along the crop box's bottom edge, which the default trim box shares:
        # trim blue dashes of 6 screen points with 4-point gaps of crop amber.
        x0, y = to_screen(10, 10)
        x1, _ = to_screen(290, 10)
        def hue(colour):
            r, g, b = colour
            if b > r + 40 and b > g:
                return "trim"
            if r > b + 60 and g > b + 30:
                return "crop"
            return "other"

        runs = []
        for x in range(int(x0) + 2, int(x1) - 2):
            # Across the line, over page or canvas: blue where a dash lies on
            # the amber outline.
            kinds = {hue(shot.getpixel((x, int(y) + dy))[:3]) for dy in (-2, -1, 0, 1)}
            kind = "trim" if "trim" in kinds else ("crop" if "crop" in kinds else "other")
            if runs and runs[-1][0] == kind:
                runs[-1][1] += 1
            else:
                runs.append([kind, 1])
        inner = runs[1:-1]
        dashes = [n for kind, n in inner if kind == "trim"]
        gaps = [n for kind, n in inner if kind == "crop"]
        assert len(dashes) >= 10 and len(gaps) >= 10, runs[:20]
        assert all(abs(n - 6) <= 1 for n in dashes), dashes
        assert all(abs(n - 4) <= 1 for n in gaps), gaps
    finally:
        app.stop()
        subprocess.run(["rm", "-rf", folder], check=False)


def test_hovering_an_operator_row_highlights_it(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-hover-")
    path = os.path.join(folder, "square.pdf")
    small_pdf(path, "/MediaBox [0 0 300 300]")
    app = App(program, display, args=[path])
    try:
        shown(app, path)
        app.key("ctrl+4")
        dump = app.dump(predicate=lambda d: d["values"]["drawer.tab"] == 3 and any(
            n["role"] == 9 and n["name"] == "f" for n in d["a11y"]))
        row = next(n for n in dump["a11y"] if n["role"] == 9 and n["name"] == "f")
        app.move((row["rect"][0] + row["rect"][2]) / 2, (row["rect"][1] + row["rect"][3]) / 2)
        dump = app.dump(predicate=lambda d: "canvas.page0.linked_hover" in d["widgets"])
        assert dump["values"]["drawer.row_hover"] == "op:0:2", dump["values"]["drawer.row_hover"]
        app.settled()
        shot = app.screenshot("hover.png")
        dump = app.dump()
        # The fill's square, outlined in the accent colour just outside it.
        to_screen = page_map(dump)
        (x0, y1), (x1, y0) = to_screen(100, 100), to_screen(150, 150)
        box = dump["widgets"]["canvas.page0.linked_hover"]
        assert all(abs(a - b) <= 1 for a, b in zip(box, (x0, y0, x1, y1))), (box, (x0, y0, x1, y1))
        accent = (0x3D, 0xD6, 0xF5)
        mid_x, mid_y = (x0 + x1) / 2, (y0 + y1) / 2
        offsets = (-0.5, 0, 0.5, 1, 1.5, 2)
        for edge in ([(x0 - d, mid_y) for d in offsets], [(x1 + d, mid_y) for d in offsets],
                     [(mid_x, y0 - d) for d in offsets], [(mid_x, y1 + d) for d in offsets]):
            # The line covers a pixel by half at least; over the white page or
            # the blue square that leaves it light blue, neither white nor blue.
            r, g, b = best_on_line(shot, edge, accent)
            assert r < 160 and g > 170 and b > 200, (edge, (r, g, b))
        # Away from the row the highlight goes.
        app.move(4, 4)
        app.dump(predicate=lambda d: "canvas.page0.linked_hover" not in d["widgets"])
    finally:
        app.stop()
        subprocess.run(["rm", "-rf", folder], check=False)


def many_squares(path, count):
    """A one-page PDF of `count` small filled squares, each its own fill."""
    content = "".join("%d %d 2 2 re f\n" % (3 * (i % 190), 3 * (i // 190)) for i in range(count)).encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 570 200] /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as handle:
        handle.write(out)


def test_four_thousand_boxes_not_painted_yet(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-steps-")
    path = os.path.join(folder, "squares.pdf")
    many_squares(path, 6000)
    app = App(program, display, args=[path])
    try:
        shown(app, path)
        before = app.settled()["values"]["update_cpu_ms.longest"]
        # From here on only the stepper's frames count: the opening of the
        # page, with its 6,000 squares, is held to the opening's own bound.
        send(app, "reset frame-figures")
        app.dump(predicate=value("frame_figures.resets", 1))
        # The stepper from the first operator: everything after it, capped.
        send(app, "select op:0:1")
        app.dump(predicate=value("selection", "op:0:1"))
        app.key("p")
        app.dump(predicate=lambda d: "not_painted=4000" in d["values"].get("canvas.page0.overlay", ""))
        builds = app.dump()["values"]["canvas.overlay_builds"]
        # Frames with the pointer moving over the boxes (each hover builds the
        # overlay anew) and steps of the stepper.
        page = app.dump()["widgets"]["canvas.page.0"]
        for step in range(12):
            app.move(page[0] + (page[2] - page[0]) * (step + 1) / 14, (page[1] + page[3]) / 2)
        app.key("Right", "Right")
        dump = app.dump(predicate=lambda d: d["values"]["canvas.page0.overlay"].endswith("not_painted=4000")
                        and d["values"]["canvas.overlay_builds"] > builds + 2)
        dump = app.settled()
        longest = dump["values"]["update_cpu_ms.longest"]
        print("    4,000 boxes not painted yet: the longest frame took %.2f ms of processor time"
              " (%.2f ms before the stepper)" % (longest, before))
        assert longest < 16, (longest, before)
    finally:
        app.stop()
        subprocess.run(["rm", "-rf", folder], check=False)


TESTS = [
    test_clicks_pick_cycle_and_compare,
    test_measuring_and_the_readout,
    test_tag_overlay_matches_the_command_line,
    test_dashed_default_trim_over_solid_crop,
    test_hovering_an_operator_row_highlights_it,
    test_four_thousand_boxes_not_painted_yet,
]

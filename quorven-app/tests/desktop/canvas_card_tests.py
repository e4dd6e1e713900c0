"""Desktop tests of the canvas toolbar and what floats over the pages: the
"Go to page" field, zoom buttons and the toolbar's density, the render modes
with the render requests they send and the pictures they give, the view
options popup, the page cards and the stepper bar, the action bar, the
damage banner and the empty centre. Each test takes the program, the display
and the corpus folder."""

import json
import os
import shutil
import subprocess
import tempfile

from PIL import Image

import harness
from harness import App, close
from screens_tests import click
from shell_tests import SAMPLE, cli_program, corpus_file, flat_probes, installed, many_pages_pdf

INCH_BOXES = "8.5\u00d711"


def node(dump, name, role=None):
    """The accessibility node named `name` (and of `role`), or None."""
    for entry in dump["a11y"]:
        if entry["name"] == name and (role is None or entry["role"] == role):
            return entry
    return None


def has_node(name, role=None):
    return lambda d: node(d, name, role) is not None


def request(dump):
    text = dump["values"].get("canvas.request")
    return json.loads(text) if text else None


def type_into_field(app, text):
    """Clicks the "Go to page" field (which selects its text) and types."""
    field = app.dump(predicate=lambda d: "toolbar.go-to-page" in d["widgets"])["widgets"]["toolbar.go-to-page"]
    click(app, field, lambda d: d["values"].get("toolbar.field_active") is True)
    app.type(text, delay=40)
    app.dump(predicate=lambda d: d["values"]["toolbar.go_to_page_text"] == text)
    app.key("Return")
    return app.dump(predicate=lambda d: d["values"]["toolbar.field_active"] is False)


def test_toolbar_pages_zoom_and_density(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-toolbar-")
    path = os.path.join(folder, "ten.pdf")
    many_pages_pdf(path, 10)
    app = App(program, display, args=[path])
    try:
        installed(app, "ten.pdf")
        dump = app.dump(predicate=has_node("Go to page", 12))
        assert node(dump, "Go to page", 12)["value"] == "1", node(dump, "Go to page", 12)
        assert node(dump, "Canvas toolbar", 21) is not None
        assert node(dump, "Prev", 1)["disabled"] is True and node(dump, "Next", 1)["disabled"] is False
        assert node(dump, "/ 10", 4) is not None
        # 7 and Return: index 6, scrolled there.
        type_into_field(app, "7")
        dump = app.dump(predicate=lambda d: d["values"]["page"] == 6 and d["values"]["canvas.scroll_y"] > 0
                        and d["values"]["toolbar.go_to_page_text"] == "7")
        # A page beyond the document leaves the current one and its number.
        # The field takes the number back on the frame after it lets go.
        type_into_field(app, "12")
        dump = app.dump(predicate=lambda d: d["values"]["toolbar.go_to_page_text"] != "12")
        assert dump["values"]["page"] == 6 and dump["values"]["toolbar.go_to_page_text"] == "7", dump["values"]
        type_into_field(app, " +5 ")
        app.dump(predicate=lambda d: d["values"]["page"] == 4 and d["values"]["toolbar.go_to_page_text"] == "5")

        # The percentage resets to 100 %; Zoom in steps by 1.25 (the limit of
        # 8 is the unit tests').
        click(app, app.dump()["widgets"]["toolbar.zoom-percent"], lambda d: d["values"]["zoom"] == 1.0)
        zoom_in = node(app.dump(), "Zoom in", 1)["rect"]
        click(app, zoom_in, lambda d: abs(d["values"]["zoom"] - 1.25) < 1e-6)
        dump = app.dump(predicate=lambda d: d["values"]["toolbar.zoom_label"] == "125%")
        assert node(dump, "Fit page", 1)["selected"] is False

        # Narrowing the window drops labels in the toolbar's order.
        densities = [app.dump()["values"]["toolbar.density"]]
        for width in (1250, 1100):
            app.xdotool("windowsize", app.window, str(width), "900")
            app.dump(predicate=lambda d, width=width: d["width"] == width
                     and d["widgets"]["canvas-toolbar"][2] < 1440 - 340)
            # The toolbar's density follows its width once the window has
            # laid itself out again at the new size.
            dump = app.settled()
            densities.append(dump["values"]["toolbar.density"])
        assert densities == sorted(densities) and densities[0] == 0 and densities[-1] == 3, densities
        # At density 3 Isolate and Hide are left out; the Pick button shows
        # its icon only and keeps its name.
        assert node(dump, "Isolate", 1) is None and node(dump, "Pick: All", 1) is not None
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def page_pixels_match(app, dump, expected, name):
    """The canvas page equals the command line's image at the flat probes."""
    rect = dump["widgets"]["canvas.page.0"]
    clip = dump["widgets"]["centre"]
    shot = app.screenshot(name)
    assert abs((rect[2] - rect[0]) - expected.size[0]) <= 1, (rect, expected.size)
    probes = flat_probes(expected, rect, clip)
    assert len(probes) >= 8, probes
    pixels = shot.load()
    for x, y, colour in probes:
        actual = pixels[int(rect[0] + x + 0.5), int(rect[1] + y + 0.5)]
        assert close(actual[:3], colour[:3], 4), (name, x, y, actual, colour)


def cli_render(program, folder, path, *options):
    out = os.path.join(folder, "cli-%d.png" % len(os.listdir(folder)))
    subprocess.run([cli_program(program), "render", path, "0", "--scale", "1", "-o", out, *options], check=True,
                   capture_output=True, timeout=60)
    return Image.open(out).convert("RGBA")


def test_render_modes_requests_and_pictures(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-modes-")
    path = os.path.join(folder, "struct-rich.pdf")
    shutil.copyfile(SAMPLE, path)
    app = App(program, display, args=[path])
    try:
        installed(app, "struct-rich.pdf")
        app.key("ctrl+0")
        app.dump(predicate=lambda d: d["values"]["zoom"] == 1.0 and d["values"].get("canvas.pending") == 0)
        assert node(app.dump(), "View", 1)["selected"] is False
        # X: the request carries the X-ray and the picture is the command
        # line's X-ray.
        app.key("x")
        dump = app.dump(predicate=lambda d: (request(d) or {}).get("xray") is not None
                        and d["values"].get("canvas.pending") == 0)
        assert request(dump)["xray"]["colouring"] == 0 and request(dump)["scale16"] == 16, request(dump)
        assert node(dump, "X-ray", 1)["selected"] is True
        page_pixels_match(app, app.settled(), cli_render(program, folder, path, "--xray", "kind"), "xray.png")
        app.key("x")
        app.dump(predicate=lambda d: d["values"].get("canvas.pending") == 0 and node(d, "View", 1) is not None)

        # The stepper's slider: past either end pins the position.
        app.key("p")
        # A floating bar takes its size a frame after its content: the
        # slider's place is read once the window stands still.
        app.dump(predicate=lambda d: "stepper.slider" in d["widgets"])
        slider = app.settled()["widgets"]["stepper.slider"]
        y = (slider[1] + slider[3]) / 2
        for x, text in ((slider[0] - 40, "step 1 / 31"), (slider[2] + 40, "step 31 / 31")):
            app.drag(((slider[0] + slider[2]) / 2, y), (x, y), steps=1)
            dump = app.dump(predicate=lambda d, text=text: d["values"]["stepper.text"] == text)
        # To the start and back to the end with the moves and the release of
        # each drag reaching a busy program together.
        for x, text in ((slider[0] - 40, "step 1 / 31"), (slider[2] + 40, "step 31 / 31")):
            app.drag_at_once(((slider[0] + slider[2]) / 2, y), (x, y), steps=3)
            dump = app.dump(predicate=lambda d, text=text: d["values"]["stepper.text"] == text)
        assert dump["values"]["stepper.position"] == node(dump, "Paint order position", 22)["level"]
        slider_node = node(dump, "Paint order position", 22)
        assert slider_node["numeric"] == slider_node["level"] == dump["values"]["stepper.position"], slider_node
        assert node(dump, "Next operator", 1)["disabled"] is True
        # The middle of the track, then I isolates the marked content there.
        app.click([slider[0] + (slider[2] - slider[0]) * 0.45, y - 1, slider[0] + (slider[2] - slider[0]) * 0.45,
                   y + 1])
        app.dump(predicate=lambda d: 0 < d["values"]["stepper.position"] < slider_node["level"])
        app.key("p")
        app.dump(predicate=lambda d: d["values"]["stepper.on"] is False)
        # The pointer rests over the second page, where the slider was: the
        # first page, whose content the stepper stands on, stays current.
        assert app.dump()["values"]["page"] == 0, app.dump()["values"]["page"]
        app.key("i")
        dump = app.dump(predicate=lambda d: d["values"]["isolation"].startswith("isolate ")
                        and (request(d) or {}).get("filter") == "only" and d["values"].get("canvas.pending") == 0)
        key = dump["values"]["isolation"].split(" ", 1)[1]
        assert "Isolated" in dump["values"]["cards"].split(","), dump["values"]["cards"]
        assert node(dump, "Isolate", 1)["selected"] is True
        page_pixels_match(app, app.settled(), cli_render(program, folder, path, "--isolate", key), "isolate.png")
        # The isolation card, compact beside a page this wide, opens under the
        # pointer; its button clears the isolation.
        card = app.settled()["widgets"]["card.Isolated"]
        app.move(card[0] + 10, (card[1] + card[3]) / 2)
        app.dump(predicate=has_node("Clear isolation", 1))
        clear = node(app.settled(), "Clear isolation", 1)["rect"]
        click(app, clear, lambda d: d["values"]["isolation"] == "")

        # The View popup's captions are capitals; its X-ray row is a switch.
        options = node(app.dump(), "View options", 1)["rect"]
        dump = click(app, options, lambda d: "view_options.caption.Colour by" in d["values"]
                     and node(d, "X-ray", 2) is not None)
        assert dump["values"]["view_options.caption.Colour by"] == "COLOUR BY"
        assert dump["values"]["view_options.caption.Reading order from"] == "READING ORDER FROM"
        assert node(dump, "Reading order", 2)["toggled"] is False
        click(app, node(dump, "Reading order", 2)["rect"], lambda d: node(d, "Reading order", 2)["toggled"] is True)
        # Coloured by tag role, the X-ray card counts the role classes the
        # page shows, as the Tag roles card lists them.
        dump = click(app, node(dump, "Tag role", 20)["rect"], lambda d: "Tag roles" in d["values"]["cards"].split(","))
        app.key("Escape")
        app.key("x")
        dump = app.dump(predicate=lambda d: "X-ray" in d["values"]["cards"].split(",")
                        and any(n["name"].endswith(" kinds") for n in d["a11y"]))
        kinds = [n["name"] for n in dump["a11y"] if n["name"].endswith(" kinds")]
        assert len(kinds) == 1 and int(kinds[0].split()[0]) >= 3, kinds
        app.key("x")
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_cards_compact_full_boxes_and_swatches(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-cards-")
    path = os.path.join(folder, "ten.pdf")
    many_pages_pdf(path, 10)
    app = App(program, display, args=[path])
    try:
        installed(app, "ten.pdf")
        app.key("ctrl+0")
        app.dump(predicate=lambda d: d["values"]["zoom"] == 1.0)
        # Pages within 198 points of the canvas's right edge: every card
        # compact.
        app.key("x", "b", "a", "m")
        dump = app.dump(predicate=lambda d: d["values"].get("cards") == "X-ray,Heat map,Page boxes,Measure")
        assert dump["values"]["cards.narrow"] is True
        for title in ("X-ray", "Heat map", "Page boxes", "Measure"):
            assert dump["values"]["card.%s.compact" % title] is True, title
        assert node(dump, "4 kinds", 4) is not None
        # Zoomed out there is room: every card full but X-ray.
        app.key("ctrl+minus", "ctrl+minus", "ctrl+minus")
        dump = app.dump(predicate=lambda d: d["values"]["cards.narrow"] is False
                        and d["values"]["card.Page boxes.compact"] is False)
        assert dump["values"]["card.Heat map.compact"] is False and dump["values"]["card.X-ray.compact"] is True
        assert dump["values"]["card.Measure.compact"] is False
        # Inches in the status bar: the letter page's boxes read 8.5×11.
        click(app, node(dump, "in", 20)["rect"], lambda d: d["values"].get("card.page_boxes.Media") == INCH_BOXES)
        # Hovering the X-ray card opens it; its swatches are the overlay's
        # colours.
        card = app.dump()["widgets"]["card.X-ray"]
        app.move(card[0] + 20, (card[1] + card[3]) / 2)
        dump = app.dump(predicate=lambda d: d["values"]["card.X-ray.compact"] is False
                        and "card.swatch.Glyph" in d["widgets"])
        dump = app.settled()
        shot = app.screenshot("cards.png")
        for label, colour in (("Glyph", (0x00, 0x5A, 0xC8)), ("Path", (0x00, 0xA0, 0x46)),
                              ("Image", (0xE6, 0x78, 0x00)), ("Shading", (0x96, 0x00, 0xC8))):
            x0, y0, x1, y1 = dump["widgets"]["card.swatch." + label]
            pixel = shot.getpixel((int((x0 + x1) / 2), int((y0 + y1) / 2)))[:3]
            assert close(pixel, colour, 3), (label, pixel, colour)
        group = node(dump, "X-ray", 5)
        assert group is not None, "the card is a labelled group"
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


RULER_FILL = (0x12, 0x15, 0x19)
RULER_LINE = (0x32, 0x38, 0x42)
CENTRE_FILL = (0x0A, 0x0C, 0x0F)
# White at 2 % (premultiplied 5, 5, 5, 5) over the centre's fill.
GRID_LINE = (15, 17, 20)


TAGGED_LINES = 24


def ruler_file(path):
    """Two letter pages, the second with /UserUnit 2, each a black square;
    the first also has a column of short tagged lines at its left edge, one
    paragraph each, 10 points apart."""
    from object_view_tests import stream, write_pdf
    lines = b"".join(b"/P <</MCID %d>> BDC BT /F1 8 Tf 1 %d Td (Line %d) Tj ET EMC " % (i, 780 - 10 * i, i)
                     for i in range(TAGGED_LINES))
    elements = {20 + i: b"<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K %d >>" % i for i in range(TAGGED_LINES)}
    kids = b" ".join(b"%d 0 R" % (20 + i) for i in range(TAGGED_LINES))
    write_pdf(path, {1: b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 8 0 R /MarkInfo << /Marked true >> >>",
                     2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
                     3: b"<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /StructParents 0"
                        b" /Resources << /Font << /F1 7 0 R >> >> >>",
                     4: b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /UserUnit 2 >>",
                     5: stream(b"", b"0 0 0 rg 100 100 50 50 re f"),
                     6: stream(b"", lines),
                     7: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     8: b"<< /Type /StructTreeRoot /K [" + kids + b"] /ParentTree 9 0 R >>",
                     9: b"<< /Nums [0 [" + kids + b"]] >>",
                     **elements})


def text_ink(shot, rect, background):
    """How many pixels of `rect` are lit clearly above `background`: small
    text is drawn with soft edges, so few of its pixels reach its colour."""
    x0, y0, x1, y1 = (int(v) for v in rect)
    return sum(1 for x in range(x0, x1) for y in range(y0, y1)
               if sum(shot.getpixel((x, y))[:3]) > sum(background) + 90)


def test_rulers_grid_shadows_and_drawer(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-rulers-")
    path = os.path.join(folder, "rulers.pdf")
    ruler_file(path)
    app = App(program, display, args=[path])
    try:
        installed(app, "rulers.pdf")
        # A click on the fitted page selects what lies there and opens the
        # drawer on its hit stack; the zoom, the page and the selection stay.
        dump = app.settled()
        fit, before = dump["values"]["zoom"], dump["widgets"]["canvas.page.0"]
        assert dump["values"]["drawer.open"] is False and dump["values"]["manual_zoom"] is False
        spot = (round(before[0] + 300 * fit), round(before[3] - 600 * fit))
        app.click((spot[0], spot[1], spot[0] + 1, spot[1] + 1))
        dump = app.dump(predicate=lambda d: d["values"]["drawer.open"] is True and d["values"]["selection"] != "doc")
        selected = dump["values"]["selection"]
        dump = app.settled()
        assert dump["values"]["zoom"] == fit, (dump["values"]["zoom"], fit)
        assert dump["widgets"]["canvas.page.0"] == before, (dump["widgets"]["canvas.page.0"], before)
        assert dump["values"]["selection"] == selected, (dump["values"]["selection"], selected)
        # Going deeper at the same spot keeps the page under the pointer,
        # though the page box it selects is taller than the view now.
        app.move(*spot)
        app.click_here(modifiers=("ctrl", "alt"))
        dump = app.dump(predicate=lambda d: d["values"]["selection"] not in (selected, "doc"))
        deeper = dump["values"]["selection"]
        dump = app.settled()
        assert dump["widgets"]["canvas.page.0"] == before, (deeper, dump["widgets"]["canvas.page.0"], before)
        # With every tag box shown, the labels of the crowded column at the
        # page's left edge stay on the page and apart.
        app.key("shift+t")
        dump = app.dump(predicate=lambda d: d["values"].get("canvas.page0.chips", 0) > 0)
        dump = app.settled()
        chips = [dump["widgets"]["canvas.page0.chip.%d" % i] for i in range(int(dump["values"]["canvas.page0.chips"]))]
        assert len(chips) >= TAGGED_LINES / 2, len(chips)
        for chip in chips:
            assert before[0] <= chip[0] and chip[2] <= before[2] and before[1] <= chip[1] and chip[3] <= before[3], \
                (chip, before)
        for i, a in enumerate(chips):
            for b in chips[i + 1:]:
                assert a[2] < b[0] or b[2] < a[0] or a[3] < b[1] or b[3] < a[1], (a, b)
        app.key("shift+t")
        app.dump(predicate=lambda d: "canvas.page0.chip.0" not in d["widgets"])
        app.key("ctrl+0")
        dump = app.dump(predicate=lambda d: d["values"]["zoom"] == 1.0
                        and d["values"].get("ruler.top.labels") == "0,100,200,300,400,500,600")
        dump = app.settled()
        assert dump["values"]["ruler.corner"] == "0 pt"
        widgets = dump["widgets"]
        top, left, corner, pages = (widgets[name] for name in ("ruler.top", "ruler.left", "ruler.corner",
                                                              "canvas.pages"))
        # Bands 26 points deep around the page area, the corner between them.
        assert (top[3] - top[1], left[2] - left[0]) == (26, 26), (top, left)
        assert corner == [left[0], top[1], left[2], top[3]] and pages[:2] == [top[0], top[3]], (corner, pages)
        page = widgets["canvas.page.0"]
        shot = app.screenshot("rulers.png")
        x0 = int(page[0])
        bottom = int(top[3])
        # The labelled tick at 0 reaches 14.3 points into the band, the
        # unlabelled one at 50 points 7.8; between them the band's fill; a
        # line along the band's inner edge.
        assert close(shot.getpixel((x0, bottom - 12))[:3], RULER_LINE, 4), shot.getpixel((x0, bottom - 12))
        assert close(shot.getpixel((x0 + 50, bottom - 6))[:3], RULER_LINE, 4), shot.getpixel((x0 + 50, bottom - 6))
        assert close(shot.getpixel((x0 + 50, bottom - 11))[:3], RULER_FILL, 2), shot.getpixel((x0 + 50, bottom - 11))
        assert close(shot.getpixel((x0 + 25, bottom - 6))[:3], RULER_FILL, 2), shot.getpixel((x0 + 25, bottom - 6))
        assert close(shot.getpixel((x0 + 75, bottom - 1))[:3], RULER_LINE, 4), shot.getpixel((x0 + 75, bottom - 1))
        # The label "100" just right of its tick near the band's top, the
        # left band's labels beside its ticks, and "0 pt" in the corner.
        assert text_ink(shot, (x0 + 102, top[1] + 1, x0 + 122, top[1] + 13), RULER_FILL) > 4
        assert text_ink(shot, (x0 + 25, top[1] + 1, x0 + 48, top[1] + 13), RULER_FILL) == 0
        y0 = int(page[1])
        assert text_ink(shot, (left[0] + 1, y0 + 101, left[0] + 22, y0 + 113), RULER_FILL) > 4
        assert text_ink(shot, corner, CENTRE_FILL) > 4
        # Millimetres: ticks every 10 mm, labels every 20.
        dump = click(app, node(dump, "mm", 20)["rect"], lambda d: d["values"].get("ruler.corner") == "0 mm")
        labels = dump["values"]["ruler.top.labels"].split(",")
        assert labels == [str(n) for n in range(0, 220, 20)], labels
        # The corner explains the origin.
        app.move((corner[0] + corner[2]) / 2, (corner[1] + corner[3]) / 2)
        dump = app.dump(predicate=lambda d: d["values"].get("ruler.tooltip", "").startswith("Ruler origin"))
        assert "UserUnit" not in dump["values"]["ruler.tooltip"]
        # Shadows over the white page fade smoothly, without the bands of
        # stacked rectangles: under the pointer readout (measuring on) and
        # under the compact Measure card.
        app.key("m")
        app.move(x0 + 300, y0 + 192)
        dump = app.dump(predicate=lambda d: "canvas.readout" in d["widgets"] and "card.Measure" in d["widgets"])
        dump = app.settled()
        shot = app.screenshot("shadows.png")
        for name, depth in (("canvas.readout", 60), ("card.Measure", 24)):
            box = dump["widgets"][name]
            x = int(box[0]) + 12
            column = [sum(shot.getpixel((x, y))[:3]) / 3 for y in range(int(box[3]) + 1, int(box[3]) + depth)]
            steps = [b - a for a, b in zip(column, column[1:])]
            assert max(abs(step) for step in steps) <= 6, (name, column)
            assert min(steps) >= -1, (name, column)
            assert column[-1] >= 235, (name, column)
        app.key("m")
        # The page with /UserUnit 2 measures twice its coordinates.
        click(app, node(dump, "pt", 20)["rect"], lambda d: d["values"].get("ruler.corner") == "0 pt")
        type_into_field(app, "2")
        dump = app.dump(predicate=lambda d: d["values"]["canvas.page"] == 1.0
                        and d["values"].get("ruler.top.labels") == "0,200,400,600,800,1000,1200")
        app.move((corner[0] + corner[2]) / 2, (corner[1] + corner[3]) / 2 + 1)
        dump = app.dump(predicate=lambda d: d["values"].get("ruler.tooltip", "").startswith("Ruler origin"))
        tooltip = dump["values"]["ruler.tooltip"]
        assert tooltip.endswith(" This page has /UserUnit 2: lengths are the coordinates in the file times 2."), tooltip
        # The grid over the page area, 24 points apart from its edges while
        # nothing is scrolled sideways, away from the small pages (and from
        # the tooltip).
        app.move(pages[2] - 60, pages[3] - 60)
        for _ in range(12):
            app.key("ctrl+minus")
        dump = app.dump(predicate=lambda d: d["values"]["zoom"] < 0.2)
        dump = app.settled()
        assert dump["values"]["canvas.scroll_x"] == 0.0, dump["values"]["canvas.scroll_x"]
        shot = app.screenshot("grid.png")
        px, py = int(pages[0]), int(pages[1])
        for k in range(3):
            y = py + 12 + 24 * k
            assert close(shot.getpixel((px + 24 * k, y))[:3], GRID_LINE, 1), (k, shot.getpixel((px + 24 * k, y)))
            assert close(shot.getpixel((px + 24 * k + 12, y))[:3], CENTRE_FILL, 1), shot.getpixel((px + 24 * k + 12, y))
            assert close(shot.getpixel((px + 12, py + 24 * k))[:3], GRID_LINE, 1), shot.getpixel((px + 12, py + 24 * k))
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_damage_banner(program, display, corpus):
    path = corpus_file(corpus, "structure/qpdf__bad3.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, "qpdf__bad3.pdf")
        dump = app.dump(predicate=lambda d: "banner.text" in d["values"])
        info = json.loads(subprocess.run([cli_program(program), "info", path], capture_output=True, text=True,
                                         timeout=60).stdout)
        diagnostics = info["diagnostics"]
        total = len(diagnostics)
        offsets = sum(1 for entry in diagnostics if entry["code"] == "xref-offset-wrong")
        wanted = "View %d problem%s" % (total, "" if total == 1 else "s")
        assert dump["values"]["banner.button"] == wanted, (dump["values"]["banner.button"], wanted)
        if offsets == 0:
            assert dump["values"]["banner.text"].startswith("The xref table or the startxref pointer is wrong.")
        else:
            assert dump["values"]["banner.text"].startswith("%d object" % offsets), dump["values"]["banner.text"]
        click(app, dump["widgets"]["banner.button"], lambda d: d["values"]["drawer.open"] is True
              and d["values"]["drawer.tab"] == 1 and d["values"]["drawer.sorted_by_severity"] is True
              and d["values"]["drawer.page_box_filter"] is False)
    finally:
        app.stop()


MESSAGE_TEXT = (0x6B, 0x73, 0x80)


def two_page_file(path):
    """Two pages in the page tree, whose /Count says one: the engine sees only
    the first, so the second is never captured."""
    from object_view_tests import stream, write_pdf
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>"
    write_pdf(path, {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
                     3: page, 4: page, 5: stream(b"", b"0 0 1 rg 10 10 100 100 re f")})


def centred_message(app, text):
    """The centre shows `text` alone, in the message colour, centred in the
    space the banner and the drawer leave."""
    app.dump(predicate=lambda d: d["values"].get("centre.message") == text)
    dump = app.settled()
    shot = app.screenshot("message-%d.png" % len(text))
    assert dump["values"]["centre.message"] == text, dump["values"]["centre.message"]
    assert not any(name.startswith("canvas.page.") for name in dump["widgets"]), "no page is drawn"
    x0, y0, x1, y1 = dump["widgets"]["centre.message-area"]
    inked = [(x, y) for x in range(int(x0), int(x1)) for y in range(int(y0), int(y1), 2)
             if close(shot.getpixel((x, y))[:3], MESSAGE_TEXT, 24)]
    assert inked, "no text in the centre"
    xs = [x for x, _ in inked]
    ys = [y for _, y in inked]
    assert abs((min(xs) + max(xs)) / 2 - (x0 + x1) / 2) < 4, (min(xs), max(xs), x0, x1)
    assert abs((min(ys) + max(ys)) / 2 - (y0 + y1) / 2) < 6, (min(ys), max(ys), y0, y1)


def test_empty_centre_and_paint_order_without_capture(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-empty-")
    empty = os.path.join(folder, "empty.pdf")
    from object_view_tests import write_pdf
    write_pdf(empty, {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [] /Count 0 >>"})
    unreadable = os.path.join(folder, "header.pdf")
    with open(unreadable, "wb") as handle:
        handle.write(b"%PDF-1.4\n")
    pages = os.path.join(folder, "pages.pdf")
    two_page_file(pages)
    app = App(program, display, args=[empty])
    try:
        installed(app, "empty.pdf")
        centred_message(app, "This document has no pages.")
        # A file the rendering engine cannot open says so, whatever its
        # pages.
        from shell_tests import send
        send(app, "drop " + unreadable)
        installed(app, "header.pdf")
        centred_message(app, "The rendering engine could not read this document.")

        # Paint order needs the page's capture: on the first page it is
        # offered, on the second, which the engine never saw, it is not.
        send(app, "drop " + pages)
        installed(app, "pages.pdf")
        options = app.dump(predicate=has_node("View options", 1))
        dump = click(app, node(options, "View options", 1)["rect"], has_node("Paint order", 2))
        assert node(dump, "Paint order", 2)["disabled"] is False, node(dump, "Paint order", 2)
        app.key("Escape")
        app.dump(predicate=lambda d: node(d, "Paint order", 2) is None)
        type_into_field(app, "2")
        dump = app.dump(predicate=lambda d: d["values"]["page"] == 1)
        dump = click(app, node(dump, "View options", 1)["rect"], has_node("Paint order", 2))
        assert node(dump, "Paint order", 2)["disabled"] is True, node(dump, "Paint order", 2)
        app.key("Escape")
        # Nor does P turn it on there.
        app.key("p")
        assert app.settled()["values"]["stepper.on"] is False
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def zero_bomb(mebibytes):
    """A zlib stream of `mebibytes` MiB of zeros in about a kilobyte per MiB:
    after a full flush the compressor's output for the same MiB is the same,
    so it is made twice and repeated, then an empty final block and the
    Adler-32 end the stream."""
    import zlib
    zeros = bytes(1 << 20)
    packer = zlib.compressobj(9)
    first = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    again = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    checksum = 1
    for _ in range(mebibytes):
        checksum = zlib.adler32(zeros, checksum)
    return first + again * (mebibytes - 1) + b"\x03\x00" + checksum.to_bytes(4, "big")


def page_card(dump, page):
    entry = node(dump, "Page %d canvas" % page)
    return None if entry is None else entry.get("value") or ""


def test_page_past_the_decode_cap_names_the_reason(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-cap-")
    path = os.path.join(folder, "cap.pdf")
    from object_view_tests import stream, write_pdf
    write_pdf(path, {1: b"<< /Type /Catalog /Pages 2 0 R >>",
                     2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
                     3: b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                     4: b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                     5: stream(b"/Filter /FlateDecode", zero_bomb(257)),
                     6: stream(b"", b"1 0 0 rg 0 0 200 200 re f")})
    said = subprocess.run([cli_program(program), "render", path, "0", "-o", os.path.join(folder, "page.png")],
                          capture_output=True, text=True, timeout=120)
    assert said.returncode == 1, said
    reason = said.stderr.strip().split("rendering page 0: ", 1)[1]
    assert reason.startswith("content stream 5 0 R decodes to more than"), reason
    app = App(program, display, args=[path])
    try:
        installed(app, "cap.pdf", timeout=120)
        # The page says why it has no image, as the command line does; the
        # other page shows its image beside it.
        dump = app.dump(120, lambda d: page_card(d, 1) == "Cannot render page 1: " + reason
                        and page_card(d, 2) == "")
        assert "canvas.page.1" in dump["widgets"], sorted(dump["widgets"])
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_canvas_over_atspi(program, display, corpus):
    import harness
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    env = dict(os.environ)
    env["GSETTINGS_BACKEND"] = "memory"
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
    folder = tempfile.mkdtemp(prefix="quorven-atspi-")
    path = os.path.join(folder, "struct-rich.pdf")
    shutil.copyfile(SAMPLE, path)
    try:
        result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display, "canvas", path],
                                env=env, capture_output=True, text=True, timeout=180)
        assert result.returncode == 0, result.stdout + result.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


TESTS = [
    test_toolbar_pages_zoom_and_density,
    test_render_modes_requests_and_pictures,
    test_cards_compact_full_boxes_and_swatches,
    test_rulers_grid_shadows_and_drawer,
    test_damage_banner,
    test_empty_centre_and_paint_order_without_capture,
    test_page_past_the_decode_cap_names_the_reason,
    test_canvas_over_atspi,
]

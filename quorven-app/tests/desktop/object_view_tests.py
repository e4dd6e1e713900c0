"""Desktop tests of the object view: the centre's switch between canvas and
object view, the value lines with their links and the history, the
operators, the raw bytes of a 64 MiB stream to its last row, an image
preview against pdfimages, and the object menu. Each test takes the
program, the display and the corpus folder."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import zlib

from harness import App
from shell_tests import send

TITLE_SUFFIX = " \u2014 quorven"
LINK, LIST, LIST_ITEM, CANVAS, MENU, MENU_ITEM = 3, 8, 9, 14, 16, 17


def write_pdf(path, objects):
    """A PDF of numbered object bodies (bytes), with a classic table;
    returns each object's offset."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as handle:
        handle.write(out)
    return offsets


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_file(path, content, extra=None, resources=b"<< >>"):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources " + resources + b" >>",
        4: stream(b"", content),
    }
    objects.update(extra or {})
    return write_pdf(path, objects)


def opened(app, name):
    return app.dump(60, lambda d: d["title"] == name + TITLE_SUFFIX and d["values"].get("screen") == "document")


def node(dump, role, name):
    for each in dump["a11y"]:
        if each["role"] == role and each["name"] == name:
            return each
    return None


def click_node(app, dump, role, name):
    found = node(dump, role, name)
    assert found, (role, name, [n["name"] for n in dump["a11y"] if n["role"] == role][:40])
    app.click(found["rect"])


def test_object_view_lines_links_history_and_canvas(program, display, corpus):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "nested.pdf")
    content = b"q 1 0 0 1 0 0 cm q q /P <</MCID 0>> BDC 0 0 10 10 re f EMC Q Q Q"
    long_key = "/AnExceptionallyLongDictionaryKeyName"
    offsets = page_file(path, content, extra={5: b"<< %s 1 >>" % long_key.encode()})
    app = App(program, display, args=[path])
    try:
        dump = opened(app, "nested.pdf")
        before = dump["values"]
        app.click(dump["widgets"]["rail:Objects"])
        dump = app.dump(predicate=lambda d: d["values"].get("centre.view") == "objects")
        assert dump["values"]["object_view.message"] == "Pick an object in the navigator to see it here."

        send(app, "select obj:3:0")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name") == "3 0 obj")
        values = dump["values"]
        assert values["object_view.title"] == "Page · 5 keys", values["object_view.title"]
        lines = values["object_view.shown_lines"].split("\n")
        assert lines[0] == "<<" and lines[-1] == ">>" and "/Contents 4 0 R" in lines, lines
        # Value lines are list items; a reference in them is a link.
        link = node(dump, LINK, "4 0 R")
        assert link, [n for n in dump["a11y"] if n["role"] == LINK]
        assert node(dump, LIST_ITEM, "%d /Contents 4 0 R" % (lines.index("/Contents 4 0 R") + 1))
        app.click(link["rect"])
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name") == "4 0 obj")
        values = dump["values"]
        assert values["object_view.back_enabled"] is True and values["object_view.forward_enabled"] is False
        pills = "no filter · %d B | Page 1 /Contents" % len(content)
        assert values["object_view.pills"] == pills, values["object_view.pills"]
        assert values["object_view.strip.Drawing instructions (decoded)"] == "11 operators"
        # Operators are indented 14 points a level: "EMC" at depth 3 starts
        # 42 points right of the outer "q" at depth 0.
        widgets = dump["widgets"]
        ops = sorted((rect for key, rect in widgets.items() if key.startswith("object-op:")), key=lambda r: r[1])
        assert len(ops) == 11 and abs(ops[7][0] - ops[0][0] - 42) < 0.01, ops
        # Back returns to the page, then Forward is enabled.
        app.click(widgets["object-back"])
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name") == "3 0 obj")
        assert dump["values"]["object_view.forward_enabled"] is True
        assert dump["values"]["object_view.back_enabled"] is False
        app.key("ctrl+bracketright")
        app.dump(predicate=lambda d: d["values"].get("object_view.name") == "4 0 obj")

        # The raw bytes of the stream object read as xxd prints them.
        click_node(app, dump, 20, "Raw bytes")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.mode") == "raw")
        start = offsets[4]
        expected = subprocess.run(["xxd", "-s", str(start), "-l", "16", "-c", "16", path], capture_output=True,
                                  text=True, check=True).stdout.split(":")[0]
        assert dump["values"]["object_view.raw.first_row"] == expected, (dump["values"]["object_view.raw.first_row"],
                                                                        expected)
        assert dump["values"]["object_view.raw.strip"].startswith("Bytes %d.." % start)
        rows = [n for n in dump["a11y"] if n["role"] == LIST_ITEM and n["name"].startswith(expected)]
        assert rows, "the raw rows are readable"
        # Ctrl+F still reaches the navigator's search field after the click
        # on the switch, and the typing goes there.
        app.key("ctrl+f")
        app.type("4 0")
        dump = app.settled()
        search = node(dump, 12, "Search")
        assert search and search["value"] == "4 0" and search["focused"], search
        assert dump["values"]["object_view.mode"] == "raw", dump["values"]["object_view.mode"]

        # Leaving Objects brings the canvas back as it was.
        app.click(dump["widgets"]["rail:Tags"])
        dump = app.dump(predicate=lambda d: d["values"].get("centre.view") == "canvas")
        for key in ("page", "zoom", "canvas.scroll_y"):
            assert dump["values"].get(key) == before.get(key), (key, dump["values"].get(key), before.get(key))

        # A key cut short in the inspector shows whole in a tooltip once the
        # pointer has rested on it 0.4 s, not at once; the window draws the
        # frame that shows it without further input, and none after it.
        send(app, "select obj:5:0")
        dump = app.dump(predicate=lambda d: any(n["name"].startswith(long_key) for n in d["a11y"]))
        row = [n for n in dump["a11y"] if n["name"].startswith(long_key)][0]["rect"]
        app.move(row[0] + 40, (row[1] + row[3]) / 2)
        moved = time.time()
        assert "prop-row-key-tooltip" not in app.dump()["widgets"]
        dump = app.dump(predicate=lambda d: "prop-row-key-tooltip" in d["widgets"])
        assert app.written() - moved >= 0.3, app.written() - moved
        shown = app.settled()["frame"]
        time.sleep(2)
        dump = app.dump()
        assert dump["frame"] - shown <= 1 and "prop-row-key-tooltip" in dump["widgets"], (shown, dump["frame"])
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_raw_bytes_of_a_large_stream_reach_the_last_row(program, display, corpus):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "large.pdf")
    size = 64 << 20
    data = bytes(range(256)) * (size // 256)
    long_array = b"[" + b" ".join(b"%d" % i for i in range(10000)) + b"]"
    offsets = page_file(path, b"0 g", {5: stream(b"/Type /Blob", data), 6: long_array})
    app = App(program, display, args=[path])
    try:
        dump = opened(app, "large.pdf")
        app.click(dump["widgets"]["rail:Objects"])
        send(app, "select obj:5:0")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name") == "5 0 obj")
        click_node(app, dump, 20, "Raw bytes")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.mode") == "raw"
                        and "object-raw" in d["widgets"])
        app.click(dump["widgets"]["object-raw"])
        app.key("End")
        dump = app.dump(predicate=lambda d: d["values"].get("object-raw.offset", 0) > 0
                        and d["values"]["object-raw.offset"] == d["values"]["object-raw.max_offset"])
        values = dump["values"]
        end = offsets[5] + len(b"5 0 obj\n") + len(stream(b"/Type /Blob", data)) + len(b"\nendobj")
        rows = (end - offsets[5] + 15) // 16
        assert values["object-raw.rows"] == rows, (values["object-raw.rows"], rows)
        assert values["object-raw.last"] == rows
        last_offset, bottom = values["object_view.raw.last_row"].split()
        assert int(last_offset, 16) == offsets[5] + (rows - 1) * 16, (last_offset, offsets[5], rows)
        area = dump["widgets"]["object-raw"]
        # The last row ends one row spacing above the list's bottom, exactly.
        assert abs(float(bottom) - (area[3] - 4)) < 0.01, (bottom, area)

        # A value of 10,000 lines scrolls to its end as cheaply.
        send(app, "select obj:6:0")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name") == "6 0 obj")
        click_node(app, dump, 20, "Decoded")
        dump = app.dump(predicate=lambda d: d["values"].get("object-value.rows") == 10002)
        app.click(dump["widgets"]["object-value"])
        app.key("End")
        dump = app.dump(predicate=lambda d: d["values"]["object-value.last"] == 10002
                        and d["values"]["object-value.offset"] == d["values"]["object-value.max_offset"])
        assert dump["values"]["object_view.shown_lines"].endswith("9999\n]"), dump["values"]["object_view.shown_lines"][-40:]
        longest = dump["values"]["object_view.cpu_ms.longest"]
        print("    64 MiB raw bytes and 10,000 value lines: longest object view frame %.1f ms of processor time"
              % longest)
        assert longest < 16, longest
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_image_preview_matches_pdfimages(program, display, corpus):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "image.pdf")
    width, height = 6, 4
    pixels = b"".join(bytes((x * 40 % 256, y * 60 % 256, (x + y) * 20 % 256)) for y in range(height)
                      for x in range(width))
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8" % (width, height), pixels)
    wide = zlib.compress(bytes(range(250)) * 4 * 3 * 1000)
    large = stream(b"/Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8 /Filter /FlateDecode", wide)
    page_file(path, b"q 60 0 0 40 10 10 cm /Im0 Do Q", {5: image, 6: large},
              b"<< /XObject << /Im0 5 0 R /Im1 6 0 R >> >>")
    app = App(program, display, args=[path])
    try:
        dump = opened(app, "image.pdf")
        app.click(dump["widgets"]["rail:Objects"])
        send(app, "select obj:5:0")
        dump = app.dump(20, lambda d: d["values"].get("preview.status") == "ready"
                        and "preview-picture" in d["widgets"])
        values = dump["values"]
        scale = round(values["preview.scale"])
        assert values["preview.caption"] == "6 × 4 px · shown ×%d · nearest" % scale, values["preview.caption"]
        assert values["preview.headline"] == "6 × 4 px · 8 bpc · DeviceRGB"
        assert node(dump, CANVAS, values["preview.caption"]), "the picture is an image named by its caption"
        picture = dump["widgets"]["preview-picture"]
        shot = app.screenshot("preview.png")
        extracted = os.path.join(folder, "x")
        subprocess.run(["pdfimages", "-png", path, extracted], check=True)
        from PIL import Image
        reference = Image.open(extracted + "-000.png").convert("RGB")
        # Each image pixel is a square of `scale` screen pixels, of one colour
        # to its corners: sampled nearest, not blended with its neighbours.
        for y in range(height):
            for x in range(width):
                for dx, dy in ((scale // 2, scale // 2), (1, 1), (scale - 2, scale - 2)):
                    probe = (int(picture[0]) + x * scale + dx, int(picture[1]) + y * scale + dy)
                    assert shot.getpixel(probe)[:3] == reference.getpixel((x, y)), (x, y, dx, shot.getpixel(probe),
                                                                                     reference.getpixel((x, y)))
        # 1:1 shows one picture pixel per screen pixel.
        click_node(app, dump, 20, "1:1")
        dump = app.dump(predicate=lambda d: d["values"].get("preview.zoom") == 1)
        assert dump["values"]["preview.caption"] == "6 × 4 px · shown ×1 · nearest", dump["values"]["preview.caption"]
        # A picture larger than the stage scrolls at 1:1 and fits at Fit.
        send(app, "select obj:6:0")
        app.dump(20, lambda d: d["values"].get("preview.caption", "").startswith("1000 × 1000 px · shown ×1 ")
                 and d["values"]["preview.scroll_max_y"] > 0)
        click_node(app, dump, 20, "Fit")
        dump = app.dump(predicate=lambda d: d["values"].get("preview.zoom") == 0 and d["values"]["preview.scroll_max_y"] == 0)
        assert dump["values"]["preview.scale"] < 1, dump["values"]["preview.scale"]
    finally:
        app.stop()
    try:
        # The same file through a real AT-SPI client.
        if shutil.which("dbus-run-session") is None:
            return
        env = dict(os.environ)
        env["GSETTINGS_BACKEND"] = "memory"
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
        result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display, "objects",
                                 path], env=env, capture_output=True, text=True, timeout=180)
        assert result.returncode == 0, result.stdout + result.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_encrypted_preview_and_object_menu(program, display, corpus):
    path = os.path.join(corpus, "structure/qpdf__enc-R2_V1_O_master.pdf")
    with open(path, "rb") as handle:
        data = handle.read()
    found = re.search(rb"(\d+) 0 obj\s*<<(?:(?!endobj).)*?/Type\s*/Page(?![s\w])", data, re.S)
    assert found, "a page object"
    number = int(found.group(1))
    app = App(program, display, args=[path])
    try:
        # The notice about the encryption may come first; browsing leads on.
        dump = app.dump(60, lambda d: "encrypted-browse" in d["widgets"] or d["values"].get("screen") == "document")
        if dump["values"].get("screen") != "document":
            app.click(app.settled()["widgets"]["encrypted-browse"])
        dump = opened(app, os.path.basename(path))
        app.click(dump["widgets"]["rail:Objects"])
        send(app, "select obj:%d:0" % number)
        dump = app.dump(30, lambda d: d["values"].get("preview.status") == "failed")
        assert dump["values"]["preview.sentence"] == "Cannot build the preview page: the file is encrypted."
        # The object menu of the header's name.
        name = node(dump, 4, "%d 0 obj" % number)
        app.click(name["rect"], button=3)
        dump = app.dump(predicate=lambda d: node(d, MENU_ITEM, "Copy id") is not None)
        menu = node(dump, MENU, "Object menu")
        assert menu, "the object menu is a menu"
        items = [n["name"] for n in dump["a11y"] if n["role"] == MENU_ITEM and n["parent"] == menu["id"]]
        assert items == ["Show in tree", "Object", "Raw bytes", "Copy id", "Copy JSON"], items
        click_node(app, dump, MENU_ITEM, "Copy id")
        dump = app.dump(predicate=lambda d: d["values"].get("clipboard.copied") == "obj:%d:0" % number)
        if shutil.which("xclip"):
            copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=app.env, capture_output=True,
                                    text=True, timeout=10).stdout
            assert copied == "obj:%d:0" % number, copied
    finally:
        app.stop()


def test_font_preview(program, display, corpus):
    path = os.path.join(corpus, "tagged/verapdf_ua1__7.1-t05-pass-b.pdf")
    app = App(program, display, args=[path])
    try:
        dump = opened(app, os.path.basename(path))
        app.click(dump["widgets"]["rail:Objects"])
        send(app, "select obj:9:0")
        dump = app.dump(30, lambda d: d["values"].get("preview.status") == "ready"
                        and d["values"].get("preview.glyph_cells", 0) > 0)
        values = dump["values"]
        assert values["preview.headline"].startswith("embedded (TrueType) · "), values["preview.headline"]
        assert values["preview.chips"].startswith("embedded · TrueType | LiberationSerif | "), values["preview.chips"]
        # The glyphs are drawn in their light tint on the dark stage.
        stage = dump["widgets"]["preview-stage"]
        shot = app.screenshot("font.png")
        inked = sum(1 for x in range(int(stage[0]), int(stage[2]), 2) for y in range(int(stage[1]), int(stage[3]), 2)
                    if sum(shot.getpixel((x, y))[:3]) > 600)
        assert inked > 20, inked
        # Resting between the glyph cells (a subset has no specimen) names
        # the object; resting on a cell names its glyph.
        x0, y0, x1, y1 = dump["widgets"]["preview-picture"]
        app.move(x0 + 48, y0 + 28)
        app.dump(10, lambda d: d["values"].get("preview.tooltip") == "Preview of 9 0 R")
        app.move(x0 + 22, y0 + 28)
        app.dump(10, lambda d: d["values"].get("preview.tooltip", "").startswith("Glyph "))
    finally:
        app.stop()


def test_header_names_the_revision_that_changed_the_object(program, display, corpus):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "revised.pdf")
    page_file(path, b"0 0 1 rg 10 10 100 100 re f")
    # An update that writes the content stream anew.
    with open(path, "rb") as handle:
        original = handle.read()
    previous = int(original.rsplit(b"startxref\n", 1)[1].split(b"\n", 1)[0])
    update = bytearray()
    offset = len(original)
    update += b"4 0 obj\n" + stream(b"", b"1 0 0 rg 10 10 50 50 re f") + b"\nendobj\n"
    xref = len(original) + len(update)
    update += b"xref\n4 1\n%010d 00000 n \n" % offset
    update += b"trailer\n<< /Size 5 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (previous, xref)
    with open(path, "ab") as handle:
        handle.write(update)
    app = App(program, display, args=[path])
    try:
        dump = opened(app, "revised.pdf")
        app.click(dump["widgets"]["rail:Objects"])
        send(app, "select obj:4:0")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name", "").startswith("4 0"))
        pills = dump["values"]["object_view.pills"].split(" | ")
        assert "changed in rev 2" in pills, pills
        # An object the update left alone names no revision.
        send(app, "select obj:3:0")
        dump = app.dump(predicate=lambda d: d["values"].get("object_view.name", "").startswith("3 0"))
        assert not any(pill.startswith("changed in rev") for pill in dump["values"]["object_view.pills"].split(" | "))
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def tagged_pages_file(path, count, lines=40):
    """A tagged file of `count` pages of `lines` lines each, every line a
    paragraph that owns one MCID, all under one Document element; page i is
    object 10 + 2i, its content 11 + 2i, and the paragraph of line m on page
    i object 10 + 2 count + lines i + m. Returns that numbering."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}

    def element(page, line):
        return 10 + 2 * count + lines * page + line
    kids, nums = [], []
    for page in range(count):
        body = b"BT /F1 10 Tf 14 TL 50 740 Td\n" + b"".join(
            b"/P <</MCID %d>> BDC (Line %d of page %d: the quick brown fox jumps over the lazy dog.) Tj T* EMC\n"
            % (line, line, page) for line in range(lines)) + b"ET"
        objects[10 + 2 * page] = b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /StructParents %d >>" % (
            11 + 2 * page, page)
        objects[11 + 2 * page] = stream(b"", body)
        refs = b" ".join(b"%d 0 R" % element(page, line) for line in range(lines))
        for line in range(lines):
            objects[element(page, line)] = b"<< /Type /StructElem /S /P /P 5 0 R /Pg %d 0 R /K %d >>" % (
                10 + 2 * page, line)
        kids.append(refs)
        nums.append(b"%d [%s]" % (page, refs))
    objects[2] = (b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] "
                  b"/Resources << /Font << /F1 3 0 R >> >> >>"
                  % (b" ".join(b"%d 0 R" % (10 + 2 * page) for page in range(count)), count))
    objects[4] = b"<< /Type /StructTreeRoot /K 5 0 R /ParentTree 6 0 R /ParentTreeNextKey %d >>" % count
    objects[5] = b"<< /Type /StructElem /S /Document /P 4 0 R /K [%s] >>" % b" ".join(kids)
    objects[6] = b"<< /Nums [%s] >>" % b" ".join(nums)
    write_pdf(path, objects)
    return element


def test_facts_of_pages_the_cache_let_go_arrive_without_waiting(program, display, corpus):
    """With a cache of 1 MiB, most pages of the file are let go after the
    load. Selecting marked content, an operator, an element and a content
    stream on such pages, and the font that every page draws, shows their
    facts once the pages have come, and the frame never waits for a
    capture: the count of its waits stays where it was before the
    selections, nor when the Objects tab opens."""
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "tagged.pdf")
    element = tagged_pages_file(path, 60)
    app = App(program, display, args=[path], extra_env={"QUORVEN_CAPTURE_CACHE_MIB": "1"})

    def panel(dump):
        text = dump["values"].get("inspector")
        return json.loads(text) if text else None

    def rows(dump):
        return {(row["section"], row["key"]): row["value"] for row in panel(dump)["rows"]}
    try:
        opened(app, "tagged.pdf")
        waits = app.settled(60)["values"]["captures.frame_waits"]
        cases = [
            ("mc:20:3", "Line 3 of page 20"),
            ("op:30:5", None),
            ("struct:%d:0" % element(40, 7), "Line 7 of page 40"),
        ]
        for key, text in cases:
            send(app, "select " + key)
            dump = app.dump(30, lambda d: d["values"].get("selection") == key and panel(d)
                            and panel(d)["mode"] == "target" and key in panel(d)["subtitle"])
            dump = app.settled()
            assert dump["values"]["captures.frame_waits"] == waits, (key, dump["values"]["captures.frame_waits"])
            if text:
                assert any(text in value for value in rows(dump).values()), (key, rows(dump))
        # The Objects tab gathers the current page's resources when it
        # first opens, on a worker when the page is not in memory.
        app.click(dump["widgets"]["rail:Objects"])
        app.dump(predicate=lambda d: d["values"].get("centre.view") == "objects")
        assert app.settled(60)["values"]["captures.frame_waits"] == waits
        content = 11 + 2 * 50
        for number, title in ((content, "Page 51's drawing instructions"), (3, "Font")):
            key = "obj:%d:0" % number
            send(app, "select " + key)
            dump = app.dump(30, lambda d: d["values"].get("object_view.name") == "%d 0 obj" % number
                            and panel(d) and panel(d)["mode"] == "object")
            dump = app.settled()
            assert dump["values"]["object_view.title"].startswith(title), dump["values"]["object_view.title"]
            assert dump["values"]["captures.frame_waits"] == waits, (key, dump["values"]["captures.frame_waits"])
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


TESTS = [
    test_object_view_lines_links_history_and_canvas,
    test_raw_bytes_of_a_large_stream_reach_the_last_row,
    test_image_preview_matches_pdfimages,
    test_encrypted_preview_and_object_menu,
    test_font_preview,
    test_header_names_the_revision_that_changed_the_object,
    test_facts_of_pages_the_cache_let_go_arrive_without_waiting,
]

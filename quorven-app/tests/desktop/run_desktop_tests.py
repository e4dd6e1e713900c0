"""Desktop tests of quorven-app: the window, the theme on screen, the fonts,
idle frame pacing, the widgets driven by xdotool, and accessibility through
a real AT-SPI client. Each scenario runs on an X server of its own, so that
CTest runs them side by side. Prints one line per scenario and "N passed,
N failed, N skipped"."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import canvas_card_tests  # noqa: E402
import canvas_overlay_tests  # noqa: E402
import drawer_tests  # noqa: E402
import e2e_tests  # noqa: E402
import harness  # noqa: E402
import inspector_rows_tests  # noqa: E402
import inspector_tests  # noqa: E402
import navigator_tests  # noqa: E402
import object_view_tests  # noqa: E402
import screens_tests  # noqa: E402
import shell_tests  # noqa: E402
from harness import App, XServer, close  # noqa: E402
from PIL import Image  # noqa: E402

PANEL = (0x10, 0x13, 0x17)
CENTRE = (0x0A, 0x0C, 0x0F)
CARD = (0x12, 0x15, 0x19)
STRONG_TEXT = (0xE7, 0xEA, 0xEE)
TEXT = (0xA2, 0xAA, 0xB6)


def test_window_hints_title_and_theme(program, display):
    app = App(program, display)
    try:
        dump = app.settled()
        assert dump["title"] == "quorven", dump["title"]
        assert (dump["width"], dump["height"]) == (1440, 900), (dump["width"], dump["height"])
        hints = app.xprop("WM_NORMAL_HINTS")
        assert "minimum size: 1100 by 700" in hints, hints
        # The first image of the application icon is 256 by 256 pixels.
        icon = app.xprop("-f", "_NET_WM_ICON", "32c", " = $0, $1\n", "_NET_WM_ICON")
        assert "_NET_WM_ICON(CARDINAL) = 256, 256" in icon, icon[:200]
        names = app.xprop("WM_NAME", "_NET_WM_NAME")
        assert '"quorven"' in names, names
        shot = app.screenshot()
        assert shot.size == (1440, 900), shot.size
        # The menu strip has the panel colour; the welcome card in the
        # central area has its own fill and no shadow; the heading is strong
        # text.
        assert close(shot.getpixel((4, 4))[:3], PANEL, 1), shot.getpixel((4, 4))
        card = dump["widgets"]["welcome-card"]
        probe = (int(card[2]) - 12, int(card[3]) - 20)
        assert close(shot.getpixel(probe)[:3], CARD, 1), (shot.getpixel(probe), CARD)
        below = shot.getpixel((int((card[0] + card[2]) / 2), int(card[3]) + 12))[:3]
        assert close(below, CENTRE, 1), below
        beside = shot.getpixel((int(card[0]) - 80, int((card[1] + card[3]) / 2)))[:3]
        assert close(beside, CENTRE, 1), beside
        heading = dump["widgets"]["welcome-heading"]
        brightest = max((shot.getpixel((x, y))[:3] for x in range(int(heading[0]), int(heading[2]))
                         for y in range(int(heading[1]), int(heading[3]))), key=sum)
        assert close(brightest, STRONG_TEXT, 6), brightest
    finally:
        app.stop()


def test_idle_window_draws_almost_nothing(program, display):
    app = App(program, display)
    try:
        before = app.settled()["frame"]
        time.sleep(3)
        after = app.dump()["frame"]
        assert after - before <= 3, (before, after)
    finally:
        app.stop()


def test_every_face_and_size_renders(program, display):
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        shot = app.screenshot()
        background = shot.getpixel((4, 4))[:3]
        samples = [name for name in dump["widgets"] if name.startswith(("font-", "fallback-"))]
        assert len(samples) == 24, samples
        for name in samples:
            x0, y0, x1, y1 = (int(v) for v in dump["widgets"][name])
            inked = sum(1 for x in range(x0, x1) for y in range(y0, y1)
                        if not close(shot.getpixel((x, y))[:3], background, 12))
            assert inked > 10, (name, inked)
    finally:
        app.stop()


def inked_pixels(shot, rect, background, tolerance=12):
    x0, y0, x1, y1 = (int(v) for v in rect)
    return [(x, y) for x in range(x0, x1) for y in range(y0, y1)
            if not close(shot.getpixel((x, y))[:3], background, tolerance)]


def test_disclosure_triangles_at_text_size(program, display):
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        shot = app.screenshot()
        background = shot.getpixel((4, 4))[:3]
        for index in range(12):
            ink = inked_pixels(shot, dump["widgets"]["fallback-%d" % index], background, 40)
            letters = inked_pixels(shot, dump["widgets"]["font-%d" % index], background, 40)
            height = max(y for _, y in ink) - min(y for _, y in ink) + 1
            letter_height = max(y for _, y in letters) - min(y for _, y in letters) + 1
            # As tall as lower-case letters at least: half the height of the
            # label's ink, which runs from cap height to the descenders.
            assert height * 2 >= letter_height, (index, height, letter_height)
    finally:
        app.stop()


SCRIPTS = ("latin", "greek", "cyrillic", "hebrew", "arabic", "devanagari", "thai", "chinese", "japanese", "korean")

# The lines of the script page that must be shaped, each with a letter that
# fontconfig finds the script's font by, as the program does.
SHAPED_SCRIPTS = {
    "hebrew": ("\u05d8\u05e7\u05e1\u05d8 \u05d7\u05dc\u05d5\u05e4\u05d9", "05d0"),
    "arabic": ("\u0627\u0644\u0646\u0635 \u0627\u0644\u0628\u062f\u064a\u0644", "0627"),
    "devanagari": ("\u0935\u0948\u0915\u0932\u094d\u092a\u093f\u0915 \u092a\u093e\u0920", "0915"),
    "thai": ("\u0e02\u0e49\u0e2d\u0e04\u0e27\u0e32\u0e21\u0e17\u0e32\u0e07\u0e40\u0e25\u0e37\u0e2d\u0e01", "0e01"),
}


def em_pixels(path, line_height):
    """The pixels per em at which the program's font loader draws `path` for
    a line `line_height` pixels high: it sizes every face so that the hhea
    ascender less descender fills the line."""
    with open(path, "rb") as handle:
        data = handle.read()
    tables = {}
    for index in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * index:28 + 16 * index])
        tables[tag] = offset
    head, hhea = tables[b"head"], tables[b"hhea"]
    units_per_em = struct.unpack(">H", data[head + 18:head + 20])[0]
    ascender, descender = struct.unpack(">hh", data[hhea + 4:hhea + 8])
    return line_height * units_per_em / (ascender - descender)


def ink_columns(image, share=0.25):
    """The ink's bounding box (x0, y0, x1, y1) on the image's corner colour and
    the ink of each of its columns, each pixel counting by how far it stands
    out from the corner against the strongest contrast in the image (so that
    muted text and white text on black weigh alike). The box holds the
    pixels that stand out by at least `share` of that contrast."""
    rgb = image.convert("RGB")
    background = rgb.getpixel((0, 0))
    width, height = rgb.size
    contrast = {(x, y): sum(abs(a - b) for a, b in zip(rgb.getpixel((x, y)), background))
                for y in range(height) for x in range(width)}
    strongest = max(contrast.values())
    assert strongest > 60, "no ink"
    inked = [point for point, value in contrast.items() if value >= strongest * share]
    x0, x1 = min(x for x, _ in inked), max(x for x, _ in inked) + 1
    y0, y1 = min(y for _, y in inked), max(y for _, y in inked) + 1
    profile = [0.0] * (x1 - x0)
    for (x, _), value in contrast.items():
        if x0 <= x < x1:
            profile[x - x0] += value / strongest
    return (x0, y0, x1, y1), profile


def correlation(first, second, reach=3):
    """Pearson's correlation of two column profiles at the best of the
    shifts of up to `reach` pixels between them, each padded with blank
    columns, so that a pixel more of faint ink at one end does not count."""
    length = max(len(first), len(second)) + 2 * reach
    padded = [0.0] * reach + first + [0.0] * (length - reach - len(first))
    mean = sum(padded) / length
    best = -1.0
    for shift in range(2 * reach + 1):
        other = ([0.0] * shift + second + [0.0] * length)[:length]
        other_mean = sum(other) / length
        covariance = sum((a - mean) * (b - other_mean) for a, b in zip(padded, other))
        spread = (sum((a - mean) ** 2 for a in padded) * sum((b - other_mean) ** 2 for b in other)) ** 0.5
        best = max(best, covariance / spread if spread else 0.0)
    return best


def hb_view_ink(name, text, font, line_height, folder):
    """The ink box and column profile of `text` as hb-view shapes and draws it
    with `font` at the size the program draws a `line_height` line in."""
    reference_path = os.path.join(folder, "hb-view-%s.png" % name)
    subprocess.run(["hb-view", "--font-file=" + font, "--font-size=%.4f" % em_pixels(font, line_height),
                    "--margin=8", "--foreground=FFFFFF", "--background=000000", "-O", "png", "-o", reference_path,
                    text], check=True, capture_output=True)
    return ink_columns(Image.open(reference_path))


def check_shaped_ink(drawn_image, name, text, font, folder, line_height=16.0):
    """The ink of `drawn_image` against the same text that HarfBuzz's hb-view
    shapes and draws with the same font file at the same size: as wide and
    as tall within a few pixels, and with columns of ink that rise and fall
    in the same places, so that letters stand in the same order and forms."""
    drawn_box, drawn = ink_columns(drawn_image)
    reference_box, reference = hb_view_ink(name, text, font, line_height, folder)
    drawn_width, reference_width = drawn_box[2] - drawn_box[0], reference_box[2] - reference_box[0]
    drawn_height, reference_height = drawn_box[3] - drawn_box[1], reference_box[3] - reference_box[1]
    assert abs(drawn_width - reference_width) <= max(3, reference_width * 0.05), (name, drawn_width, reference_width)
    assert abs(drawn_height - reference_height) <= 3, (name, drawn_height, reference_height)
    alike = correlation(drawn, reference)
    mirrored = correlation(drawn, reference[::-1])
    assert alike >= 0.75 and alike > mirrored + 0.3, (name, alike, mirrored)
    return alike


def check_shaped_line(shot, rect, name, text, font, folder):
    """A line of the script page, with a margin for marks above and below."""
    x0, y0, x1, y1 = (int(v) for v in rect)
    return check_shaped_ink(shot.crop((x0 - 4, y0 - 4, x1 + 4, y1 + 4)), name, text, font, folder)


def test_text_in_every_script(program, display):
    app = App(program, display, page="scripts")
    try:
        dump = app.settled()
        shot = app.screenshot()
        values = dump["values"]
        background = shot.getpixel((4, 4))[:3]
        for script in SCRIPTS:
            rect = dump["widgets"]["script-" + script]
            assert values["script.missing." + script] == 0, (script, values["script.missing." + script])
            ink = inked_pixels(shot, rect, background)
            assert len(ink) > 40, (script, len(ink))
            # Ink spreads over the line, glyph after glyph, not one box.
            assert max(x for x, _ in ink) - min(x for x, _ in ink) > (rect[2] - rect[0]) * 0.6, script
        # Right-to-left and complex scripts are shaped and in visual order,
        # as HarfBuzz itself draws them in the font fontconfig picks.
        folder = tempfile.mkdtemp(prefix="quorven-shaping-")
        try:
            likeness = {}
            for name, (text, letter) in SHAPED_SCRIPTS.items():
                font = subprocess.run(["fc-match", "-f", "%{file}", "sans-serif:charset=" + letter],
                                      check=True, capture_output=True, text=True).stdout
                assert values["script.font." + name] == font, (name, values["script.font." + name], font)
                likeness[name] = check_shaped_line(shot, dump["widgets"]["script-" + name], name, text, font, folder)
            print("  shaped lines against hb-view: " + ", ".join("%s %.2f" % item for item in likeness.items()),
                  flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        # A code point that no font has draws the empty box.
        assert values["script.missing.unassigned"] == 1, values["script.missing.unassigned"]
        assert inked_pixels(shot, dump["widgets"]["script-unassigned"], background), "no box drawn"
        assert values["atlas.width"] <= values["atlas.gl_max"] and values["atlas.height"] <= values["atlas.gl_max"]
        first = int(values["scripts.first_frame"])
        print("  the frame that first drew the ten scripts took %.1f ms (the one before %.1f ms); atlas %dx%d"
              % (values["frame_ms.%d" % first], values["frame_ms.%d" % (first - 1)], values["atlas.width"],
                 values["atlas.height"]), flush=True)
    finally:
        app.stop()


def utf16_string(text):
    """A PDF text string of `text` in UTF-16BE with its byte order mark."""
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def test_document_text_in_other_scripts_is_shaped(program, display):
    """A tagged file whose figure's alternate text is Arabic and whose
    paragraph's actual text is Hebrew: the tree draws both from the shaped
    glyphs, and their accessible names keep the text in logical order."""
    alt = SHAPED_SCRIPTS["arabic"][0]
    actual = SHAPED_SCRIPTS["hebrew"][0]
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 4 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        4: b"<< /Type /StructTreeRoot /K 5 0 R >>",
        5: b"<< /Type /StructElem /S /Document /P 4 0 R /K [6 0 R 7 0 R] >>",
        6: b"<< /Type /StructElem /S /Figure /P 5 0 R /Alt " + utf16_string(alt) + b" >>",
        7: b"<< /Type /StructElem /S /P /P 5 0 R /ActualText " + utf16_string(actual) + b" >>",
    }
    folder = tempfile.mkdtemp(prefix="quorven-scripts-")
    path = os.path.join(folder, "scripts.pdf")
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for number in sorted(objects):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as handle:
        handle.write(out)
    app = App(program, display, args=[path])
    try:
        navigator_tests.installed(app, "scripts.pdf")
        navigator_tests.choose_tab(app, navigator_tests.TAGS)
        navigator_tests.expand_all(app)

        def shown(dump):
            names = [node["name"] for node in dump["a11y"] if node["role"] == navigator_tests.TREE_ITEM]
            return any(alt in name for name in names) and any(actual in name for name in names)

        dump = app.dump(predicate=shown)
        names = [node["name"] for node in dump["a11y"] if node["role"] == navigator_tests.TREE_ITEM]
        assert "Figure " + alt in names, names
        dump = app.settled()
        # Both texts, 21 letters, came from the shaped glyphs.
        assert dump["values"].get("shaped.drawn", 0) >= 21, dump["values"].get("shaped.drawn")
        # Each text ends its row, after the role: the ink at the row's right
        # end, as wide as hb-view draws the text in the monospace previews'
        # 10-point line, is that text shaped.
        shot = app.screenshot()
        for name, text, letter in (("tree-arabic", alt, "0627"), ("tree-hebrew", actual, "05d0")):
            row = next(node["rect"] for node in dump["a11y"]
                       if node["role"] == navigator_tests.TREE_ITEM and node["name"].endswith(text))
            font = subprocess.run(["fc-match", "-f", "%{file}", "sans-serif:charset=" + letter],
                                  check=True, capture_output=True, text=True).stdout
            row_image = shot.crop(tuple(int(v) for v in row))
            row_box, _ = ink_columns(row_image)
            reference_box, _ = hb_view_ink(name, text, font, 10.0, folder)
            width = reference_box[2] - reference_box[0]
            detail = row_image.crop((row_box[2] - width - 3, 0, row_box[2] + 1, row_image.height))
            likeness = check_shaped_ink(detail, name, text, font, folder, line_height=10.0)
            print("  %s against hb-view: %.2f" % (name, likeness), flush=True)
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_primary_button_corners_are_anti_aliased(program, display):
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        shot = app.screenshot()
        x0, y0, x1, y1 = (int(v) for v in dump["widgets"]["primary"])
        # Each pixel row through the rounded top-left corner passes from the
        # panel to the body through at least one partly covered pixel, as the
        # other buttons' corners do; an aliased edge jumps in one step.
        for y in range(y0, y0 + 4):
            greens = [shot.getpixel((x, y))[1] for x in range(x0 - 1, x0 + 8)]
            body = max(greens)
            low = greens[0]
            between = [g for g in greens if low + 8 < g < body - 8]
            assert between, (y, greens)
    finally:
        app.stop()


def test_widgets_respond_to_xdotool_clicks(program, display):
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        values = dump["values"]
        assert values["clicks.ghost"] == 0 and values["switch.stepper"] is False, values
        widgets = dump["widgets"]
        app.click(widgets["ghost"])
        app.dump(predicate=lambda d: d["values"]["clicks.ghost"] == 1)
        app.click(widgets["switch-stepper"])
        app.dump(predicate=lambda d: d["values"]["switch.stepper"] is True)
        app.click(widgets["switch-boxes"])
        app.dump(predicate=lambda d: d["values"]["switch.boxes"] is False)
        # A disabled button takes no click.
        app.click(widgets["disabled"])
        assert app.settled()["values"]["clicks.disabled"] == 0
        # The copy button appears while the row is hovered, at its right end.
        row = widgets["row-tc"]
        centre_y = (row[1] + 14)
        app.move(row[2] - 18, centre_y)
        app.click([row[2] - 19, centre_y - 1, row[2] - 17, centre_y + 1])
        copied = app.dump(predicate=lambda d: d["values"]["row.copies"] == 1)
        assert copied["values"]["clipboard"] == "Tc 0.25", copied["values"]["clipboard"]
        app.click(widgets["row-object-value"])
        app.dump(predicate=lambda d: d["values"]["row.link_clicks"] == 1)
    finally:
        app.stop()


ACCENT = (0x3D, 0xD6, 0xF5)


def test_keyboard_reaches_and_activates_every_widget(program, display):
    app = App(program, display, page="widgets")
    try:
        x0, y0, x1, _ = app.settled()["widgets"]["ghost"]
        edge = (int((x0 + x1) / 2), int(y0))
        before = app.screenshot("before.png").getpixel(edge)[:3]
        app.key("Tab")
        app.dump(predicate=lambda d: d["values"].get("focus") == "ghost")
        # The focus outline lies on the button's edge: the accent colour over
        # the panel, most of a pixel's coverage.
        after = app.screenshot("after.png").getpixel(edge)[:3]
        assert all(after[c] - before[c] >= 0.6 * (ACCENT[c] - before[c]) for c in (1, 2)), (before, after)
        # Tab walks the widgets in order, skipping the disabled one; Shift+Tab
        # walks back.
        order = ["primary", "secondary", "selected", "icon-only", "switch-stepper", "switch-boxes"]
        for name in order:
            app.key("Tab")
            app.dump(predicate=lambda d, name=name: d["values"].get("focus") == name)
        app.key("shift+Tab")
        app.dump(predicate=lambda d: d["values"].get("focus") == "switch-stepper")
        # Space toggles a switch; Return and Space press buttons as a click does.
        app.key("space")
        app.dump(predicate=lambda d: d["values"]["switch.stepper"] is True)
        for name in ("icon-only", "selected", "secondary", "primary"):
            app.key("shift+Tab")
            app.dump(predicate=lambda d, name=name: d["values"].get("focus") == name)
        app.key("Return")
        app.dump(predicate=lambda d: d["values"]["clicks.primary"] == 1)
        app.key("space")
        app.dump(predicate=lambda d: d["values"]["clicks.primary"] == 2)
        # The property row's link takes the keyboard too.
        for name in order[1:] + ["row-object-value"]:
            app.key("Tab")
            app.dump(predicate=lambda d, name=name: d["values"].get("focus") == name)
        app.key("Return")
        app.dump(predicate=lambda d: d["values"]["row.link_clicks"] == 1)
    finally:
        app.stop()


def test_accessibility_sends_only_changes(program, display):
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        updates = dump["values"]["a11y.updates"]
        time.sleep(1.0)
        assert app.dump()["values"]["a11y.updates"] == updates, "updates while nothing changed"
        # Scrolling the long list sends the entries that moved or appeared
        # and the list, not the whole tree.
        box = dump["widgets"]["long-list"]
        app.move((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        app.scroll(5)
        scrolled = app.dump(predicate=lambda d: d["values"]["a11y.updates"] > updates
                            and any(n["name"] == "Entry 8" for n in d["a11y"]))
        sent = app.settled()["values"]["a11y.sent"]
        total = len(scrolled["a11y"]) + 1
        assert 0 <= sent < total / 2, (sent, total)
    finally:
        app.stop()


def test_icons_on_screen_match_rsvg_convert(program, display):
    if shutil.which("rsvg-convert") is None:
        raise harness.Skip("rsvg-convert is not installed")
    lucide = sys.argv[2] if len(sys.argv) > 2 else ""
    if not os.path.isdir(lucide):
        raise harness.Skip("lucide-static is not in the build tree")
    app = App(program, display, page="widgets")
    try:
        dump = app.settled()
        shot = app.screenshot()
        worst = {}
        for index in range(51):
            name = dump["values"]["icon-name-%d" % index]
            x0, y0, _, _ = (int(round(v)) for v in dump["widgets"]["icon-%d" % index])
            reference = harness.rsvg_icon(lucide, name, TEXT, PANEL)
            crop = shot.crop((x0, y0, x0 + 28, y0 + 28)).convert("RGB")
            difference = max(abs(a - b) for p, q in zip(crop.getdata(), reference.getdata()) for a, b in zip(p, q))
            worst[name] = difference
        bad = {name: value for name, value in worst.items() if value > 2}
        assert not bad, bad
    finally:
        app.stop()


def test_no_display_exits_with_status_1(program, display):
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([program], env=env, capture_output=True, text=True, timeout=20)
    assert result.returncode == 1, result.returncode
    assert result.stderr.startswith("Error: cannot open the window:"), result.stderr


def test_startup_path_that_is_not_there(program, display):
    missing = "/nonexistent/quorven/missing.pdf"
    app = App(program, display, args=[missing])
    try:
        dump = app.settled()
        wanted = "Cannot open missing.pdf: cannot read %s: No such file or directory" % missing
        assert dump["values"]["status"] == wanted, dump["values"]["status"]
        assert any(node["name"] == wanted and node["role"] == 4 for node in dump["a11y"]), dump["a11y"]
    finally:
        app.stop()


def test_accessibility_over_atspi(program, display):
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    env = dict(os.environ)
    env["GSETTINGS_BACKEND"] = "memory"
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
    result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display], env=env,
                            capture_output=True, text=True, timeout=180)
    assert result.returncode == 0, result.stdout + result.stderr


TESTS = [
    test_window_hints_title_and_theme,
    test_idle_window_draws_almost_nothing,
    test_every_face_and_size_renders,
    test_disclosure_triangles_at_text_size,
    test_text_in_every_script,
    test_document_text_in_other_scripts_is_shaped,
    test_primary_button_corners_are_anti_aliased,
    test_widgets_respond_to_xdotool_clicks,
    test_keyboard_reaches_and_activates_every_widget,
    test_accessibility_sends_only_changes,
    test_icons_on_screen_match_rsvg_convert,
    test_no_display_exits_with_status_1,
    test_startup_path_that_is_not_there,
    test_accessibility_over_atspi,
]

# The scenarios that read the corpus, one module a part of the window.
CORPUS_TESTS = [test for module in (shell_tests, screens_tests, canvas_card_tests, object_view_tests, navigator_tests, drawer_tests, e2e_tests, canvas_overlay_tests, inspector_tests)
                for test in module.TESTS]
CORPUS_TESTS += inspector_rows_tests.TESTS


# How long a scenario may take on a slow machine, by default and for the
# ones that wait on long work (veraPDF, AT-SPI sessions, large files).
TIME_LIMIT = 240
TIME_LIMITS = {
    "test_validation_with_the_real_verapdf": 900,
    "test_keyboard_and_atspi_only": 480,
    "test_a_users_path_with_the_mouse": 480,
    "test_canvas_shows_what_the_command_line_renders": 360,
    "test_tree_tabs_match_the_command_line": 360,
}


# The scenarios that hold the program to a budget of processor time or of
# time on the clock run alone: the other scenarios' programs would share the
# processors' caches and memory with it and count against the budget.
ALONE = {
    "test_opening_a_large_file_never_stalls_a_frame",
    "test_canvas_scrolls_and_zooms",
    "test_canvas_of_five_thousand_pages",
    "test_closing_while_a_page_renders_exits_at_once",
    "test_four_thousand_boxes_not_painted_yet",
    "test_a_large_tree_stays_virtual",
    "test_a_selection_in_a_thousand_pages_takes_one_frame",
    "test_raw_bytes_of_a_large_stream_reach_the_last_row",
    "test_ten_thousand_operators_scroll_within_a_frame",
    "test_ten_thousand_findings_scroll_within_a_frame",
}


def scenarios():
    """Every scenario and whether it reads the corpus, in the order of a
    whole run."""
    return [(test, False) for test in TESTS] + [(test, True) for test in CORPUS_TESTS]


def run_scenario(test, arguments):
    """Runs one scenario on an X server and in a temporary folder of its
    own, so that scenarios run side by side share nothing; returns "PASS",
    "FAIL" or "SKIP"."""
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="quorven-scenario-")
    # Temporary files, and the runtime folder where the AT-SPI bus of a
    # session puts its socket (else ~/.cache/at-spi/bus, one for all).
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    saved = {name: os.environ.get(name) for name in ("TMPDIR", "XDG_RUNTIME_DIR")}
    os.environ.update({"TMPDIR": folder, "XDG_RUNTIME_DIR": runtime})
    tempfile.tempdir = None
    server = None
    try:
        server = XServer()
        test(arguments[0], server.display, *arguments[1:])
        print("PASS %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
        return "PASS"
    except harness.Skip as reason:
        print("SKIP %s: %s" % (test.__name__, reason), flush=True)
        return "SKIP"
    except Exception:  # noqa: BLE001 - every failure is reported and counted
        print("FAIL %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
        traceback.print_exc()
        sys.stdout.flush()
        return "FAIL"
    finally:
        if server is not None:
            server.stop()
        for name, value in saved.items():
            if value is None:
                del os.environ[name]
            else:
                os.environ[name] = value
        tempfile.tempdir = None
        shutil.rmtree(folder, ignore_errors=True)


def main():
    """run_desktop_tests.py --list: every scenario's name, time limit in
    seconds and whether it runs alone or beside others, one a line. run_desktop_tests.py PROGRAM LUCIDE CORPUS [NAME...]:
    the named scenarios, or all of them, one after the other. Exits with 0
    when none failed, 1 when one did, and 77 when all were skipped."""
    if sys.argv[1:] == ["--list"]:
        for test, _ in scenarios():
            print("%s %d %s" % (test.__name__, TIME_LIMITS.get(test.__name__, TIME_LIMIT),
                                "alone" if test.__name__ in ALONE else "beside"))
        return 0
    program = sys.argv[1]
    corpus = sys.argv[3] if len(sys.argv) > 3 else None
    chosen = scenarios()
    if len(sys.argv) > 4:
        known = {test.__name__: (test, reads) for test, reads in chosen}
        unknown = [name for name in sys.argv[4:] if name not in known]
        if unknown:
            print("no such scenario: %s" % ", ".join(unknown))
            return 1
        chosen = [known[name] for name in sys.argv[4:]]
    missing = harness.tools_missing()
    if missing:
        print("desktop tests skipped: %s not installed (scripts/setup.sh installs them)" % ", ".join(missing))
        return harness.SKIP
    outcomes = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    for test, reads_corpus in chosen:
        if reads_corpus and not (corpus and os.path.isdir(corpus)):
            print("SKIP %s: no corpus folder" % test.__name__, flush=True)
            outcomes["SKIP"] += 1
            continue
        outcomes[run_scenario(test, (program, corpus) if reads_corpus else (program,))] += 1
    print("%d passed, %d failed, %d skipped" % (outcomes["PASS"], outcomes["FAIL"], outcomes["SKIP"]))
    if outcomes["FAIL"]:
        return 1
    return 0 if outcomes["PASS"] else harness.SKIP


if __name__ == "__main__":
    sys.exit(main())

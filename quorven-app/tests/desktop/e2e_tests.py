"""End-to-end sessions of the desktop program on real tagged corpus files,
as a user works: open one from the welcome screen, watch the opening card,
browse the Tags tab, select a figure and read its facts, isolate it, measure
on the page, play the paint order, move through the drawer's tabs, read the
speech of the document under each reader model beside `quorven-cli speech`,
open a second file, which comes up in a window of its own, and there an
object and its preview; and validate with the real veraPDF and read a
finding. One session uses the mouse; the other only the keyboard and AT-SPI
actions, from opening the file to reading a finding (veraPDF runs in that
one only, to keep the suite short). Each step checks the dump, the pixels on
screen and the accessibility tree the program hands to AT-SPI (the keyboard
session reads it through a real AT-SPI client).

Run as a script with "atspi PROGRAM DISPLAY CORPUS" inside dbus-run-session
for the keyboard session's AT-SPI client."""

import json
import os
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from PIL import ImageGrab  # noqa: E402

import harness  # noqa: E402
from harness import App, close  # noqa: E402
from canvas_card_tests import cli_render, page_pixels_match  # noqa: E402
from canvas_overlay_tests import page_map  # noqa: E402
from drawer_tests import click_until  # noqa: E402
from inspector_tests import panel, rows_by_section  # noqa: E402
from navigator_tests import TAGS, choose_tab, cli_json, dump_rows, expand_all, preorder  # noqa: E402
from shell_tests import cli_program, corpus_file  # noqa: E402

TAGGED = "tagged/itext__88th_Academy_Awards_mult_roots.pdf"
# A smaller tagged file for the keyboard session, whose AT-SPI tree reads
# faster and which veraPDF checks sooner.
SMALL_TAGGED = "tagged/pdfium__tagged_mcr_multipage.pdf"
READERS = [("Structure (spec)", "structure"), ("Acrobat (NVDA/JAWS)", "acrobat"), ("Firefox", "firefox"),
           ("Chrome/Edge", "chromium")]
# The second file: a figure that paints a 50 by 50 black image, object 6.
SECOND = "tagged/pdfium__tagged_alt_text.pdf"
SECOND_IMAGE = "6 0 obj"
TITLE_SUFFIX = " \u2014 quorven"
ACCENT = (0x3D, 0xD6, 0xF5)


def verapdf_home():
    """The veraPDF folder of the data directory the set-up filled, if any."""
    data = os.environ.get("QUORVEN_DATA_DIR") or os.path.join(
        os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share"), "quorven")
    folder = os.path.join(data, "verapdf")
    if os.path.isdir(folder) and any(os.access(os.path.join(folder, v, "verapdf"), os.X_OK)
                                     for v in os.listdir(folder)):
        return folder
    return None


def seeded_data(path):
    """A data folder whose recent files list `path`, with the set-up's
    veraPDF linked in when there is one."""
    data = tempfile.mkdtemp(prefix="quorven-e2e-")
    entry = {"path": path, "name": os.path.basename(path), "pages": 2, "tagged": True,
             "opened_at": int(time.time()) - 60}
    with open(os.path.join(data, "recents.json"), "w") as handle:
        json.dump({"files": [entry]}, handle)
    verapdf = verapdf_home()
    if verapdf:
        os.symlink(verapdf, os.path.join(data, "verapdf"))
    return data, verapdf is not None


def cli_speech(program, path, preset):
    out = subprocess.run([cli_program(program), "speech", path, "--preset", preset], capture_output=True,
                         check=True, text=True, timeout=60).stdout
    return json.loads(out)["items"]


def expected_prefix(item):
    role = item["role"] if item.get("role") is not None else "text"
    return "Item %d: %s \u00b7 %s" % (item["index"], role, item["text"] or "(no name)")


def check_speech_lines(lines, items):
    """The rows shown from the top equal the command line's first items."""
    shown = [line for line in lines if line]
    assert shown, "no speech rows shown"
    assert len(shown) <= len(items), (len(shown), len(items))
    for line, item in zip(shown, items):
        assert line.startswith(expected_prefix(item)), (line, expected_prefix(item))


# The AT-SPI role names of the dump's roles that the keyboard session reads.
ROLE_NAMES = {8: "list", 9: "list item", 10: "page tab list", 11: "page tab"}


def installed(app, name, timeout=60.0):
    return app.dump(timeout, lambda d: d["title"] == name + TITLE_SUFFIX and d["values"].get("screen") == "document")


def nodes(dump, role=None, name=None):
    return [n for n in dump["a11y"] if (role is None or n["role"] == role) and (name is None or n["name"] == name)]


def rect_of(node):
    return node["rect"]


def nearest(shot, points, colour):
    """The pixel nearest in colour to `colour` among `points`."""
    return min((shot.getpixel((int(x), int(y)))[:3] for x, y in points),
               key=lambda c: sum(abs(a - b) for a, b in zip(c, colour)))


def browse_tags_and_select_the_figure(app, program, path):
    """The Tags tab lists the command line's tree; a click on the figure's
    row selects it, the inspector shows its facts and the canvas outlines
    it. Returns the figure's id."""
    choose_tab(app, TAGS)
    expected = preorder(cli_json(program, "tree", "--kind", "tags", path))
    expand_all(app)
    dump = app.dump(predicate=lambda d: d["values"].get("navigator.listed") == len(expected))
    assert dump_rows(dump) == expected, (dump_rows(dump)[:5], expected[:5])
    assert nodes(dump, role=6, name="Navigator tree"), "the tags are not a tree"
    figure_id = next(row.split("\t")[0] for row in expected if row.split("\t")[1] == "Figure")
    # The figure is the first element of the first section, in view.
    rows = [n for n in nodes(dump, role=7) if n["name"].startswith("Figure")]
    assert len(rows) == 1, [n["name"] for n in nodes(dump, role=7)][:12]
    dump = click_until(app, rows[0]["rect"], lambda d: d["values"]["selection"] == figure_id
                       and panel(d) is not None and figure_id in panel(d)["subtitle"])
    dump = app.dump(predicate=lambda d: [n["selected"] for n in nodes(d, role=7) if n["name"] == rows[0]["name"]]
                    == [True])

    # Its facts are the command line's, and readable one row at a time.
    expected_facts = cli_json(program, "node", path, figure_id)
    shown = rows_by_section(panel(dump))
    for group in expected_facts["groups"]:
        facts = [(row["key"], row["value"]) for row in group["rows"]]
        assert shown.get(group["name"], [])[:len(facts)] == facts, (group["name"], shown.get(group["name"]))
    alt = [value for group in expected_facts["groups"] for key, value in
           ((row["key"], row["value"]) for row in group["rows"]) if key == "Alt"]
    assert alt and any(n["name"] == "Alt: " + alt[0] for n in dump["a11y"]), (alt, [n["name"] for n in dump["a11y"]
                                                                                  if n["name"].startswith("Alt")])

    # The canvas outlines the figure in the accent colour, inside its box.
    box = next(b for b in cli_json(program, "tag-boxes", path, "0") if b["id"] == figure_id)["rect"]
    dump = app.settled()
    to_screen = page_map(dump)
    x0, y0 = to_screen(box["x0"], box["y0"])
    x1, y1 = to_screen(box["x1"], box["y1"])
    left, top = min(x0, x1), min(y0, y1)
    middle = (max(y0, y1) + top) / 2
    shot = app.screenshot("figure.png")
    found = nearest(shot, [(left + dx, middle) for dx in (0, 0.5, 1, 1.5)], ACCENT)
    assert close(found, ACCENT, 40), found
    return figure_id


def isolate_the_figure(app, program, path, figure_id, folder):
    """At actual size, I paints only the figure, as `render --isolate`
    does; I again paints the whole page."""
    app.key("ctrl+0")
    dump = app.dump(30, lambda d: d["values"].get("canvas.zoom") == 1 and d["values"].get("canvas.pending") == 0)
    # Isolation acts on the page the view stands on: the figure's.
    assert dump["values"]["page"] == 0, dump["values"]["page"]
    app.key("i")
    dump = app.dump(30, lambda d: d["values"]["isolation"].startswith("isolate ")
                    and d["values"].get("canvas.pending") == 0)
    key = dump["values"]["isolation"].split(" ", 1)[1]
    assert key == figure_id, key
    assert "Isolated" in dump["values"]["cards"].split(","), dump["values"]["cards"]
    # The toolbar's Isolate reads as chosen (the action bar has one too).
    assert nodes(dump, role=1, name="Isolate")[0]["selected"] is True, nodes(dump, role=1, name="Isolate")
    # Escape drops the selection, whose tint would lie over the figure; the
    # isolation stays.
    app.key("Escape")
    dump = app.dump(predicate=lambda d: d["values"]["selection"] == "" and d["values"]["isolation"] == "isolate " + key)
    # The pointer still rests on the figure's row in the Tags tree, which
    # highlights the figure on the page; the status bar highlights nothing.
    app.move(dump["width"] / 2, dump["height"] - 8)
    page_pixels_match(app, app.settled(), cli_render(program, folder, path, "--isolate", key), "isolated.png")
    app.key("i")
    app.dump(predicate=lambda d: d["values"]["isolation"] == "")


def measure_an_inch(app):
    """M and a drag of 72 screen points at actual size: one inch, in the
    card, its accessible lines and an accent line on the page."""
    app.key("m")
    dump = app.settled()
    # A point on the page's part in view.
    page, centre = dump["widgets"]["canvas.page.0"], dump["widgets"]["centre"]
    start = (int(page[0]) + 100, int(max(page[1], centre[1])) + 120)
    app.move(*start)
    app.press()
    for step in range(1, 6):
        app.move(start[0] + 72 * step / 5, start[1])
    # While the button is down the line's label follows the pointer.
    app.dump(predicate=lambda d: d["values"].get("canvas.measure_label") == "72 pt")
    app.release()
    dump = app.dump(predicate=lambda d: d["values"].get("measure.card", "").startswith("Distance"))
    lines = dump["values"]["measure.card"].split("\n")
    assert lines == ["Distance: 72 pt", "\u0394x: +72 pt", "\u0394y: 0 pt"], lines
    # Beside a page at actual size the card is compact until the pointer is
    # on it.
    card = dump["widgets"]["card.Measure"]
    app.move(card[0] + 20, (card[1] + card[3]) / 2)
    dump = app.dump(predicate=lambda d: d["values"]["card.Measure.compact"] is False)
    assert nodes(dump, role=5, name="Measure"), "no Measure group"
    assert nodes(dump, name="Distance: 72 pt"), "the card's lines are not readable"
    shot = app.screenshot("measure.png")
    found = nearest(shot, [(start[0] + 12, start[1] + dy) for dy in (-1, -0.5, 0, 0.5, 1)], ACCENT)
    assert close(found, ACCENT, 40), found
    app.key("Escape")
    app.dump(predicate=lambda d: not d["values"].get("measure.card", "").startswith("Distance"))
    app.key("m")
    app.dump(predicate=lambda d: "Measure" not in d["values"].get("cards", "").split(","))


def play_the_paint_order(app):
    """P opens Paint order; its play button plays and pauses, and the
    position reads alike on screen and to assistive technology."""
    app.key("p")
    dump = app.dump(predicate=lambda d: d["values"]["stepper.on"] is True and d["values"]["drawer.tab"] == 4
                    and "paint-play" in d["widgets"])
    last = dump["values"]["stepper.position"]
    dump = click_until(app, dump["widgets"]["paint-play"], lambda d: d["values"]["stepper.playing"] is True)
    dump = app.dump(predicate=lambda d: 0 < d["values"]["stepper.position"] < last and nodes(d, role=1, name="Pause"))
    assert nodes(dump, role=1, name="Pause")[0]["toggled"] is True
    # The pause bars, left of the button's centre, in the accent colour.
    play = dump["widgets"]["paint-play"]
    centre = ((play[0] + play[2]) / 2, (play[1] + play[3]) / 2)
    shot = app.screenshot("playing.png")
    found = nearest(shot, [(centre[0] - 3.5 + dx, centre[1]) for dx in (-0.5, 0, 0.5)], ACCENT)
    assert close(found, ACCENT, 30), found
    dump = click_until(app, dump["widgets"]["paint-play"], lambda d: d["values"]["stepper.playing"] is False)
    dump = app.settled()
    position = dump["values"]["stepper.position"]
    assert 0 < position < last, (position, last)
    assert dump["values"]["drawer.paint.position"] == "%d / %d ops" % (position + 1, last + 1), dump["values"]
    slider = nodes(dump, role=13, name="Operator position")
    assert slider and slider[0]["value"] == "%d of %d" % (position + 1, last + 1), slider
    # The current operator's card is a button named after it.
    assert [n for n in nodes(dump, role=1) if n["name"].startswith("op #%d " % position)], "no current card"
    app.key("p")
    app.dump(predicate=lambda d: d["values"]["stepper.on"] is False)


def zenity_stub(folder, path):
    """A zenity that answers the file dialog with `path`."""
    stubs = os.path.join(folder, "bin")
    os.makedirs(stubs, exist_ok=True)
    zenity = os.path.join(stubs, "zenity")
    with open(zenity, "w") as handle:
        handle.write("#!/bin/sh\nprintf '%%s\\n' '%s'\n" % path)
    os.chmod(zenity, stat.S_IRWXU)
    return stubs


def stop_pid(pid, timeout=5.0):
    """Ends the second program, which the first one started, by its id."""
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + timeout
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists("/proc/%d" % pid):
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def screen_origin(app):
    """Where the window's top left corner lies on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", app.window], env=app.env, capture_output=True,
                         text=True, check=True, timeout=10).stdout
    fields = dict(line.split("=", 1) for line in out.split())
    return int(fields["X"]), int(fields["Y"])


def window_pids(app, name):
    """The process ids of the windows titled after `name`."""
    found = subprocess.run(["xdotool", "search", "--name", name + TITLE_SUFFIX], env=app.env, capture_output=True,
                           text=True, timeout=10).stdout.split()
    pids = set()
    for window in found:
        result = subprocess.run(["xdotool", "getwindowpid", window], env=app.env, capture_output=True, text=True,
                                timeout=10)
        if result.returncode == 0 and result.stdout.strip():
            pids.add((int(result.stdout.strip()), window))
    return pids


def second_file_object_and_preview(app, path):
    """Ctrl+O opens the second file in a window of its own, the first one
    staying as it was; there the Objects tab opens the image's object and its
    preview. The second program writes a dump of its own in the same
    folder."""
    name = os.path.basename(path)
    first = app.dump()["title"]

    def shown(dump):
        return dump["title"] == name + TITLE_SUFFIX

    app.key("ctrl+o")
    try:
        # The second window takes the file's name once it has opened it.
        deadline = time.monotonic() + 60
        windows = []
        while not windows and time.monotonic() < deadline:
            windows = [entry for entry in window_pids(app, name) if entry[0] != app.process.pid]
            time.sleep(0.1)
        assert len(windows) == 1, windows
        # The same harness, aimed at the second window.
        second = app.for_window(*windows[0])
        second.dump(60, lambda d: shown(d) and d["values"].get("screen") == "document")
        first_still = subprocess.run(["xdotool", "getwindowname", app.window], env=app.env, capture_output=True,
                                     text=True, timeout=10).stdout.strip()
        assert first_still == first, (first_still, first)
        dump = second.dump(predicate=lambda d: shown(d) and "rail:Objects" in d["widgets"])
        click_until(second, dump["widgets"]["rail:Objects"],
                    lambda d: shown(d) and d["values"].get("navigator.tab") == 4)
        dump = second.dump(predicate=lambda d: shown(d) and any(
            n["name"].startswith(SECOND_IMAGE) for n in nodes(d, role=7)))
        row = [n for n in nodes(dump, role=7) if n["name"].startswith(SECOND_IMAGE)][0]
        dump = click_until(second, row["rect"], lambda d: shown(d) and d["values"].get("preview.status") == "ready"
                           and "preview-picture" in d["widgets"], 20)
        assert dump["values"]["object_view.name"] == SECOND_IMAGE, dump["values"].get("object_view.name")
        assert dump["values"]["preview.headline"] == "50 \u00d7 50 px \u00b7 8 bpc \u00b7 DeviceRGB", \
            dump["values"]["preview.headline"]
        assert nodes(dump, role=14, name=dump["values"]["preview.caption"]), "the picture is not a named image"
        # The image is black: so is the middle of the picture, read off the
        # screen (both programs would take the dump's screenshot request).
        picture = dump["widgets"]["preview-picture"]
        x, y = screen_origin(second)
        shot = ImageGrab.grab(xdisplay=app.display)
        middle = shot.getpixel((x + int((picture[0] + picture[2]) / 2), y + int((picture[1] + picture[3]) / 2)))
        assert close(middle[:3], (0, 0, 0), 2), middle
    finally:
        for pid, _ in window_pids(app, name):
            if pid != app.process.pid:
                stop_pid(pid)


def test_a_users_path_with_the_mouse(program, display, corpus):
    path = corpus_file(corpus, TAGGED)
    second = corpus_file(corpus, SECOND)
    data, _ = seeded_data(path)
    folder = tempfile.mkdtemp(prefix="quorven-e2e-work-")
    stubs = zenity_stub(folder, second)
    app = App(program, display, extra_env={"QUORVEN_DATA_DIR": data, "QUORVEN_TEST_OPEN_PAUSE_MS": "100",
                                            "PATH": stubs + os.pathsep + os.environ["PATH"]})
    try:
        app.dump(predicate=lambda d: "recent-row-0" in d["widgets"])
        # The welcome card may still be finding its size in the first frames
        # that show the row: click where it has settled.
        dump = app.settled()
        # The opening card may come and go between two looks at the dump;
        # the values it left say it was shown.
        click_until(app, dump["widgets"]["recent-row-0"], lambda d: d["values"].get("screen") in ("opening", "document")
                    and d["values"].get("opening.title") == "Opening " + os.path.basename(path), 10)
        dump = installed(app, os.path.basename(path))

        figure = browse_tags_and_select_the_figure(app, program, path)
        isolate_the_figure(app, program, path, figure, folder)
        measure_an_inch(app)
        play_the_paint_order(app)

        # Ctrl+1 to Ctrl+5 open the strip's tabs in order; the tab list says
        # which one is chosen.
        for index, (name, tab) in enumerate(
                [("Hit stack", 0), ("Diagnostics", 1), ("Validation", 2), ("Operators", 3), ("Speech", 6)]):
            app.key("ctrl+%d" % (index + 1))
            dump = app.dump(predicate=lambda d, tab=tab: d["values"]["drawer.tab"] == tab
                            and d["values"]["drawer.open"] is True)
            strip = nodes(dump, role=10, name="Drawer tabs")[0]
            chosen = [n["name"] for n in nodes(dump, role=11) if n["selected"] and n["parent"] == strip["id"]]
            assert chosen == [name], chosen

        # The speech under each reader equals the command line's.
        for label, preset in READERS:
            segment = nodes(dump, role=20, name=label)
            assert len(segment) == 1, (label, nodes(dump, role=20))
            dump = click_until(app, rect_of(segment[0]), lambda d, label=label: any(
                n["selected"] or n["toggled"] for n in nodes(d, role=20, name=label))
                and d["values"].get("drawer.speech.visible"))
            check_speech_lines(dump["values"]["drawer.speech.visible"].split("\n"), cli_speech(program, path, preset))
            approximation = nodes(dump, name="approximation")
            assert bool(approximation) == (preset != "structure"), (preset, approximation)
            assert dump["values"]["drawer.summary"].endswith("skipped"), dump["values"]["drawer.summary"]

        second_file_object_and_preview(app, second)
    finally:
        app.stop()
        shutil.rmtree(data, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


def atspi_session(program, display, corpus):
    """The keyboard and AT-SPI session, inside its own session bus."""
    import atspi_check
    from gi.repository import Atspi
    atspi_check.enable_accessibility()
    path = corpus_file(corpus, SMALL_TAGGED)
    data, with_verapdf = seeded_data(path)
    app = App(program, display, extra_env={"QUORVEN_DATA_DIR": data})
    failures = []
    try:
        app.dump()
        application = atspi_check.find_application(os.path.basename(program))
        if application is None:
            return ["no AT-SPI application"]

        # The program's own dump says when the tree holds what is awaited;
        # the AT-SPI tree is then read, which is far slower than the dump.
        def tree(until, timeout=60):
            app.dump(timeout, lambda d: until([dict(n, role=ROLE_NAMES.get(n["role"], "")) for n in d["a11y"]]))
            return atspi_check.read_tree(application, until, 60)

        def one(found, name):
            matches = atspi_check.named(found, name)
            return matches[0] if matches else None

        found = tree(lambda f: one(f, "Open " + os.path.basename(path)))
        row = one(found, "Open " + os.path.basename(path))
        if row is None:
            return ["no recent file row"]
        row["node"].get_action_iface().do_action(0)
        installed(app, os.path.basename(path))

        # Ctrl+2: the diagnostics list reads as a list.
        app.key("ctrl+2")
        found = tree(lambda f: one(f, "Diagnostics") and any(n["role"] == "page tab" and n["name"] == "Diagnostics"
                                                              and n["selected"] for n in f))
        tabs = [n for n in found if n["role"] == "page tab" and n["parent"] == "Drawer tabs"]
        if [n["name"] for n in tabs if n["selected"]] != ["Diagnostics"]:
            failures.append("Ctrl+2 did not choose Diagnostics: %s" % [(n["name"], n["selected"]) for n in tabs])
        if not any(n["role"] == "page tab list" and n["name"] == "Drawer tabs" for n in found):
            failures.append("the drawer's strip is not a tab list")

        # The Speech tab by its AT-SPI action, and its rows as a reader hears them.
        speech = [n for n in tabs if n["name"] == "Speech"]
        if not speech:
            return failures + ["no Speech tab"]
        speech[0]["node"].get_action_iface().do_action(0)
        found = tree(lambda f: any(n["role"] == "list item" and (n["name"] or "").startswith("Item ") for n in f))
        spoken = [n["name"] for n in found if n["role"] == "list item" and (n["name"] or "").startswith("Item ")]
        try:
            check_speech_lines(spoken, cli_speech(program, path, "structure"))
        except AssertionError as error:
            failures.append("speech rows over AT-SPI: %s" % error)

        if not with_verapdf:
            print("veraPDF is not set up: the validation steps are left out")
        else:
            app.key("shift+ctrl+v")
            found = tree(lambda f: any(n["role"] == "list" and n["name"] == "Validation findings" for n in f), 120)
            lists = [n for n in found if n["role"] == "list" and n["name"] == "Validation findings"]
            rows = [n for n in found if n["role"] == "list item" and n["parent"] == "Validation findings"]
            if not lists or not rows:
                failures.append("no findings over AT-SPI")
            else:
                # Ctrl+] steps to the next finding; its row reads as selected.
                def current(dump):
                    return dump["values"].get("drawer.findings.current")

                before = current(app.dump())
                app.key("ctrl+bracketright")
                try:
                    app.dump(10, lambda d: current(d) is not None and current(d) >= 0 and current(d) != before)
                except AssertionError:
                    failures.append("Ctrl+] chose no finding (%s)" % current(app.dump()))
                # A row that is not the current one, chosen by its AT-SPI
                # action; the dump lists the rows in the same order.
                stepped = current(app.dump())
                dump = app.dump()
                listed = [n for n in dump["a11y"] if n["role"] == 9 and n["parent"] in
                          [m["id"] for m in dump["a11y"] if m["role"] == 8 and m["name"] == "Validation findings"]]
                others = [index for index, n in enumerate(listed) if not n["selected"] and index < len(rows)]
                chosen = None
                for index in others[:2]:
                    rows[index]["node"].get_action_iface().do_action(0)
                    try:
                        app.dump(4, lambda d: current(d) != stepped)
                        chosen = rows[index]
                        break
                    except AssertionError:
                        pass
                if chosen is None:
                    failures.append("the findings' actions chose nothing")
                rows = [chosen] if chosen else rows[:1]
                rows[0]["node"].clear_cache()
                if not atspi_check.has(rows[0]["node"], Atspi.StateType.SELECTED):
                    failures.append("the chosen finding is not selected over AT-SPI")
    finally:
        app.stop()
        shutil.rmtree(data, ignore_errors=True)
    return failures


def test_keyboard_and_atspi_only(program, display, corpus):
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    env = dict(os.environ)
    env["GSETTINGS_BACKEND"] = "memory"
    result = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "atspi", program,
                             display, corpus], env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


TESTS = [
    test_a_users_path_with_the_mouse,
    test_keyboard_and_atspi_only,
]


if __name__ == "__main__" and len(sys.argv) > 4 and sys.argv[1] == "atspi":
    problems = atspi_session(sys.argv[2], sys.argv[3], sys.argv[4])
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)

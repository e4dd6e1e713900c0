"""Desktop tests of the shell: opening files, the panels, the menu strip and
its commands, the keys, recent files, and the opening of a large file
without a stalled frame. Each test takes the program, the display and the
corpus folder."""

import json
import os
import shutil
import stat
import tempfile
import time

from harness import App

TITLE_SUFFIX = " \u2014 quorven"


def send(app, *lines):
    """Leaves lines in the program's inbox: "open PATH", "command ID",
    "drop PATH", "select KEY", "compare KEY". Lines sent before are taken
    first, so that none is written over."""
    path = os.path.join(app.dir, "inbox")
    deadline = time.monotonic() + 10
    while os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("the program did not take the inbox")
        time.sleep(0.01)
    with open(path + ".tmp", "w") as handle:
        handle.write("".join(line + "\n" for line in lines))
    os.rename(path + ".tmp", path)


def corpus_file(corpus, name):
    path = os.path.join(corpus, name)
    if not os.path.exists(path):
        raise AssertionError("corpus file missing: " + path)
    return path


def installed(app, name, timeout=60.0):
    return app.dump(timeout, lambda d: d["title"] == name + TITLE_SUFFIX and d["values"].get("screen") == "document")


def centre(rect):
    return ((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)


def size(rect):
    return (rect[2] - rect[0], rect[3] - rect[1])


def test_opens_a_file_and_lays_out_the_shell(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    app = App(program, display, args=[path])
    try:
        dump = installed(app, "pdfjs__tracemonkey.pdf")
        values = dump["values"]
        assert values["selection"] == "doc", values["selection"]
        assert values["page"] == 0 and values["manual_zoom"] is False, values
        assert values["status"] == "Ready", values["status"]
        widgets = dump["widgets"]
        assert size(widgets["title-bar"])[1] == 44, widgets["title-bar"]
        assert size(widgets["status-bar"])[1] == 28, widgets["status-bar"]
        assert size(widgets["rail"])[0] == 52, widgets["rail"]
        assert size(widgets["navigator"])[0] == 300, widgets["navigator"]
        assert size(widgets["inspector"])[0] == 340, widgets["inspector"]
        assert widgets["title-bar"][1] == widgets["menu-bar"][3], (widgets["title-bar"], widgets["menu-bar"])
        # The menu's document items follow on the next frame.
        app.dump(predicate=lambda d: d["values"]["menu-enabled:view.zoom-in"] is True)

        # The navigator's splitter stops at its limit: W - 640 at 1440 points.
        splitter = widgets["navigator-splitter"]
        x, y = (splitter[0] + splitter[2]) / 2, (splitter[1] + splitter[3]) / 2
        app.drag((x, y), (x + 900, y), steps=10)
        dump = app.dump(predicate=lambda d: size(d["widgets"]["navigator"])[0] == 1440 - 52 - 640)
        assert size(dump["widgets"]["inspector"])[0] == 340, dump["widgets"]["inspector"]

        # The recent files hold the file, written whole.
        with open(os.path.join(app.dir, "recents.json")) as handle:
            saved = json.load(handle)
        assert [entry["name"] for entry in saved["files"]] == ["pdfjs__tracemonkey.pdf"], saved
        assert saved["files"][0]["pages"] == 14 and saved["files"][0]["path"] == path, saved

        # A document without pages says so, in the page numbers of the
        # window: no page 1 of 1, no failed page. The second lists a page
        # that the renderer does not find.
        folder = tempfile.mkdtemp(prefix="quorven-no-pages-")
        kid = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"
        for name, kids in (("empty.pdf", []), ("lost.pdf", [kid])):
            file = os.path.join(folder, name)
            write_pdf(file, [b"<< /Type /Catalog /Pages 2 0 R >>",
                             b"<< /Type /Pages /Count 0 /Kids [%s] >>" % b" ".join(b"%d 0 R" % (3 + i) for i in
                                                                                 range(len(kids)))] + kids)
            send(app, "drop " + file)
            installed(app, name)
            dump = app.settled()
            names = [n["name"] for n in dump["a11y"]]
            field = [n for n in dump["a11y"] if n["name"] == "Go to page"][0]
            assert dump["values"]["centre.message"] == "This document has no pages.", (name, dump["values"])
            assert field["value"] == "0" and "/ 0" in names, (name, field, names)
            assert not [n for n in names if n.startswith("Cannot render")], (name, names)
        shutil.rmtree(folder, ignore_errors=True)
    finally:
        app.stop()


def write_pdf(path, objects):
    """A file of the numbered object bodies (bytes) with a classic table,
    object 1 the catalog."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as handle:
        handle.write(out)


def test_menu_commands_and_their_keys(program, display, corpus):
    app = App(program, display)
    try:
        dump = app.settled()
        values = dump["values"]
        assert dump["title"] == "quorven" and values["screen"] == "welcome", (dump["title"], values["screen"])
        for item in ("file.validate", "view.zoom-in", "view.zoom-out", "view.actual-size", "view.fit-page"):
            assert values["menu-enabled:" + item] is False, (item, values["menu-enabled:" + item])
        assert values["menu-enabled:file.open"] is True
        # Zoom without a document changes nothing.
        app.key("ctrl+equal")
        assert app.settled()["values"]["zoom"] == 1.0

        path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
        send(app, "open " + path)
        installed(app, "pdfjs__tracemonkey.pdf")
        # The canvas fits the page first; the zoom commands start from there.
        fitted = app.dump(predicate=lambda d: "canvas.zoom" in d["values"])["values"]["zoom"]
        send(app, "command view.zoom-in")
        app.dump(predicate=lambda d: abs(d["values"]["zoom"] - fitted * 1.25) < 1e-4
                 and d["values"]["manual_zoom"] is True)
        app.key("ctrl+minus")
        app.dump(predicate=lambda d: abs(d["values"]["zoom"] - fitted) < 1e-4)
        app.key("ctrl+equal", "ctrl+equal")
        app.dump(predicate=lambda d: abs(d["values"]["zoom"] - fitted * 1.5625) < 1e-4)
        app.key("ctrl+0")
        app.dump(predicate=lambda d: d["values"]["zoom"] == 1.0)
        app.key("ctrl+9")
        app.dump(predicate=lambda d: d["values"]["manual_zoom"] is False)
        # The same file again: the status says so and nothing starts.
        send(app, "open " + path)
        dump = app.dump(predicate=lambda d: d["values"]["status"].endswith("already open in this window"))
        assert dump["values"]["status"] == "pdfjs__tracemonkey.pdf is already open in this window"
        # Keys of the view: pick mode, then Escape clears the selection.
        app.key("2")
        app.dump(predicate=lambda d: d["values"]["pick_mode"] == 1)
        app.key("Escape")
        app.dump(predicate=lambda d: d["values"]["selection"] == "")
        # The About window opens from its menu item and closes with Escape.
        send(app, "command app.about")
        dump = app.settled()
        assert "about" not in dump["widgets"], "app.about is a window action, not a command"
        app.click(dump["widgets"]["menu:quorven"])
        dump = app.dump(predicate=lambda d: "menu-item:app.about" in d["widgets"])
        app.click(dump["widgets"]["menu-item:app.about"])
        app.dump(predicate=lambda d: "about" in d["widgets"])
        app.key("Escape")
        app.dump(predicate=lambda d: "about" not in d["widgets"])
        # Alt moves the keyboard into the menu strip; the arrows and Return
        # open a menu there. The focus goes back to the panel below the
        # About window a frame after it closes, which would leave the menu
        # strip again: the keys wait for the window to settle.
        app.settled()
        app.key("alt", "Right", "Return")
        app.dump(predicate=lambda d: "menu-item:file.open" in d["widgets"])
        app.key("Escape", "Escape")
        app.dump(predicate=lambda d: "menu-item:file.open" not in d["widgets"])
        # Close Window ends the program.
        send(app, "command file.close-window")
        app.process.wait(10)
        assert app.process.returncode == 0, app.process.returncode
    finally:
        app.stop()


def test_open_dialog_runs_zenity_without_blocking(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    stubs = tempfile.mkdtemp(prefix="quorven-stub-")
    zenity = os.path.join(stubs, "zenity")
    with open(zenity, "w") as handle:
        handle.write("#!/bin/sh\nsleep 1\nprintf '%%s\\n' '%s'\n" % path)
    os.chmod(zenity, stat.S_IRWXU)
    app = App(program, display, extra_env={"PATH": stubs + os.pathsep + os.environ["PATH"]})
    try:
        before = app.settled()["frame"]
        app.key("ctrl+o")
        # The window keeps drawing while the dialog is up.
        app.move(300, 300)
        app.move(400, 400)
        dump = app.dump(predicate=lambda d: d["frame"] > before)
        assert dump["title"] == "quorven", dump["title"]
        installed(app, "pdfjs__tracemonkey.pdf")

    finally:
        app.stop()
        shutil.rmtree(stubs, ignore_errors=True)


def test_own_chooser_keeps_the_typing(program, display, corpus):
    """Without zenity the window's own chooser opens. A folder's path and
    Return open the folder; the name typed next goes on in the path field,
    not to the canvas's single-key shortcuts; the chooser opens again on the
    folder it showed last."""
    import harness
    if shutil.which("zenity") is not None:
        raise harness.Skip("zenity is installed: the window's own chooser does not open")
    folder = tempfile.mkdtemp(prefix="quorven-chooser-")
    docs = os.path.join(folder, "docs")
    os.makedirs(docs)
    shutil.copyfile(SAMPLE, os.path.join(docs, "xmap.pdf"))
    app = App(program, display)
    try:
        app.settled()
        app.key("ctrl+o")
        app.dump(predicate=lambda d: any(n["name"] == "Open PDF" for n in d["a11y"]))
        app.settled()
        app.type(docs)
        app.key("Return")
        app.type("xmap.pdf")
        app.key("Return")
        installed(app, "xmap.pdf")
        values = app.settled()["values"]
        assert values["cards"] == "" and values["stepper.on"] is False, (values["cards"], values["stepper.on"])
        app.key("ctrl+o")
        dump = app.dump(predicate=lambda d: any(n["name"] == "Path" for n in d["a11y"]))
        path_field = [n for n in dump["a11y"] if n["name"] == "Path"][0]
        assert path_field["value"] == docs, path_field
        app.key("Escape")
        app.dump(predicate=lambda d: not any(n["name"] == "Open PDF" for n in d["a11y"]))
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_opening_a_large_file_never_stalls_a_frame(program, display, corpus):
    path = corpus_file(corpus, "multipage/pypdf__GeoTopo-komprimiert.pdf")
    small = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    app = App(program, display)
    try:
        app.settled()
        started = time.monotonic()
        send(app, "open " + path)
        dump = installed(app, "pypdf__GeoTopo-komprimiert.pdf", timeout=120)
        values = dump["values"]
        # The program records when the opening screen first showed, if the
        # load lasted long enough for it; a fast machine may not need it.
        shown = values.get("opening_screen.delay_ms", float("nan"))
        # The frame thread's own work in processor time; the whole frame adds
        # the software GL driver's drawing, and other processes of a busy
        # machine lengthen both as time passes.
        longest = values["update_cpu_ms.longest"]
        print("    GeoTopo: opening screen after %.0f ms, installed after %.0f ms (load %.0f ms), longest frame"
              " %.1f ms, of it the program's work %.1f ms (%.1f ms of processor time)"
              % (shown, (time.monotonic() - started) * 1000, values.get("load_ms", -1),
                 values["frame_ms.longest"], values["update_ms.longest"], longest))
        assert longest < 50, longest
        # The opening screen shows from 150 ms on, on the first frame after.
        if "opening_screen.delay_ms" in values:
            assert shown < 150 + 150, shown

        # A second opening replaces the first; only its events count.
        send(app, "drop " + path)
        send(app, "drop " + small)
        installed(app, "pdfjs__tracemonkey.pdf", timeout=60)
        time.sleep(1.0)
        assert app.dump()["title"] == "pdfjs__tracemonkey.pdf" + TITLE_SUFFIX
        assert app.dump()["values"]["update_cpu_ms.longest"] < 50
    finally:
        app.stop()


def test_rail_and_status_bar(program, display, corpus):
    from PIL import Image  # noqa: F401 - the harness's screenshots need it
    from harness import close
    app = App(program, display)
    try:
        dump = app.settled()
        # The unit chooser reads pt mm in px from left to right; pt is chosen.
        units = sorted((node["rect"][0], node["name"]) for node in dump["a11y"] if node["role"] == 20)
        assert [name for _, name in units] == ["pt", "mm", "in", "px"], units
        assert [node["selected"] for node in dump["a11y"] if node["name"] == "pt"] == [True]
        # Without a document only Settings of the rail can be used.
        rail = {node["name"]: node for node in dump["a11y"] if node["name"] in ("Tags", "Pages", "Diagnostics", "Settings")}
        assert rail["Pages"]["disabled"] and rail["Diagnostics"]["disabled"] and not rail["Settings"]["disabled"], rail
        app.click(dump["widgets"]["rail:Settings"])
        app.dump(predicate=lambda d: "rail-settings" in d["widgets"])
        app.key("Escape")

        path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
        send(app, "open " + path)
        installed(app, "pdfjs__tracemonkey.pdf")
        dump = app.settled()
        mm = [node for node in dump["a11y"] if node["name"] == "mm"][0]
        app.click(mm["rect"])
        app.dump(predicate=lambda d: d["values"]["unit"] == 1)
        # Two clicks that reach a busy program at once both take effect,
        # though ImGui takes in one button change a frame: the program is
        # stopped while they are sent.
        chain = []
        for name in ("in", "px"):
            rect = [node for node in dump["a11y"] if node["name"] == name][0]["rect"]
            last = (int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2))
            chain += ["mousemove", "--window", app.window, str(last[0]), str(last[1]),
                      "click", "--window", app.window, "1"]
        app.input(*chain, buttons=4, pointer=last, stopped=True)
        app.dump(predicate=lambda d: d["values"]["unit"] == 3)
        app.click(dump["widgets"]["rail:Pages"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 3)
        assert dump["values"]["drawer.tab"] == 1 and dump["values"]["drawer.page_box_filter"] is True, dump["values"]
        # A count of 0 diagnostics is drawn muted; a click opens the drawer
        # on Diagnostics.
        count = dump["widgets"]["status-diagnostics"]
        shot = app.screenshot()
        inked = [shot.getpixel((x, y))[:3] for x in range(int(count[0]), int(count[2]))
                 for y in range(int(count[1]), int(count[3]))]
        brightest = max(inked, key=sum)
        assert close(brightest, (0x6B, 0x73, 0x80), 8), brightest
        app.click(dump["widgets"]["rail:Tags"])
        app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 0 and d["values"]["drawer.open"] is False)
        app.click(count)
        app.dump(predicate=lambda d: d["values"]["drawer.open"] is True and d["values"]["drawer.tab"] == 1)
    finally:
        app.stop()


def test_title_bar_chips_and_popover(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    app = App(program, display, args=[path])
    try:
        dump = installed(app, "pdfjs__tracemonkey.pdf")
        assert dump["values"]["title.chips"] == "PDF 1.4 \u00b7 Untagged \u00b7 rev 1/1", dump["values"]["title.chips"]
        app.click(dump["widgets"]["title-pill"])
        app.dump(predicate=lambda d: "file-info-popover" in d["widgets"])
        # A popup finds its size and place over its first frames; the click
        # goes where the revision row has settled.
        dump = app.settled()
        assert dump["values"]["file-info.Pages"] == "14" and dump["values"]["file-info.Size"] == "992.5 KB", dump["values"]
        app.click(dump["widgets"]["revision:0"])
        app.dump(predicate=lambda d: "file-info-popover" not in d["widgets"])
        # Again, with the press and the release of the click reaching a busy
        # program together: the release acts a frame after the press, and the
        # popover is seen closed in the frames after that.
        app.click(app.settled()["widgets"]["title-pill"])
        app.dump(predicate=lambda d: "file-info-popover" in d["widgets"])
        app.move(*centre(app.settled()["widgets"]["revision:0"]))
        app.input("click", "--window", app.window, "1", buttons=2, stopped=True)
        app.dump(predicate=lambda d: "file-info-popover" not in d["widgets"])
        # The window is as wide as it can be made here; a name fits.
        assert app.dump()["values"]["title.name_cut"] is False
        # Validate moves the navigator to Validation with the drawer on it.
        app.click(app.dump()["widgets"]["title-validate"])
        dump = app.dump(predicate=lambda d: d["values"]["navigator.tab"] == 6)
        assert dump["values"]["drawer.tab"] == 2 and dump["values"]["drawer.open"] is True, dump["values"]
    finally:
        app.stop()


def test_a_long_name_is_cut_in_the_title_bar(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-long-")
    name = "a-report-whose-name-goes-on-" + "and-on-" * 30 + "end.pdf"
    path = os.path.join(folder, name)
    os.symlink(corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf"), path)
    app = App(program, display, args=[path])
    try:
        installed(app, name)
        # The chips are labels inside the pill's button, once the pill is drawn.
        dump = app.dump(predicate=lambda d: "title-pill" in d["widgets"] and any(
            node["role"] == 4 and node["rect"] == d["widgets"]["title-pill"] for node in d["a11y"]))
        assert dump["values"]["title.name_cut"] is True
        name_rect, pill = dump["widgets"]["title-name"], dump["widgets"]["title-pill"]
        assert name_rect[2] < pill[0] and pill[2] < dump["widgets"]["title-validate"][0], (name_rect, pill)
        chips = [node["name"] for node in dump["a11y"] if node["role"] == 4 and node["rect"] == pill]
        assert chips == ["PDF 1.4", "Untagged", "rev 1/1"], chips
    finally:
        app.stop()
        import shutil
        shutil.rmtree(folder, ignore_errors=True)


def test_double_click_on_the_title_bar_maximises(program, display, corpus):
    import shutil
    import subprocess
    import harness
    if shutil.which("openbox") is None:
        raise harness.Skip("openbox is not installed")
    import tempfile
    env = dict(os.environ, DISPLAY=display)
    messages = tempfile.TemporaryFile(mode="w+")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=messages, stderr=subprocess.STDOUT)
    app = None
    try:
        # The window manager is up once it names its check window; if it
        # ends first, its messages say why.
        deadline = time.monotonic() + 20
        while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                capture_output=True, text=True, timeout=10).stdout:
            ended = manager.poll()
            if ended is not None or time.monotonic() >= deadline:
                messages.seek(0)
                state = "did not start" if ended is None else "ended with {}".format(ended)
                raise AssertionError("openbox {}: {}".format(state, messages.read()))
            time.sleep(0.05)
        app = App(program, display)
        dump = app.settled()
        bar = dump["widgets"]["title-bar"]
        x, y = int((bar[0] + bar[2]) / 2), int((bar[1] + bar[3]) / 2)

        def maximised():
            return "_NET_WM_STATE_MAXIMIZED_VERT" in app.xprop("_NET_WM_STATE")

        def double_click():
            # Clicks closer than the double-click time to the last ones would
            # count as a third and fourth click.
            time.sleep(0.6)
            app.move(x, y)
            app.click_here(repeat=2, delay=80, server=True)

        assert not maximised()
        double_click()
        deadline = time.monotonic() + 5
        while not maximised() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert maximised(), app.xprop("_NET_WM_STATE")
        double_click()
        deadline = time.monotonic() + 5
        while maximised() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert not maximised(), app.xprop("_NET_WM_STATE")
    finally:
        if app is not None:
            app.stop()
        harness.stop_process(manager)
        messages.close()


def test_shell_over_atspi(program, display, corpus):
    import shutil
    import subprocess
    import harness
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    env = dict(os.environ)
    env["GSETTINGS_BACKEND"] = "memory"
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
    fixture = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display, "shell", fixture],
                            env=env, capture_output=True, text=True, timeout=180)
    assert result.returncode == 0, result.stdout + result.stderr


def test_keyboard_and_tree_over_atspi(program, display, corpus):
    import shutil
    import subprocess
    import harness
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    env = dict(os.environ)
    env["GSETTINGS_BACKEND"] = "memory"
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
    result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display, "keyboard",
                             SAMPLE], env=env, capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stdout + result.stderr


# The built-in sample as it lies in the source tree; the program embeds the
# same bytes.
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "quorven-core", "data",
                      "struct-rich.pdf")
# Page one of the sample runs operators 0 to 30.
SAMPLE_LAST_OPERATOR = 30


def test_stepper_and_isolation_keys(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-stepper-")
    path = os.path.join(folder, "struct-rich.pdf")
    with open(SAMPLE, "rb") as source, open(path, "wb") as copy:
        copy.write(source.read())
    # Each frame lasts 10 ms of the stepper's clock, whatever the real one.
    app = App(program, display, args=[path], extra_env={"QUORVEN_TEST_FRAME_SECONDS": "0.01"})
    try:
        installed(app, "struct-rich.pdf")
        # P: the stepper at the page's last operator, the drawer open on
        # Paint order.
        app.key("p")
        dump = app.dump(predicate=lambda d: d["values"]["stepper.on"] is True)
        values = dump["values"]
        assert values["stepper.position"] == SAMPLE_LAST_OPERATOR, values["stepper.position"]
        assert values["drawer.open"] is True and values["drawer.tab"] == 4, (values["drawer.open"], values["drawer.tab"])
        assert values["selection"] == "op:0:%d" % SAMPLE_LAST_OPERATOR, values["selection"]
        # Right does not pass the end.
        app.key("Right")
        values = app.settled()["values"]
        assert values["stepper.position"] == SAMPLE_LAST_OPERATOR, values["stepper.position"]
        # Space at the end starts over and plays at 8 operators a second.
        app.key("space")
        values = app.dump(predicate=lambda d: d["values"]["stepper.played_s"] >= 1.0, timeout=120)["values"]
        played = values["stepper.played_s"]
        assert played < 1.2, played
        assert abs(values["stepper.position"] - 8 * played) <= 1 + 1e-9, (values["stepper.position"], played)
        app.key("space")
        paused = app.dump(predicate=lambda d: d["values"]["stepper.playing"] is False)["values"]
        assert 0 < paused["stepper.position"] < SAMPLE_LAST_OPERATOR, paused["stepper.position"]
        # I isolates the operator the stepper stands on; I again clears it.
        app.key("i")
        values = app.dump(predicate=lambda d: d["values"]["isolation"] != "")["values"]
        assert values["isolation"] == "isolate op:0:%d" % paused["stepper.position"], \
            (values["isolation"], paused["stepper.position"])
        app.key("i")
        app.dump(predicate=lambda d: d["values"]["isolation"] == "")
        # P again leaves the stepper.
        app.key("p")
        app.dump(predicate=lambda d: d["values"]["stepper.on"] is False)
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_keys_sent_at_once_all_take_effect(program, display, corpus):
    """Keys as a screen reader or an input tool sends them: a dozen presses,
    releases and chords within a millisecond, which reach one frame, all
    act, each with the modifiers held when it was pressed."""
    app = App(program, display, args=[SAMPLE])
    try:
        installed(app, "struct-rich.pdf")
        fitted = app.dump(predicate=lambda d: "canvas.zoom" in d["values"])["values"]["zoom"]
        app.keys_at_once("ctrl+equal", "ctrl+equal", "ctrl+minus", "x", "x", "x", "b", "2", "m", "m", "m", "shift+t")
        dump = app.settled()
        values = dump["values"]
        assert abs(values["zoom"] - fitted * 1.25) < 1e-4 and values["manual_zoom"] is True, (values["zoom"], fitted)
        assert values["pick_mode"] == 1, values["pick_mode"]
        assert sorted(values["cards"].split(",")) == ["Measure", "Page boxes", "Tag roles", "X-ray"], values["cards"]
        assert not values["canvas.page0.overlay"].startswith("tags=0 "), values["canvas.page0.overlay"]
        # The same key many times over, and a chord between plain keys.
        app.keys_at_once(*["ctrl+minus"] * 4, "x", "shift+t", "x", "m")
        dump = app.settled()
        values = dump["values"]
        assert abs(values["zoom"] - fitted * 1.25 / 1.25 ** 4) < 1e-4, (values["zoom"], fitted)
        assert sorted(values["cards"].split(",")) == ["Page boxes", "X-ray"], values["cards"]
        assert values["canvas.page0.overlay"].startswith("tags=0 "), values["canvas.page0.overlay"]
        # Ctrl held down a while, then the key and Ctrl's release in one
        # frame, the key's release last: the key was pressed with Ctrl.
        app.key_down("ctrl")
        app.input("keydown", "equal", "keyup", "ctrl", "keyup", "equal", keys=3, stopped=True)
        dump = app.settled()
        assert abs(dump["values"]["zoom"] - fitted / 1.25 ** 2) < 1e-4, (dump["values"]["zoom"], fitted)
        assert sorted(dump["values"]["cards"].split(",")) == ["Page boxes", "X-ray"], dump["values"]["cards"]
        # Alt alone moves the keyboard to the menu strip, and the keys right
        # behind it open the File menu there.
        app.keys_at_once("alt", "Right", "Return")
        app.dump(predicate=lambda d: "menu-item:file.open" in d["widgets"])
        app.keys_at_once("Escape", "Escape")
        app.dump(predicate=lambda d: "menu-item:file.open" not in d["widgets"])
    finally:
        app.stop()


def cli_program(program):
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))), "quorven-cli", "quorven-cli")


def flat_probes(image, rect, clip, count=24):
    """Pixels of the command line's image whose 3 by 3 neighbourhood is one
    colour, inside the part of the page on screen: a half-pixel shift of the
    linearly filtered texture cannot change them. Spread over the image,
    ink before paper."""
    width, height = image.size
    pixels = image.load()
    found = []
    step = 7
    for y in range(1, height - 1, step):
        for x in range(1, width - 1, step):
            sx, sy = rect[0] + x + 0.5, rect[1] + y + 0.5
            if not (clip[0] + 2 <= sx < clip[2] - 2 and clip[1] + 2 <= sy < clip[3] - 2):
                continue
            colour = pixels[x, y]
            if all(pixels[x + dx, y + dy] == colour for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                found.append((x, y, colour))
    ink = [probe for probe in found if probe[2][:3] != (255, 255, 255)]
    paper = [probe for probe in found if probe[2][:3] == (255, 255, 255)]
    chosen = ink[:: max(1, len(ink) // (count // 2))][: count // 2] + paper[:: max(1, len(paper) // (count // 2))][: count // 2]
    return chosen


def test_canvas_shows_what_the_command_line_renders(program, display, corpus):
    import subprocess
    import sys
    from PIL import Image
    from harness import close
    cli = cli_program(program)
    # The last is encrypted with RC4 (revision 3) and opens with the empty
    # user password: it shows its pages like the others.
    names = ["multipage/pdfjs__tracemonkey.pdf", "multipage/plumber__federal-register-2020-17221.pdf",
             "multipage/pypdf__GeoTopo-komprimiert.pdf", "structure/qpdf__leading-junk.pdf"]
    for name in names:
        path = corpus_file(corpus, name)
        app = App(program, display, args=[path])
        try:
            dump = installed(app, os.path.basename(path), timeout=120)
            dump = app.dump(30, lambda d: "canvas.first_page_ms" in d["values"])
            first_page = dump["values"]["canvas.first_page_ms"]
            assert dump["values"]["canvas.manual_zoom"] is False, dump["values"]
            send(app, "command view.actual-size")
            dump = app.dump(30, lambda d: d["values"].get("canvas.zoom") == 1 and d["values"].get("canvas.pending") == 0
                            and d["values"].get("canvas.page0.scale16") == 16)
            app.settled()
            shot = app.screenshot("page.png")
            dump = app.dump()
            rect = dump["widgets"]["canvas.page.0"]
            clip = dump["widgets"]["centre"]
            out = os.path.join(app.dir, "cli.png")
            started = time.monotonic()
            subprocess.run([cli, "render", path, "0", "--scale", "1", "-o", out], check=True, capture_output=True,
                           timeout=120)
            cli_ms = (time.monotonic() - started) * 1000
            expected = Image.open(out).convert("RGBA")
            assert abs((rect[2] - rect[0]) - expected.size[0]) <= 1, (rect, expected.size)
            probes = flat_probes(expected, rect, clip)
            assert len(probes) >= 8, probes
            pixels = shot.load()
            for x, y, colour in probes:
                actual = pixels[int(rect[0] + x + 0.5), int(rect[1] + y + 0.5)]
                assert close(actual[:3], colour[:3], 4), (name, x, y, actual, colour)
            with open("/proc/%d/status" % app.process.pid) as handle:
                peak = [line for line in handle if line.startswith("VmHWM:")][0].split()[1]
            measure = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], capture_output=True);"
                       " print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            cli_peak = subprocess.run([sys.executable, "-c", measure, cli, "info", path], capture_output=True,
                                      text=True, timeout=120).stdout.strip()
            print("    %s: first page on screen %.0f ms after installation; quorven-cli render of page 1 %.0f ms;"
                  " peak RSS of the window %d MiB, of quorven-cli info %d MiB"
                  % (os.path.basename(path), first_page, cli_ms, int(peak) // 1024, int(cli_peak) // 1024))
        finally:
            app.stop()


def test_canvas_scrolls_and_zooms(program, display, corpus):
    path = corpus_file(corpus, "multipage/pdfjs__tracemonkey.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, "pdfjs__tracemonkey.pdf")
        # The next page's top may touch the bottom of the view.
        dump = app.dump(30, lambda d: d["values"].get("canvas.visible", "").split(",")[0] == "0"
                        and "canvas.page.0" in d["widgets"] and d["values"].get("canvas.scroll_y") == 0)
        fitted = dump["values"]["canvas.zoom"]
        page = dump["widgets"]["canvas.page.0"]
        # Fit page: the page and its 16-point margins fill the height below
        # the canvas toolbar and the top ruler.
        pages = dump["widgets"]["canvas.pages"]
        assert abs((page[3] - page[1]) - (pages[3] - pages[1] - 32)) <= 1.5, (page, pages)
        x, y = (page[0] + page[2]) / 2, (page[1] + page[3]) / 2
        app.move(x, y)
        app.scroll(4, modifiers=("ctrl",))
        dump = app.dump(10, lambda d: d["values"].get("canvas.manual_zoom") is True)
        assert abs(dump["values"]["canvas.zoom"] - fitted * 1.1) < 1e-3, (dump["values"]["canvas.zoom"], fitted)
        send(app, "command view.fit-page")
        app.dump(10, lambda d: d["values"].get("canvas.manual_zoom") is False
                 and abs(d["values"]["canvas.zoom"] - fitted) < 1e-4)
        # The wheel scrolls the stack; the page most in view becomes current.
        app.move(x, y)
        app.scroll(5, repeat=12)
        dump = app.dump(10, lambda d: d["values"].get("canvas.page", 0) >= 1)
        assert dump["values"]["canvas.scroll_y"] > 0, dump["values"]
        # The texture count stays bounded: at most the kept images and the
        # placeholders of the pages in view.
        assert dump["values"]["canvas.textures"] <= 12 + 4, dump["values"]
        values = dump["values"]
        print("    scrolling tracemonkey: longest frame %.1f ms, of it the program's work %.1f ms of processor time"
              % (values["frame_ms.longest"], values["update_cpu_ms.longest"]))
        assert values["update_cpu_ms.longest"] < 50, values
    finally:
        app.stop()


def many_pages_pdf(path, count):
    """A file of `count` letter pages that share one content stream: a black
    square 100 points from the bottom left corner."""
    content = b"0 0 0 rg 100 100 50 50 re f"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               ("<< /Type /Pages /Count %d /Kids [%s] >>"
                % (count, " ".join("%d 0 R" % (4 + i) for i in range(count)))).encode(),
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"] * count
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as handle:
        handle.write(out)


def test_canvas_of_five_thousand_pages(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-many-")
    path = os.path.join(folder, "many.pdf")
    many_pages_pdf(path, 5000)
    app = App(program, display, args=[path])
    try:
        installed(app, "many.pdf", timeout=120)
        dump = app.dump(30, lambda d: "canvas.first_page_ms" in d["values"] and "canvas.page.0" in d["widgets"])
        values = dump["values"]
        zoom = values["canvas.zoom"]
        expected = 16 + 5000 * (792 * zoom + 16)
        assert abs(values["canvas.content_height"] - expected) < 1, (values["canvas.content_height"], expected)
        # The square lies where the page maps it: 100 points in from the
        # left, 100 up from the bottom.
        page = dump["widgets"]["canvas.page.0"]
        shot = app.screenshot("many.png")
        pixels = shot.load()
        inside = (page[0] + 125 * zoom, page[3] - 125 * zoom)
        outside = (page[0] + 200 * zoom, page[3] - 125 * zoom)
        assert pixels[int(inside[0]), int(inside[1])][:3] == (0, 0, 0), pixels[int(inside[0]), int(inside[1])]
        assert pixels[int(outside[0]), int(outside[1])][:3] == (255, 255, 255)
        # Below the page its shadow is darker than beside it.
        below = pixels[int((page[0] + page[2]) / 2), int(page[3] + 10)]
        beside = pixels[int(page[2] + 40), int((page[1] + page[3]) / 2)]
        assert sum(below[:3]) < sum(beside[:3]), (below, beside)
        # The frame figures leave out the first two frames, which build the
        # font atlas: a file that loads while the window is made may have
        # shown its page by then, with no frame measured yet.
        longest = values.get("update_cpu_ms.longest", 0.0)
        print("    5,000 pages: first page %.0f ms after installation, longest frame %.1f ms (%.1f ms of processor time)"
              % (values["canvas.first_page_ms"], values.get("frame_ms.longest", 0.0), longest))
        assert longest < 50, values

        # The page keys move through the pages whatever was clicked last:
        # nothing yet, the page, the inspector.
        def page_after(*keys):
            app.key(*keys)
            return app.settled()["values"]["page"]
        assert page_after("Next") == 1
        assert page_after("End") == 4999
        assert page_after("Home") == 0
        app.click(dump["widgets"]["canvas.page.0"])
        assert page_after("Next", "Next") == 2
        assert page_after("Prior") == 1
        assert page_after("Right") == 2
        assert page_after("Left") == 1
        before = app.settled()["values"]["canvas.scroll_y"]
        app.key("Down")
        after = app.settled()["values"]["canvas.scroll_y"]
        assert after > before, (before, after)
        app.click(dump["widgets"]["inspector"])
        assert page_after("Next") == 2
        assert page_after("End") == 4999
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_closing_while_a_page_renders_exits_at_once(program, display, corpus):
    path = corpus_file(corpus, "multipage/pypdf__GeoTopo-komprimiert.pdf")
    app = App(program, display, args=[path])
    try:
        installed(app, "pypdf__GeoTopo-komprimiert.pdf", timeout=120)
        # Zoom 8 asks for large images of the pages in view.
        send(app, *(["command view.zoom-in"] * 12))
        app.dump(10, lambda d: d["values"].get("canvas.zoom") == 8 and d["values"].get("canvas.pending", 0) > 0)
        started = time.monotonic()
        send(app, "command file.close-window")
        status = app.process.wait(10)
        elapsed = time.monotonic() - started
        assert status == 0, (status, app.process.stderr.read()[-2000:])
        assert elapsed < 2.0, elapsed
    finally:
        app.stop()


TESTS = [
    test_opens_a_file_and_lays_out_the_shell,
    test_menu_commands_and_their_keys,
    test_open_dialog_runs_zenity_without_blocking,
    test_own_chooser_keeps_the_typing,
    test_opening_a_large_file_never_stalls_a_frame,
    test_rail_and_status_bar,
    test_title_bar_chips_and_popover,
    test_a_long_name_is_cut_in_the_title_bar,
    test_double_click_on_the_title_bar_maximises,
    test_shell_over_atspi,
    test_keyboard_and_tree_over_atspi,
    test_stepper_and_isolation_keys,
    test_keys_sent_at_once_all_take_effect,
    test_canvas_shows_what_the_command_line_renders,
    test_canvas_scrolls_and_zooms,
    test_closing_while_a_page_renders_exits_at_once,
    test_canvas_of_five_thousand_pages,
]

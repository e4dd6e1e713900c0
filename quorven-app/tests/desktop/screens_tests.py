"""Desktop tests of the central screens: the welcome card with its recent
files (a fixed clock and time zone), the opening card of a slowed-down load
with Cancel, and the encrypted-file notice of files that qpdf encrypted or
that are written here. Each test takes the program, the display and the
corpus folder."""

import json
import os
import shutil
import subprocess
import tempfile
import time

import harness
from harness import App, close
from shell_tests import TITLE_SUFFIX, corpus_file, installed, send

# 2026-03-10 12:00:00 UTC.
NOW = 1773144000
GOOD = (0x4A, 0xDE, 0x80)
STRONG_TEXT = (0xE7, 0xEA, 0xEE)
CARD = (0x12, 0x15, 0x19)


def welcome_home(count):
    """A home folder with `count` files in docs/ and a data folder whose
    recent files list them, newest first, at the given ages."""
    root = tempfile.mkdtemp(prefix="quorven-home-")
    home = os.path.join(root, "home")
    docs = os.path.join(home, "docs")
    os.makedirs(docs)
    data = os.path.join(root, "data")
    os.makedirs(data)
    ages = [10, 59 * 60 + 5, 2 * 3600 + 60, 30 * 3600, 5 * 24 * 3600]
    ages += [(6 + i) * 24 * 3600 for i in range(count - len(ages))]
    files = []
    for index, age in enumerate(ages[:count]):
        path = os.path.join(docs, "report-%d.pdf" % index)
        open(path, "w").close()
        files.append({"path": path, "name": "report-%d.pdf" % index, "pages": index, "tagged": index % 2 == 0,
                      "opened_at": NOW - age})
    with open(os.path.join(data, "recents.json"), "w") as handle:
        json.dump({"files": files}, handle)
    return root, {"HOME": home, "QUORVEN_DATA_DIR": data, "QUORVEN_TEST_NOW": str(NOW), "TZ": "UTC0"}


def click(app, rect, until, timeout=30.0):
    """Clicks the widget and waits for the dump that `until` accepts."""
    app.click(rect)
    return app.dump(timeout, until)


def inked(shot, rect, background, tolerance=24):
    x0, y0, x1, y1 = (int(v) for v in rect)
    return sum(1 for x in range(x0, x1) for y in range(y0, y1)
               if not close(shot.getpixel((x, y))[:3], background, tolerance))


def test_welcome_card_and_recent_files(program, display, corpus):
    root, env = welcome_home(10)
    app = App(program, display, extra_env=env)
    try:
        dump = app.dump(predicate=lambda d: "recent.9.time" in d["values"])
        dump = app.settled()
        values = dump["values"]
        times = [values["recent.%d.time" % i] for i in range(5)]
        assert times == ["just now", "59 min ago", "2 h ago", "yesterday", "Mar 5"], times
        assert values["recent.1.detail"] == "~/docs \u00b7 1 page", values["recent.1.detail"]
        assert values["recent.2.detail"] == "~/docs \u00b7 2 pages", values["recent.2.detail"]
        assert values["recent.0.tag"] == "Tagged" and values["recent.1.tag"] == "Untagged"

        shot = app.screenshot()
        widgets = dump["widgets"]
        card = widgets["welcome-card"]
        assert close(shot.getpixel((int(card[0]) + 20, int(card[3]) - 20))[:3], CARD, 1)
        for name in ("welcome-heading", "welcome-open", "welcome-sample"):
            assert inked(shot, widgets[name], CARD) > 40, name
        brightest = max((shot.getpixel((x, y))[:3] for x in range(int(widgets["welcome-heading"][0]),
                                                                   int(widgets["welcome-heading"][2]))
                         for y in range(int(widgets["welcome-heading"][1]), int(widgets["welcome-heading"][3]))),
                        key=sum)
        assert close(brightest, STRONG_TEXT, 6), brightest

        # Ten rows do not fit below the card: the list scrolls to the last.
        listed = widgets["recent-list"]
        last = widgets["recent-row-9"]
        assert listed[3] <= dump["height"] and last[3] > listed[3], (listed, last)
        app.move((listed[0] + listed[2]) / 2, (listed[1] + listed[3]) / 2)
        app.scroll(5, repeat=12)
        dump = app.dump(predicate=lambda d: d["widgets"]["recent-row-9"][3] <= d["widgets"]["recent-list"][3] + 0.5)
        assert dump["values"]["recent.scroll"] > 0

        # A click on "Try a sample" opens the built-in sample.
        click(app, dump["widgets"]["welcome-sample"],
              lambda d: d["values"].get("screen") != "welcome" or d["title"] != "quorven")
        app.dump(30, lambda d: d["title"] == "struct-rich.pdf" + TITLE_SUFFIX)
    finally:
        app.stop()
        shutil.rmtree(root, ignore_errors=True)


def test_opening_card_shows_the_steps_and_cancels(program, display, corpus):
    app = App(program, display, extra_env={"QUORVEN_TEST_OPEN_PAUSE_MS": "300"})
    try:
        dump = app.settled()
        dump = click(app, dump["widgets"]["welcome-sample"], lambda d: d["values"].get("screen") == "opening")
        assert dump["values"]["opening.title"] == "Opening struct-rich.pdf", dump["values"]["opening.title"]
        assert dump["values"]["opening_screen.delay_ms"] >= 150, dump["values"]["opening_screen.delay_ms"]
        assert all("opening-step-%d" % i in dump["widgets"] for i in range(5)), dump["widgets"].keys()
        # The steps fill in: the file's structure done, the objects counted.
        dump = app.dump(20, lambda d: d["values"].get("opening.step.1.state") == "done")
        values = dump["values"]
        assert values["opening.step.0.count"].startswith("xref + "), values["opening.step.0.count"]
        assert values["opening.step.1.count"].endswith(" objects"), values["opening.step.1.count"]
        assert values["opening.facts"].split(" \u00b7 ")[1] == values["opening.step.1.count"], values["opening.facts"]
        assert 0 < values["opening.progress"] < 1, values["opening.progress"]
        dump = click(app, dump["widgets"]["opening-cancel"], lambda d: d["values"].get("screen") == "welcome")
        assert dump["values"]["status"] == "Cancelled opening struct-rich.pdf", dump["values"]["status"]
        time.sleep(1.5)
        dump = app.settled()
        assert dump["title"] == "quorven" and dump["values"]["screen"] == "welcome", dump["title"]
    finally:
        app.stop()


def test_the_first_page_shows_while_the_file_loads(program, display, corpus):
    """Page 1 is drawn from the file beside the opening card while the load
    goes on (slowed down here), and stands in on the canvas once the
    document is installed."""
    path = corpus_file(corpus, "tagged/pdfium__tagged_mcr_multipage.pdf")
    app = App(program, display, args=[path], extra_env={"QUORVEN_TEST_OPEN_PAUSE_MS": "300"})
    try:
        dump = app.dump(30, lambda d: d["values"].get("screen") == "opening"
                        and "opening.first_page_ms" in d["values"])
        page, card = dump["widgets"]["opening-first-page"], dump["widgets"]["opening-card"]
        assert page[2] < card[0] and page[3] - page[1] > 200, (page, card)
        assert dump["values"]["opening.step.4.state"] != "done", dump["values"]
        shown = [node for node in dump["a11y"] if node["name"] == "Page 1"]
        assert [node.get("value") for node in shown] == ["Shown while the file loads"], shown
        shot = app.screenshot()
        # White paper inside the page's top corner, the centre's colour
        # between the page and the card.
        assert close(shot.getpixel((int(page[0]) + 8, int(page[1]) + 8))[:3], (255, 255, 255), 8), page
        gap = (int((page[2] + card[0]) / 2), int(page[1]) + 40)
        assert not close(shot.getpixel(gap)[:3], (255, 255, 255), 8), gap
        dump = app.dump(60, lambda d: d["values"].get("screen") == "document"
                        and "canvas.first_page_ms" in d["values"])
        assert "opening-first-page" not in dump["widgets"], dump["widgets"].keys()
    finally:
        app.stop()


def pdf_with_encrypt(encrypt, inline=False):
    """A one-page file whose trailer names `encrypt`, as an object or
    written into the trailer itself."""
    bodies = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
    if not inline:
        bodies.append(encrypt)
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Encrypt %s /ID [<00112233445566778899AABBCCDDEEFF>"
            b" <00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(bodies) + 1, (encrypt if inline else "4 0 R").encode(), xref))
    return out


HEX32 = "<" + "0123456789ABCDEF" * 4 + ">"


def encrypted_fixtures(folder):
    """name -> path of the files the notice is checked with: files that a
    password locks, and files that the empty user password opens."""
    if shutil.which("qpdf") is None:
        raise harness.Skip("qpdf is not installed")
    made = {}
    for name, options in (("rc4-40", ["--allow-weak-crypto", "--encrypt", "secret", "owner", "40", "--"]),
                          ("rc4-40-open", ["--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"]),
                          ("aes-128-open", ["--encrypt", "", "owner", "128", "--use-aes=y", "--"]),
                          ("aes-256-open", ["--encrypt", "", "owner", "256", "--"])):
        path = os.path.join(folder, name + ".pdf")
        result = subprocess.run(["qpdf", "--empty", *options, path], capture_output=True, timeout=30)
        assert result.returncode in (0, 3), result.stderr
        made[name] = path
    # The empty password passes the check of /U, but the crypt filter's
    # method is one the program does not know: the file stays locked.
    with open(made["aes-128-open"], "rb") as handle:
        data = handle.read()
    assert data.count(b"/AESV2") >= 1, data[:400]
    made["unknown-method"] = os.path.join(folder, "unknown-method.pdf")
    with open(made["unknown-method"], "wb") as handle:
        handle.write(data.replace(b"/AESV2", b"/AESV9"))
    for name, data in (("no-p", pdf_with_encrypt("<< /Filter /Standard /V 2 /R 3 /O %s /U %s >>" % (HEX32, HEX32))),
                       ("inline", pdf_with_encrypt("<< /Filter /Standard /V 1 /R 2 /P -4 /O %s /U %s >>"
                                                   % (HEX32, HEX32), inline=True))):
        path = os.path.join(folder, name + ".pdf")
        with open(path, "wb") as handle:
            handle.write(data)
        made[name] = path
    return made


def notice(app, name):
    return app.dump(30, lambda d: d["title"] == name + TITLE_SUFFIX and d["values"].get("screen") == "encrypted")


def test_encrypted_notice(program, display, corpus):
    folder = tempfile.mkdtemp(prefix="quorven-encrypted-")
    fixtures = encrypted_fixtures(folder)
    app = App(program, display, args=[fixtures["rc4-40"]])
    try:
        dump = notice(app, "rc4-40.pdf")
        dump = app.settled()
        values = dump["values"]
        assert values["encrypted.Filter"] == "/Standard (password based)", values["encrypted.Filter"]
        assert values["encrypted.Version"] == "V 1 \u00b7 R 2 \u00b7 RC4, 40-bit", values["encrypted.Version"]
        assert values["encrypted.User password"] == "required", values["encrypted.User password"]
        assert values["encrypted.encrypt"].startswith("/Encrypt  ") and values["encrypted.encrypt"].endswith(" R")

        # Files that the empty password opens are shown as any other.
        for name in ("rc4-40-open", "aes-128-open", "aes-256-open"):
            send(app, "drop " + fixtures[name])
            dump = installed(app, name + ".pdf")
            assert "This file is encrypted" not in [n["name"] for n in dump["a11y"]], name

        # One the empty password passes but whose method is unknown keeps
        # the notice, with the empty password's row in the good colour.
        send(app, "drop " + fixtures["unknown-method"])
        notice(app, "unknown-method.pdf")
        dump = app.settled()
        values = dump["values"]
        assert values["encrypted.User password"] == "empty: opens without asking", values["encrypted.User password"]
        # The empty password's row is drawn in the good colour.
        shot = app.screenshot()
        row = dump["widgets"]["encrypted-row-2"]
        greenest = max((shot.getpixel((x, y))[:3] for x in range(int(row[0]), int(row[2]))
                        for y in range(int(row[1]), int(row[3]))), key=lambda p: p[1] - p[0])
        assert close(greenest, GOOD, 40), greenest

        # "Page boxes" leaves the notice for the Pages tab; opening the file
        # again brings it back.
        click(app, dump["widgets"]["encrypted-page-boxes"],
              lambda d: d["values"]["screen"] == "document" and d["values"]["navigator.tab"] == 3)
        send(app, "drop " + fixtures["rc4-40"])
        app.dump(30, lambda d: d["values"]["screen"] == "encrypted")

        expected = {
            "unknown-method": ("encrypted.Version", "V 4 \u00b7 R 4 \u00b7 unknown"),
            "no-p": ("encrypted.Permissions", "unknown"),
            "inline": ("encrypted.encrypt", "/Encrypt  inline"),
        }
        for name, (key, value) in expected.items():
            send(app, "drop " + fixtures[name])
            notice(app, name + ".pdf")
            app.dump(predicate=lambda d, key=key, value=value: d["values"].get(key) == value, timeout=5)
    finally:
        app.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_screens_over_atspi(program, display, corpus):
    if shutil.which("dbus-run-session") is None or shutil.which("gdbus") is None:
        raise harness.Skip("dbus-run-session or gdbus is not installed")
    root, settings = welcome_home(3)
    try:
        env = dict(os.environ)
        env["GSETTINGS_BACKEND"] = "memory"
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_check.py")
        result = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", script, program, display, "screens",
                                 json.dumps(settings)], env=env, capture_output=True, text=True, timeout=180)
        assert result.returncode == 0, result.stdout + result.stderr
    finally:
        shutil.rmtree(root, ignore_errors=True)


TESTS = [
    test_welcome_card_and_recent_files,
    test_opening_card_shows_the_steps_and_cancels,
    test_the_first_page_shows_while_the_file_loads,
    test_encrypted_notice,
    test_screens_over_atspi,
]

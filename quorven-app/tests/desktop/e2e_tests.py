"""End-to-end sessions of the desktop program on a real tagged corpus file,
as a user works: open it from the welcome screen, watch the opening card,
move through the drawer's tabs, read the speech of the document under each
reader model beside `quorven-cli speech`, and validate with the real veraPDF
and read a finding. One session uses the mouse; the other only the keyboard
and AT-SPI actions, from opening the file to reading a finding (veraPDF runs
in that one only, to keep the suite short). They look at panels only through the dump and the
accessibility names, so panels that arrive later do not move them.

Run as a script with "atspi PROGRAM DISPLAY CORPUS" inside dbus-run-session
for the keyboard session's AT-SPI client."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import App  # noqa: E402
from drawer_tests import click_until  # noqa: E402
from shell_tests import cli_program, corpus_file  # noqa: E402

TAGGED = "tagged/itext__88th_Academy_Awards_mult_roots.pdf"
# A smaller tagged file for the keyboard session, whose AT-SPI tree reads
# faster and which veraPDF checks sooner.
SMALL_TAGGED = "tagged/pdfium__tagged_mcr_multipage.pdf"
READERS = [("Structure (spec)", "structure"), ("Acrobat (NVDA/JAWS)", "acrobat"), ("Firefox", "firefox"),
           ("Chrome/Edge", "chromium")]
TITLE_SUFFIX = " \u2014 quorven"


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


def test_a_users_path_with_the_mouse(program, display, corpus):
    path = corpus_file(corpus, TAGGED)
    data, _ = seeded_data(path)
    app = App(program, display, extra_env={"QUORVEN_DATA_DIR": data, "QUORVEN_TEST_OPEN_PAUSE_MS": "100"})
    try:
        dump = app.dump(predicate=lambda d: "recent-row-0" in d["widgets"])
        click_until(app, dump["widgets"]["recent-row-0"], lambda d: d["values"].get("screen") == "opening", 10)
        dump = installed(app, os.path.basename(path))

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

    finally:
        app.stop()
        shutil.rmtree(data, ignore_errors=True)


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
        def tree(until, timeout=20):
            app.dump(timeout, lambda d: until([dict(n, role=ROLE_NAMES.get(n["role"], "")) for n in d["a11y"]]))
            return atspi_check.read_tree(application, until, 10)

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
                             display, corpus], env=env, capture_output=True, text=True, timeout=240)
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

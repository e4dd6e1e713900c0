#!/usr/bin/python3
"""The desktop program beside the command-line program on the same files, one
window at a time on an X server of its own (Xvfb, software OpenGL):

- first page: seconds from the program's start to the frame that first drew
  a page, while the file loads (`opening.first_page_ms`) or on the canvas,
  with the window's own figure from the document's installation
  (`canvas.first_page_ms`) for the latter, beside `quorven-cli render FILE 0` and as a
  multiple of it;
- opening: the longest frame from start to a window at rest, as the frame's
  own work on the clock and in processor time (`update_ms.longest`,
  `update_cpu_ms.longest`) and as the whole frame with its drawing
  (`frame_ms.longest`);
- scrolling: the frame's own work over forty wheel steps down the pages, the
  longest, and on the 1,000-page file over 100 presses of Next, page by page,
  its median and 99th percentile with the whole frame's;
- resizing: the longest frame, own work and whole, over six window sizes;
- memory: the window's peak resident set (VmHWM) at rest after the scroll,
  beside `quorven-cli info`'s and beside that plus the budgets of the page
  textures (256 MiB) and of the window's page captures (16 MiB);
- hostile pages: what a page whose content decodes to 1 GiB (Flate,
  RunLength, LZW) or a page tree beside a million-key dictionary shows,
  beside what `quorven-cli render` says of that page.

The files: the corpus's largest PDF files, generated files of 1,000 and 5,000
text pages and a flat page tree of 100,000 pages (bench/generated_pages.py),
and the hostile files of bench/hostile_pages.py. A window that shows no page
within the time limit is reported as such, with the opening card's progress.

Usage: bench/window_vs_cli.py [--only TEXT] [--workers] [BUILD_DIR
[OTHER_BUILD_DIR]] (default: build/ beside this folder; a second build is
measured in the same run, for a before and after; --only keeps the files
whose name holds TEXT; --workers turns the X-ray on and opens the page list
once the first page shows, so that the render worker draws marked pages and
the thumbnail worker draws the page list's pictures, as the window's memory
then counts them).
Needs Xvfb, xdotool and Python's PIL, as the desktop tests do.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "quorven-app", "tests", "desktop"))
import harness  # noqa: E402
from shell_tests import send  # noqa: E402

CORPUS = os.environ.get("QUORVEN_CORPUS_DIR", os.path.join(here, "..", "..", "shared", "corpus"))
LARGEST = 4
SHOW_LIMIT = 60.0
SCROLL_STEPS = 40
PAGE_STEPS = 100
RESIZES = ((1200, 800), (1000, 700), (1440, 900), (1300, 950), (1100, 720), (1440, 900))
TEXTURE_BUDGET_MIB = 256
CAPTURE_BUDGET_MIB = 16


def largest_corpus_files():
    manifest = os.path.join(CORPUS, "MANIFEST.tsv")
    if not os.path.exists(manifest):
        return []
    paths = []
    for folder, _, names in os.walk(CORPUS):
        paths += [os.path.join(folder, name) for name in names if name.lower().endswith(".pdf")]
    return sorted(paths, key=os.path.getsize, reverse=True)[:LARGEST]


def measured_in_child(command):
    """Wall seconds, peak resident KiB and exit status of one run of a
    command, measured in a Python process of its own, so that the peak is
    this command's alone."""
    script = ("import resource, subprocess, sys, time\n"
              "s = time.monotonic()\n"
              "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
              "print(time.monotonic() - s, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, r.returncode)\n")
    out = subprocess.run([sys.executable, "-c", script, *command], capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as handle:
            for line in handle:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def a11y_node(dump, name, role):
    for entry in dump.get("a11y", []):
        if entry["name"] == name and entry["role"] == role:
            return entry
    return None


def page_card(dump):
    """The text page 1 shows instead of its image ("Rendering...", why it
    cannot be rendered, or the message in the centre of a document that is
    not rendered at all), or "" once it shows its image."""
    message = dump.get("values", {}).get("centre.message")
    if dump.get("values", {}).get("screen") == "document" and message and message.startswith("Not rendered"):
        return message
    for entry in dump.get("a11y", []):
        if entry["name"] == "Page 1 canvas":
            value = entry.get("value") or ""
            return value if value == "Rendering..." or value.startswith("Cannot render") else ""
    return ""


def restart_figures(app):
    resets = app.dump()["values"].get("frame_figures.resets", 0)
    send(app, "reset frame-figures")
    app.dump(10, lambda d: d["values"].get("frame_figures.resets", 0) > resets)


def keep(figures, prefix, dump, keys):
    for key in keys:
        figures[prefix + key] = dump["values"].get(key)


def window_figures(program, path, page_steps, workers=False):
    server = harness.XServer()
    app = None
    figures = {}
    try:
        # The window records when it first drew a page on the system's
        # monotonic clock, which Python's is: the dump that shows it is
        # written up to a tenth of a second later, and the harness reads
        # it later still. A page that shows a reason instead of its image
        # is timed by the dump that first showed the reason.
        started = time.monotonic()
        started_wall = time.time()
        app = harness.App(program, server.display, args=[path])
        try:
            dump = app.dump(SHOW_LIMIT, lambda d: "canvas.first_page_ms" in d["values"]
                            or "opening.first_page_ms" in d["values"]
                            or page_card(d).startswith(("Cannot render page 1", "Not rendered")))
        except AssertionError:
            last = app._read() or {}
            values = last.get("values", {})
            figures["shown"] = "no page after %.0f s (screen %s, %s, progress %s, card %r)" % (
                SHOW_LIMIT, values.get("screen", "-"), values.get("opening.facts", "-"),
                number(values.get("opening.progress"), "%.2f"), page_card(last))
            figures["peak"] = peak_kib(app.pid)
            return figures
        drawn_ms = dump["values"].get("first_page.clock_ms")
        figures["shown_s"] = drawn_ms / 1000.0 - started if drawn_ms else app.written() - started_wall
        figures["shown"] = "%.2f s" % figures["shown_s"]
        figures["installed_to_page_ms"] = dump["values"].get("canvas.first_page_ms")
        figures["while_loading"] = "opening.first_page_ms" in dump["values"]
        dump = app.settled(60)
        figures["card"] = page_card(dump)
        if workers:
            app.key("x")
            rail = app.dump(10, lambda d: "rail:Pages" in d["widgets"])["widgets"]["rail:Pages"]
            app.click(rail)
            dump = app.settled(60)
        keep(figures, "open.", dump, ("update_ms.longest", "update_cpu_ms.longest", "frame_ms.longest"))
        page = dump["widgets"].get("canvas.page.0")
        if page:
            restart_figures(app)
            app.move((page[0] + page[2]) / 2, (page[1] + page[3]) / 2)
            for _ in range(SCROLL_STEPS):
                app.scroll(5)
            dump = app.settled(60)
            keep(figures, "scroll.", dump, ("update_ms.longest", "update_cpu_ms.longest", "update_ms.p50",
                                            "update_ms.p99", "frame_ms.p50", "frame_ms.p99"))
        if page_steps:
            following = a11y_node(app.dump(), "Next", 1)
            if following:
                restart_figures(app)
                rect = following["rect"]
                app.move((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
                for _ in range(page_steps):
                    app.click_here()
                dump = app.settled(60)
                figures["pages.reached"] = dump["values"].get("page")
                keep(figures, "pages.", dump, ("update_ms.longest", "update_cpu_ms.longest", "update_ms.p50",
                                               "update_ms.p99", "frame_ms.p50", "frame_ms.p99",
                                               "frame_ms.since_reset.longest", "frames.since_reset"))
        restart_figures(app)
        for width, height in RESIZES:
            app.xdotool("windowsize", app.window, str(width), str(height))
            app.dump(30, lambda d, width=width, height=height: d["width"] == width and d["height"] == height)
        dump = app.settled(60)
        keep(figures, "resize.", dump, ("update_ms.longest", "update_cpu_ms.longest",
                                        "frame_ms.since_reset.longest"))
        figures["peak"] = peak_kib(app.pid)
        return figures
    finally:
        if app:
            app.stop()
        server.stop()


def number(value, form="%.1f"):
    return "-" if value is None else form % value


def cli_render(cli, path):
    """Wall seconds, exit status and the first line of standard error of
    `quorven-cli render PATH 0`."""
    scratch = tempfile.mkdtemp(prefix="quorven-bench-")
    try:
        started = time.monotonic()
        result = subprocess.run([cli, "render", path, "0", "-o", os.path.join(scratch, "page.png")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        elapsed = time.monotonic() - started
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return elapsed, result.returncode, (result.stderr.strip().splitlines() or [""])[0]


def report(build, path, page_steps, workers=False):
    program = os.path.join(build, "quorven-app", "quorven-app")
    cli = os.path.join(build, "quorven-cli", "quorven-cli")
    render_s, render_rc, render_said = cli_render(cli, path)
    info_s, info_kib, info_rc = measured_in_child([cli, "info", path])
    window = window_figures(program, path, page_steps, workers)
    print("%s [%s]%s" % (os.path.basename(path), build, " (X-ray on, page list open)" if workers else ""))
    ratio = ""
    if window.get("shown_s") is not None and render_s > 0:
        ratio = ", %.1fx" % (window["shown_s"] / render_s)
    when = ("while the file loads" if window.get("while_loading")
            else "%s ms after installation" % number(window.get("installed_to_page_ms"), "%.0f"))
    print("  first page: window %s%s (%s); quorven-cli render page 1 %.2f s%s"
          % (window["shown"], ratio, when, render_s,
             "" if render_rc == 0 else " (exit %d: %s)" % (render_rc, render_said)))
    if window.get("card") or render_rc != 0:
        print("  page 1 shows: %r" % (window.get("card") or "its image"))
    print("  opening, longest frame: own work %s ms, %s ms of processor time; whole frame %s ms"
          % (number(window.get("open.update_ms.longest")), number(window.get("open.update_cpu_ms.longest")),
             number(window.get("open.frame_ms.longest"))))
    print("  %d wheel steps: own work longest %s ms (%s ms of processor time), p50 %s, p99 %s; whole frame p50 %s,"
          " p99 %s ms"
          % (SCROLL_STEPS, number(window.get("scroll.update_ms.longest")),
             number(window.get("scroll.update_cpu_ms.longest")), number(window.get("scroll.update_ms.p50")),
             number(window.get("scroll.update_ms.p99")), number(window.get("scroll.frame_ms.p50")),
             number(window.get("scroll.frame_ms.p99"))))
    if page_steps:
        print("  %d presses of Next (to page index %s, %s frames): own work p50 %s, p99 %s, longest %s ms (%s ms of"
              " processor time); whole frame p50 %s, p99 %s, longest %s ms"
              % (page_steps, window.get("pages.reached"), number(window.get("pages.frames.since_reset"), "%.0f"),
                 number(window.get("pages.update_ms.p50")), number(window.get("pages.update_ms.p99")),
                 number(window.get("pages.update_ms.longest")), number(window.get("pages.update_cpu_ms.longest")),
                 number(window.get("pages.frame_ms.p50")), number(window.get("pages.frame_ms.p99")),
                 number(window.get("pages.frame_ms.since_reset.longest"))))
    print("  %d resizes, longest frame: own work %s ms (%s ms of processor time), whole frame %s ms"
          % (len(RESIZES), number(window.get("resize.update_ms.longest")),
             number(window.get("resize.update_cpu_ms.longest")),
             number(window.get("resize.frame_ms.since_reset.longest"))))
    print("  peak memory: window %s MiB; quorven-cli info %.1f MiB in %.2f s%s; bound %.1f MiB"
          % (number(window["peak"] / 1024 if window.get("peak") else None), info_kib / 1024, info_s,
             "" if info_rc == 0 else " (exit %d)" % info_rc,
             info_kib / 1024 + TEXTURE_BUDGET_MIB + CAPTURE_BUDGET_MIB))
    sys.stdout.flush()


def main():
    missing = harness.tools_missing()
    if missing:
        sys.exit("window_vs_cli: %s not installed" % ", ".join(missing))
    arguments = sys.argv[1:]
    only = None
    if arguments[:1] == ["--only"]:
        only, arguments = arguments[1], arguments[2:]
    workers = arguments[:1] == ["--workers"]
    if workers:
        arguments = arguments[1:]
    builds = arguments or [os.path.join(here, "..", "build")]
    scratch = tempfile.mkdtemp(prefix="quorven-bench-files-")
    try:
        files = [(path, 0) for path in largest_corpus_files()]
        for kind, count in (("text", 1000), ("text", 5000), ("flat", 100000)):
            path = os.path.join(scratch, "%s-%d.pdf" % (kind, count))
            files.append((path, PAGE_STEPS if count == 1000 else 0))
        for kind in ("keys", "flate", "runlength", "lzw"):
            files.append((os.path.join(scratch, "hostile-%s.pdf" % kind), 0))
        files = [(path, steps) for path, steps in files if only is None or only in os.path.basename(path)]
        for path, steps in files:
            name = os.path.basename(path)
            if name.startswith("hostile-"):
                kind = name[len("hostile-"):-len(".pdf")]
                subprocess.run([sys.executable, os.path.join(here, "hostile_pages.py"), kind, path], check=True)
            elif os.path.dirname(path) == scratch:
                kind, count = name[:-len(".pdf")].split("-")
                subprocess.run([sys.executable, os.path.join(here, "generated_pages.py"), kind, count, path],
                               check=True)
            for build in builds:
                report(build, path, steps, workers)
            if os.path.dirname(path) == scratch:
                os.remove(path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

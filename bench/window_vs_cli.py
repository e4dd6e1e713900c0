#!/usr/bin/python3
"""The desktop program beside the command-line program on the same files, one
window at a time on an X server of its own (Xvfb, software OpenGL):

- first page: seconds from the program's start to its first page shown, and
  the window's own figure from the document's installation
  (`canvas.first_page_ms`), beside `quorven-cli render FILE 0`;
- opening: the longest frame from start to a window at rest, as the frame's
  own work on the clock and in processor time (`update_ms.longest`,
  `update_cpu_ms.longest`) and as the whole frame with its drawing
  (`frame_ms.longest`);
- scrolling: the longest frame's own work over forty wheel steps down the
  pages;
- memory: the window's peak resident set (VmHWM) at rest after the scroll,
  beside `quorven-cli info`'s.

The files: the corpus's largest PDF files, a generated file of 5,000 text
pages and a flat page tree of 100,000 pages (bench/generated_pages.py). A
window that shows no page within the time limit is reported as such, with the
opening card's progress.

Usage: bench/window_vs_cli.py [BUILD_DIR [OTHER_BUILD_DIR]]
(default: build/ beside this folder; a second build is measured in the same
run, for a before and after). Needs Xvfb, xdotool and Python's PIL, as the
desktop tests do.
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
SHOW_LIMIT = 120.0
SCROLL_STEPS = 40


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


def window_figures(program, path):
    server = harness.XServer()
    app = None
    figures = {}
    try:
        started = time.monotonic()
        app = harness.App(program, server.display, args=[path])
        try:
            dump = app.dump(SHOW_LIMIT, lambda d: "canvas.first_page_ms" in d["values"])
        except AssertionError:
            last = app._read() or {}
            values = last.get("values", {})
            figures["shown"] = "no page after %.0f s (screen %s, %s, progress %s)" % (
                SHOW_LIMIT, values.get("screen", "-"), values.get("opening.facts", "-"),
                number(values.get("opening.progress"), "%.2f"))
            figures["peak"] = peak_kib(app.pid)
            return figures
        figures["shown"] = "%.2f s" % (time.monotonic() - started)
        figures["installed_to_page_ms"] = dump["values"]["canvas.first_page_ms"]
        dump = app.settled(60)
        for key in ("update_ms.longest", "update_cpu_ms.longest", "frame_ms.longest"):
            figures["open." + key] = dump["values"].get(key)
        page = dump["widgets"].get("canvas.page.0")
        if page:
            send(app, "reset frame-figures")
            app.dump(10, lambda d: d["values"].get("frame_figures.resets", 0) >= 1)
            app.move((page[0] + page[2]) / 2, (page[1] + page[3]) / 2)
            for _ in range(SCROLL_STEPS):
                app.scroll(5)
            dump = app.settled(60)
            # The reset restarts the frame's own figures; the whole frame's
            # longest runs on from the start.
            for key in ("update_ms.longest", "update_cpu_ms.longest"):
                figures["scroll." + key] = dump["values"].get(key)
        figures["peak"] = peak_kib(app.pid)
        return figures
    finally:
        if app:
            app.stop()
        server.stop()


def number(value, form="%.1f"):
    return "-" if value is None else form % value


def report(build, path):
    program = os.path.join(build, "quorven-app", "quorven-app")
    cli = os.path.join(build, "quorven-cli", "quorven-cli")
    scratch = tempfile.mkdtemp(prefix="quorven-bench-")
    try:
        render_s, render_kib, render_rc = measured_in_child([cli, "render", path, "0", "-o",
                                                            os.path.join(scratch, "page.png")])
        info_s, info_kib, info_rc = measured_in_child([cli, "info", path])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    window = window_figures(program, path)
    print("%s [%s]" % (os.path.basename(path), build))
    print("  first page: window %s (%s ms after installation); quorven-cli render page 1 %.2f s%s"
          % (window["shown"], number(window.get("installed_to_page_ms"), "%.0f"), render_s,
             "" if render_rc == 0 else " (exit %d)" % render_rc))
    print("  opening, longest frame: own work %s ms, %s ms of processor time; whole frame %s ms"
          % (number(window.get("open.update_ms.longest")), number(window.get("open.update_cpu_ms.longest")),
             number(window.get("open.frame_ms.longest"))))
    print("  %d wheel steps, longest frame: own work %s ms, %s ms of processor time"
          % (SCROLL_STEPS, number(window.get("scroll.update_ms.longest")),
             number(window.get("scroll.update_cpu_ms.longest"))))
    print("  peak memory: window %s MiB; quorven-cli info %.1f MiB in %.2f s%s"
          % (number(window["peak"] / 1024 if window.get("peak") else None), info_kib / 1024, info_s,
             "" if info_rc == 0 else " (exit %d)" % info_rc))


def main():
    missing = harness.tools_missing()
    if missing:
        sys.exit("window_vs_cli: %s not installed" % ", ".join(missing))
    builds = sys.argv[1:] or [os.path.join(here, "..", "build")]
    scratch = tempfile.mkdtemp(prefix="quorven-bench-files-")
    try:
        files = largest_corpus_files()
        for kind, count in (("text", 5000), ("flat", 100000)):
            path = os.path.join(scratch, "%s-%d.pdf" % (kind, count))
            subprocess.run([sys.executable, os.path.join(here, "generated_pages.py"), kind, str(count), path],
                           check=True)
            files.append(path)
        for path in files:
            for build in builds:
                report(build, path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

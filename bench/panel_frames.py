#!/usr/bin/python3
"""The frame thread's longest frame while the panels read page captures, one
window at a time on an X server of its own (Xvfb, software OpenGL): after the
opening, with the drawer on Operators, the selection goes to the first
operator of pages spread through the document (each far from the last, so
that the window's capture cache no longer holds it), which the inspector, the
drawer and the canvas overlay read; then the Speech tab opens, and the Hit
stack with a click on the page.

For each file it prints the longest frame of the opening and of the walk, as
the frame's own work on the clock and in processor time
(`update_ms.longest`, `update_cpu_ms.longest`) and as the whole frame
(`frame_ms.longest`), and how often the frame thread waited for a capture
(`captures.frame_waits`, where the build reports it).

The files: the corpus's largest PDF files and generated files of 1,000 text
pages and of 1,000 tagged pages, 40,000 elements (bench/generated_pages.py).

Usage: bench/panel_frames.py [--only TEXT] [BUILD_DIR [OTHER_BUILD_DIR]]
(default: build/ beside this folder; a second build is measured in the same
run, for a before and after; --only keeps the files whose name holds TEXT).
Needs Xvfb, xdotool and Python's PIL, as the desktop tests do.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from window_vs_cli import largest_corpus_files, number, restart_figures

import harness  # noqa: E402  (put on the path by window_vs_cli)
from shell_tests import send  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
FIGURES = ("update_ms.longest", "update_cpu_ms.longest", "frame_ms.longest", "captures.frame_waits")
VISITS = 8


def page_count(dump):
    return dump["values"].get("page_count") or dump["values"].get("pages")


def visited_pages(count):
    """Pages spread through the document, each far from the one before."""
    if not count or count < 2:
        return [0]
    order = []
    for step in (count - 1, count // 2, count // 4, 3 * count // 4, 1, count // 8, 7 * count // 8, count // 3):
        if step not in order:
            order.append(step)
    return order[:VISITS]


def walk(program, path, pages):
    server = harness.XServer()
    app = None
    figures = {}
    try:
        app = harness.App(program, server.display, args=[path])
        dump = app.dump(120, lambda d: "canvas.first_page_ms" in d["values"])
        dump = app.settled(120)
        for key in FIGURES:
            figures["open." + key] = dump["values"].get(key)
        app.key("ctrl+4")
        app.settled(60)
        restart_figures(app)
        for page in visited_pages(pages):
            send(app, "select op:%d:0" % page)
            app.dump(60, lambda d, page=page: d["values"].get("page") == page)
            app.settled(120)
        app.key("ctrl+5")
        app.settled(120)
        app.key("ctrl+1")
        dump = app.settled(60)
        canvas = dump["widgets"].get("canvas.page.%d" % dump["values"].get("page", 0))
        if canvas:
            app.click(canvas)
        dump = app.settled(120)
        for key in FIGURES:
            figures["walk." + key] = dump["values"].get(key)
        return figures
    finally:
        if app:
            app.stop()
        server.stop()


def report(build, path, pages):
    program = os.path.join(build, "quorven-app", "quorven-app")
    figures = walk(program, path, pages)
    print("%s [%s]" % (os.path.basename(path), build))
    for stage, said in (("open", "opening"), ("walk", "panels over %d pages" % len(visited_pages(pages)))):
        print("  %s, longest frame: own work %s ms, %s ms of processor time; whole frame %s ms; captures waited"
              " for on the frame thread: %s"
              % (said, number(figures.get(stage + ".update_ms.longest")),
                 number(figures.get(stage + ".update_cpu_ms.longest")),
                 number(figures.get(stage + ".frame_ms.longest")),
                 number(figures.get(stage + ".captures.frame_waits"), "%.0f")))
    sys.stdout.flush()


def pages_of(path):
    cli = os.path.join(here, "..", "build", "quorven-cli", "quorven-cli")
    result = subprocess.run([cli, "info", path], capture_output=True, text=True)
    import json
    try:
        return int(json.loads(result.stdout).get("page_count", 0))
    except (ValueError, AttributeError):
        return 0


def main():
    missing = harness.tools_missing()
    if missing:
        sys.exit("panel_frames: %s not installed" % ", ".join(missing))
    arguments = sys.argv[1:]
    only = None
    if arguments[:1] == ["--only"]:
        only, arguments = arguments[1], arguments[2:]
    builds = arguments or [os.path.join(here, "..", "build")]
    scratch = tempfile.mkdtemp(prefix="quorven-bench-files-")
    try:
        generated = {os.path.join(scratch, "%s-1000.pdf" % kind): kind for kind in ("text", "tagged")}
        files = largest_corpus_files() + list(generated)
        files = [path for path in files if only is None or only in os.path.basename(path)]
        for path in files:
            if path in generated:
                subprocess.run([sys.executable, os.path.join(here, "generated_pages.py"), generated[path], "1000",
                                path], check=True)
            pages = pages_of(path)
            for build in builds:
                report(build, path, pages)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The window's longest frame while it opens each PDF file of the corpus, one
window at a time on an X server of its own (Xvfb, software OpenGL): from the
program's start until its first page shows (its image, or the reason it has
none, or the message of a document without pages) and the window is at rest, the frame's own work on the clock and in
processor time (`update_ms.longest`, `update_cpu_ms.longest`) and the whole
frame with its drawing (`frame_ms.longest`), all three after the first two
frames, which build the font atlas; and how often the frame thread waited
for a page capture (`captures.frame_waits`).

It prints the files with the longest frames, how many files have a frame of
more than 50 ms of own work or more than 100 ms in all, and the files whose
window showed no page within the time limit.

Usage: bench/window_corpus_frames.py [--only TEXT] [BUILD_DIR] (default:
build/ beside this folder; --only keeps the files whose path holds TEXT).
Needs Xvfb, xdotool and Python's PIL, as the desktop tests do.
"""

import os
import sys

from window_vs_cli import CORPUS, number, page_card

import harness  # noqa: E402  (put on the path by window_vs_cli)

here = os.path.dirname(os.path.abspath(__file__))
SHOW_LIMIT = 30.0
OWN_LIMIT_MS = 50.0
WHOLE_LIMIT_MS = 100.0
LISTED = 10


def corpus_files():
    names = []
    with open(os.path.join(CORPUS, "MANIFEST.tsv")) as manifest:
        for line in manifest.read().splitlines()[1:]:
            name = line.split("\t", 1)[0]
            if name.lower().endswith(".pdf"):
                names.append(name)
    return names


def frames_of(program, server, path):
    """The figures of one opening, or the reason there are none."""
    app = harness.App(program, server.display, args=[path])
    try:
        try:
            app.dump(SHOW_LIMIT, lambda d: "first_page.clock_ms" in d["values"] or page_card(d) != ""
                     or d["values"].get("centre.message") or d["values"].get("screen") not in (None, "opening", "document"))
        except AssertionError:
            return None, "no page after %.0f s" % SHOW_LIMIT
        values = app.settled(60)["values"]
        return {key: values.get(key) for key in ("update_ms.longest", "update_cpu_ms.longest", "frame_ms.longest",
                                                  "captures.frame_waits")}, values.get("screen", "-")
    finally:
        app.stop()


def main():
    missing = harness.tools_missing()
    if missing:
        sys.exit("window_corpus_frames: %s not installed" % ", ".join(missing))
    arguments = sys.argv[1:]
    only = None
    if arguments[:1] == ["--only"]:
        only, arguments = arguments[1], arguments[2:]
    build = arguments[0] if arguments else os.path.join(here, "..", "build")
    program = os.path.join(build, "quorven-app", "quorven-app")
    rows = []
    failed = []
    server = harness.XServer()
    try:
        for name in corpus_files():
            if only is not None and only not in name:
                continue
            figures, screen = frames_of(program, server, os.path.join(CORPUS, name))
            if figures is None:
                failed.append((name, screen))
            else:
                rows.append((name, screen, figures))
    finally:
        server.stop()

    def own(row):
        return row[2]["update_ms.longest"] or 0.0

    rows.sort(key=own, reverse=True)
    print("%d files opened [%s]; longest frames, own work (processor time), whole frame, frame thread's capture "
          "waits:" % (len(rows), build))
    for name, screen, figures in rows[:LISTED]:
        print("  %-60s %s ms (%s), whole %s ms, waits %s (%s)"
              % (name, number(figures["update_ms.longest"]), number(figures["update_cpu_ms.longest"]),
                 number(figures["frame_ms.longest"]), number(figures["captures.frame_waits"], "%.0f"), screen))
    over_own = [row for row in rows if own(row) > OWN_LIMIT_MS]
    over_whole = [row for row in rows if (row[2]["frame_ms.longest"] or 0.0) > WHOLE_LIMIT_MS]
    waited = [row for row in rows if (row[2]["captures.frame_waits"] or 0) > 0]
    print("over %.0f ms of own work: %d; over %.0f ms in all: %d; with capture waits on the frame thread: %d"
          % (OWN_LIMIT_MS, len(over_own), WHOLE_LIMIT_MS, len(over_whole), len(waited)))
    for name, reason in failed:
        print("  %s: %s" % (name, reason))


if __name__ == "__main__":
    main()

"""Runs quorven-app under Xvfb for the desktop tests: starts and stops the X
server and the program by their process ids, reads the program's test dump
and screenshots, and drives it with xdotool."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image

SKIP = 77


class Skip(Exception):
    pass


def tools_missing():
    return [tool for tool in ("Xvfb", "xdotool", "xprop") if shutil.which(tool) is None]


def stop_process(process):
    """Ends a process we started, by its id: politely first."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class XServer:
    """An Xvfb of our own; its display number comes back on a pipe."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            raise Skip("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        stop_process(self.process)


class App:
    """One run of the program on a display, with its own test folder."""

    def __init__(self, program, display, page=None, extra_env=None, args=()):
        self.dir = tempfile.mkdtemp(prefix="quorven-desktop-")
        env = dict(os.environ)
        env.update({"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1", "QUORVEN_TEST_DIR": self.dir,
                    "QUORVEN_REDUCE_MOTION": "1", "QUORVEN_DATA_DIR": self.dir})
        if page:
            env["QUORVEN_TEST_PAGE"] = page
        env.update(extra_env or {})
        self.env = env
        self.display = display
        self.process = subprocess.Popen([program, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = self._find_window()

    def _find_window(self):
        # A busy X server can turn a connection away; xdotool then fails at
        # once, and a later try gets through.
        for attempt in range(3):
            result = subprocess.run(["xdotool", "search", "--sync", "--pid", str(self.process.pid)],
                                    env=self.env, capture_output=True, text=True, timeout=20)
            ids = result.stdout.split()
            if ids:
                return ids[0]
            if "Can't open display" not in result.stderr:
                break
            time.sleep(0.5)
        raise AssertionError("no window for the program: " + result.stderr)

    def dump(self, timeout=10.0, predicate=None):
        """The latest dump that satisfies predicate, waiting for one."""
        path = os.path.join(self.dir, "dump.json")
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                with open(path) as handle:
                    last = json.load(handle)
                if predicate is None or predicate(last):
                    return last
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        if last is None:
            raise AssertionError("no dump")
        # The frame, values and widget boxes say most of why; the
        # accessibility nodes follow, cut short.
        head = {key: value for key, value in last.items() if key != "a11y"}
        raise AssertionError("no matching dump; last: %s; a11y: %s"
                             % (json.dumps(head)[:6000], json.dumps(last.get("a11y"))[:1500]))

    def settled(self, timeout=10.0):
        """Waits until the dump stops changing, and returns it."""
        first = self.dump(timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.3)
            second = self.dump(timeout)
            if second["frame"] == first["frame"]:
                return second
            first = second
        return first

    def screenshot(self, name="shot.png"):
        path = os.path.join(self.dir, name)
        request = os.path.join(self.dir, "request")
        with open(request + ".tmp", "w") as handle:
            handle.write("screenshot %s\n" % name)
        os.rename(request + ".tmp", request)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return Image.open(path).convert("RGBA")
            time.sleep(0.05)
        raise AssertionError("no screenshot " + name)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=10)

    def click(self, rect):
        x = int((rect[0] + rect[2]) / 2)
        y = int((rect[1] + rect[3]) / 2)
        self.xdotool("mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", "--window", self.window, "1")

    def key(self, *keys):
        """Presses keys with the window holding the keyboard focus, which it
        is given once: giving it again would send the program a focus change."""
        if not getattr(self, "_focused", False):
            self.xdotool("windowfocus", "--sync", self.window)
            self._focused = True
            time.sleep(0.2)
        for key in keys:
            # Modifiers are held down across frames of their own, so that the
            # program sees them before and after the key.
            *modifiers, main = key.split("+")
            for modifier in modifiers:
                self.xdotool("keydown", modifier)
                time.sleep(0.1)
            self.xdotool("key", main)
            time.sleep(0.1)
            for modifier in modifiers:
                self.xdotool("keyup", modifier)
                time.sleep(0.05)

    def move(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(int(x)), str(int(y)))

    def xprop(self, *names):
        return subprocess.run(["xprop", "-id", self.window, *names], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.dir, ignore_errors=True)


def composite(premultiplied, background):
    """A premultiplied colour over an opaque background, as the screen shows it."""
    r, g, b, a = premultiplied
    keep = 1.0 - a / 255.0
    return tuple(round(c + keep * bg) for c, bg in zip((r, g, b), background))


def close(actual, expected, tolerance=3):
    return all(abs(int(a) - int(e)) <= tolerance for a, e in zip(actual, expected))


def icon_document(lucide, name, colour):
    """The program's document for a Lucide icon in an opaque colour."""
    with open(os.path.join(lucide, "icons", name + ".svg")) as handle:
        svg = handle.read()
    start = svg.index(">", svg.index("<svg")) + 1
    drawing = "".join(line.strip() for line in svg[start:svg.rindex("</svg>")].split("\n") if line.strip())
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" '
            'stroke="#%02x%02x%02x" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round">%s</svg>'
            % (colour[0], colour[1], colour[2], drawing))


def rsvg_icon(lucide, name, colour, background, size=28):
    """rsvg-convert's drawing of the icon over an opaque background."""
    import io
    document = icon_document(lucide, name, colour)
    png = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png"], input=document.encode(),
                         capture_output=True, check=True, timeout=20).stdout
    icon = Image.open(io.BytesIO(png)).convert("RGBA")
    base = Image.new("RGBA", icon.size, tuple(background) + (255,))
    return Image.alpha_composite(base, icon).convert("RGB")

"""Runs quorven-app under Xvfb for the desktop tests: starts and stops the X
server and the program by their process ids, reads the program's test dump
and screenshots, and drives it with xdotool, waiting after each input until the program
has handled it."""

import copy
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image

SKIP = 77
INPUT_KINDS = ("keys", "chars", "buttons", "scrolls")
# The keys of the US layout that xdotool sends with Shift held, by their
# names and characters.
SHIFTED_NAMES = {"exclam", "at", "numbersign", "dollar", "percent", "asciicircum", "ampersand", "asterisk",
                 "parenleft", "parenright", "underscore", "plus", "braceleft", "braceright", "bar", "colon",
                 "quotedbl", "less", "greater", "question", "asciitilde"}
SHIFTED_CHARACTERS = set('~!@#$%^&*()_+{}|:"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ')


def key_events(key):
    """The presses and releases that xdotool sends for a key or a chord
    (ctrl+equal: four), or for a character that it types."""
    parts = key.split("+") if len(key) > 1 else [key]
    shifted = parts[-1] in SHIFTED_NAMES or parts[-1] in SHIFTED_CHARACTERS
    return 2 * (len(parts) + (1 if shifted and "shift" not in parts else 0))


class Skip(Exception):
    pass


def tools_missing():
    return [tool for tool in ("Xvfb", "xdotool", "xprop", "hb-view", "fc-match") if shutil.which(tool) is None]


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
        self.pid = self.process.pid
        # The input sent so far, as the program counts it.
        self.sent = dict.fromkeys(INPUT_KINDS, 0)
        self._focused = False
        # The last dump read, with the identity of its file.
        self._parsed = None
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

    def _read(self):
        """This program's dump as it is now, or None. The window writes every
        dump to a new file that it renames into place, so a file of the same
        identity as the last one read holds the same dump: it is parsed
        again only once the window has written another, since a dump of a
        large document takes tens of milliseconds to parse and the waits
        below look every 50 ms."""
        path = os.path.join(self.dir, "dump-%d.json" % self.pid)
        try:
            status = os.stat(path)
            identity = (path, status.st_ino, status.st_mtime_ns, status.st_size)
            if self._parsed is None or self._parsed[0] != identity:
                with open(path) as handle:
                    self._parsed = (identity, json.load(handle))
        except (OSError, ValueError):
            return None
        return self._parsed[1]

    def written(self):
        """The wall time (time.time()) at which the window wrote the last
        dump read."""
        return self._parsed[0][2] / 1e9

    def dump(self, timeout=30.0, predicate=None):
        """The program's latest dump that satisfies predicate, waiting for
        one."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            latest = self._read()
            if latest is not None:
                last = latest
                try:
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

    def settled(self, timeout=30.0):
        """Waits until the program stands still: it has handled all the
        input it received and draws no frame for a while. Returns that
        dump."""
        def still(dump):
            if not dump.get("idle"):
                return False
            received, handled = dump["input"]["received"], dump["input"]["handled"]
            return all(handled[kind] == received[kind] for kind in INPUT_KINDS + ("moves",))
        return self.dump(timeout, still)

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
        """xdotool for what is not input to the program (the window's size,
        its name); input goes through input() and the methods on it."""
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=10)

    def for_window(self, pid, window):
        """The same harness aimed at another program's window, a second
        window that this program opened, which writes a dump of its own in
        the same folder."""
        other = copy.copy(self)
        other.pid = pid
        other.window = window
        other.sent = dict.fromkeys(INPUT_KINDS, 0)
        other._focused = False
        return other

    def _latest(self):
        """This program's dump as it is now, without waiting, or None."""
        dump = self._read()
        if dump is None:
            return None
        return dump if dump.get("pid") == self.pid and "received" in dump.get("input", {}) else None

    def input(self, *args, keys=0, chars=0, buttons=0, scrolls=0, pointer=None, stopped=False, timeout=30.0):
        """Sends input with xdotool and waits until the program has handled
        it: its dump counts the key presses and releases, characters, button
        presses and releases and wheel steps, and where the pointer went, as
        they arrive from the X server and once a frame has taken in all of
        them. The next input is sent only then, so that nothing depends on
        how fast the machine is. With `stopped` the program is stopped while
        xdotool sends, so that all of it reaches the program at once, as it
        reaches a busy one."""
        latest = self._latest()
        received = latest["input"]["received"] if latest else {}
        target = {kind: max(self.sent[kind], received.get(kind, 0)) + count
                  for kind, count in (("keys", keys), ("chars", chars), ("buttons", buttons), ("scrolls", scrolls))}
        if pointer is not None:
            pointer = (int(pointer[0]), int(pointer[1]))
            # A pointer already there sends nothing; one taken out of the
            # window is not reported where it went.
            if latest and (latest["input"]["handled"]["x"], latest["input"]["handled"]["y"]) == pointer:
                pointer = None
            elif latest and not (0 <= pointer[0] < latest["width"] and 0 <= pointer[1] < latest["height"]):
                pointer = None
        if stopped:
            self.process.send_signal(signal.SIGSTOP)
        try:
            self.xdotool(*args)
        finally:
            if stopped:
                self.process.send_signal(signal.SIGCONT)

        def handled(dump):
            if dump.get("pid") != self.pid or "handled" not in dump.get("input", {}):
                return False
            done = dump["input"]["handled"]
            return all(done[kind] >= count for kind, count in target.items()) and (
                pointer is None or (int(done["x"]), int(done["y"])) == pointer)
        try:
            self.dump(timeout, handled)
        except AssertionError:
            latest = self._latest()
            raise AssertionError("xdotool %s: the program did not handle it (wanted %s%s); its input: %s"
                                 % (" ".join(args), target, "" if pointer is None else ", the pointer at %s,%s"
                                    % pointer, json.dumps(latest["input"]) if latest else "no dump of its own"))
        self.sent.update(target)

    def move(self, x, y):
        self.input("mousemove", "--window", self.window, str(int(x)), str(int(y)), pointer=(x, y))

    def press(self, button=1):
        self.input("mousedown", "--window", self.window, str(button), buttons=1)

    def release(self, button=1):
        self.input("mouseup", "--window", self.window, str(button), buttons=1)

    def click_here(self, button=1, repeat=1, delay=None, modifiers=(), server=False):
        """Clicks where the pointer is. With modifiers, which are held down
        first, or with `server`, the click goes through the X server's input,
        as a person's does, with its time and the modifiers' state; one sent
        to the window carries neither."""
        options = ["--repeat", str(repeat)] + (["--delay", str(delay)] if delay is not None else [])
        for modifier in modifiers:
            self.key_down(modifier)
        window = [] if modifiers or server else ["--window", self.window]
        self.input("click", *window, *options, str(button), buttons=2 * repeat)
        for modifier in reversed(modifiers):
            self.key_up(modifier)

    def click(self, rect, button=1, modifiers=()):
        """Moves the pointer to the middle of rect, then clicks there."""
        self.move((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        self.click_here(button, modifiers=modifiers)

    def drag(self, start, end, steps=5, button=1):
        """Presses the button at start, moves to end in steps and lets go
        there, each step handled before the next."""
        self.move(*start)
        self.press(button)
        for step in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * step / steps, start[1] + (end[1] - start[1]) * step / steps)
        self.release(button)

    def drag_at_once(self, start, end, steps=5, button=1):
        """The same drag sent at once to the stopped program: the press
        reaches a frame of its own, the moves and the release the next."""
        chain = ["mousemove", "--window", self.window, str(int(start[0])), str(int(start[1])),
                 "mousedown", "--window", self.window, str(button)]
        for step in range(1, steps + 1):
            chain += ["mousemove", "--window", self.window, str(int(start[0] + (end[0] - start[0]) * step / steps)),
                      str(int(start[1] + (end[1] - start[1]) * step / steps))]
        chain += ["mouseup", "--window", self.window, str(button)]
        self.input(*chain, buttons=2, pointer=end, stopped=True)

    def scroll(self, button, repeat=1, delay=None, modifiers=()):
        """Turns the wheel where the pointer is: button 4 up, 5 down; with
        modifiers held as click_here holds them."""
        options = ["--repeat", str(repeat)] + (["--delay", str(delay)] if delay is not None else [])
        for modifier in modifiers:
            self.key_down(modifier)
        window = [] if modifiers else ["--window", self.window]
        self.input("click", *window, *options, str(button), scrolls=repeat)
        for modifier in reversed(modifiers):
            self.key_up(modifier)

    def focus(self):
        """Gives the window the keyboard focus, once: giving it again would
        send the program a focus change."""
        if self._focused:
            return
        self.xdotool("windowfocus", "--sync", self.window)
        self.dump(30, lambda d: d.get("pid") == self.pid and d.get("input", {}).get("handled", {}).get("focused"))
        self._focused = True

    def key(self, *keys, stopped=False):
        """Presses keys (xdotool's names, chords such as ctrl+equal), one
        after another, each handled before the next is sent."""
        self.focus()
        for key in keys:
            self.input("key", key, keys=key_events(key), stopped=stopped)

    def keys_at_once(self, *keys):
        """Sends all the keys in one go to the stopped program, as fast as
        xdotool can: they reach one frame together."""
        self.focus()
        self.input("key", "--delay", "0", *keys, keys=sum(key_events(key) for key in keys), stopped=True)

    def key_down(self, key):
        self.focus()
        self.input("keydown", key, keys=key_events(key) // 2)

    def key_up(self, key):
        self.input("keyup", key, keys=key_events(key) // 2)

    def type(self, text, delay=20):
        """Types text into the focused field."""
        self.focus()
        self.input("type", "--delay", str(delay), text, chars=len(text), keys=sum(key_events(c) for c in text))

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

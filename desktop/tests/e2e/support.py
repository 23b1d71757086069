"""What every real-window session shares: the WebDriver client and its bridge call, the program's
processes, the tray host, the tray icon on the session bus and the status window, the settings file,
and the page lookups several sessions make. `check` prints "PASS name" or "FAIL name: reason" and
counts the check in `results`. The window benchmarks (bench/window_tools.py) drive the program
with it too.
"""
import base64
import contextlib
import ctypes
import ctypes.util
import functools
import json
import os
import re
import select
import socket
import subprocess
import time
import urllib.error
import urllib.request

NORVEL = os.environ["NORVEL_BIN"]
TRAY_HOST = os.environ["NORVEL_TRAY_HOST"]  # the stand-in StatusNotifierWatcher
CONFIG = os.environ["XDG_CONFIG_HOME"]

results = []
LAST = [""]  # the last WebDriver request, named when a session fails


def check(name, condition, detail=""):
    results.append(bool(condition))
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else ": " + str(detail)), flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A minimal W3C WebDriver client for one WebKitWebDriver process."""

    def __init__(self, tag, extra_env=None, log=None):
        self.tag = tag
        self.port = free_port()
        env = dict(os.environ, NORVEL_E2E_TAG=tag, **(extra_env or {}))
        output = open(log, "wb") if log else subprocess.DEVNULL
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=output, stderr=output)
        deadline = time.time() + 60  # a loaded machine may take its time to start the driver
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                time.sleep(0.1)
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        self.last = LAST[0] = f"{method} {path.split('/')[-1]} {json.dumps(body)[:80] if body else ''}"
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read())
        except urllib.error.HTTPError as error:
            return json.loads(error.read() or b"{}")

    def start(self):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": NORVEL, "args": ["--automation"]}}}}
        reply = self.request("POST", "/session", caps, timeout=120)
        self.session = reply.get("value", {}).get("sessionId")
        if not self.session:
            raise RuntimeError(f"no session: {reply}")
        self.request("POST", f"/session/{self.session}/timeouts", {"script": 45000})

    def s(self, path):
        return f"/session/{self.session}{path}"

    def run(self, script, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)}).get("value")

    def run_async(self, script, *args):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": list(args)}).get("value")

    def bridge(self, body):
        """Posts one bridge request with a fresh id and returns [ok, value, frames]; [None, what came
        back, []] when the page could not answer (a script error or time-out)."""
        reply = self.run_async(BRIDGE_CALL, body)
        return reply if isinstance(reply, list) and len(reply) == 3 else [None, reply, []]

    def click(self, element):
        """Clicks an element. The driver's answer can be late or lost when the click minimises or
        closes the window; the checks that follow look at the effect instead."""
        try:
            self.request("POST", self.s(f"/element/{element}/click"), {}, timeout=15)
        except OSError:
            pass

    def click_label(self, selector, label):
        """Clicks the first element of the selector whose text (or aria-label) is the label; false
        when there is none."""
        return self.run(CLICK_LABEL, selector, label)

    def main_text(self):
        """The text of the page's main area ("" when there is none)."""
        return self.run(MAIN_TEXT) or ""

    def invoke(self, cmd, args=None):
        return self.bridge({"kind": "invoke", "cmd": cmd, "args": args or {}})

    def window(self, op):
        return self.bridge({"kind": "window", "op": op})

    def resize(self, width, height):
        """Sets the window's outer size; true once the page has it."""
        self.request("POST", self.s("/window/rect"), {"width": width, "height": height})
        size = lambda: self.request("GET", self.s("/window/rect")).get("value", {})
        return wait_until(lambda: self.run("return [window.innerWidth, window.innerHeight]") is not None
                          and (size().get("width"), size().get("height")) == (width, height), 10)

    def screenshot(self, folder, name):
        """Saves a picture of the window as folder/name (none without a folder). A picture is no
        check: one the driver does not give in time is left out, with a note."""
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        wait_until(lambda: self.run("return document.readyState") == "complete", 10)
        try:
            data = self.request("GET", self.s("/screenshot"), timeout=120).get("value")
        except OSError as error:
            print(f"note: no screenshot {name}: {error!r}", flush=True)
            return
        if isinstance(data, str):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(base64.b64decode(data))

    def quit(self):
        failing = LAST[0]  # keeps the request a failed session stopped at
        self._quit()
        LAST[0] = failing

    def _quit(self):
        if self.session:
            try:
                self.request("DELETE", self.s(""), timeout=10)
            except Exception:
                pass
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
        # A program the driver left running (one that hides in the tray instead of closing) would
        # share this run's folders with the next session: its game-mode watcher, for one, would
        # start sessions of its own.
        if not wait_until(lambda: not norvel_pids(self.tag), 5):
            print(f"note: the driver left the program running ({norvel_pids(self.tag)}); ended", flush=True)
            for pid in norvel_pids(self.tag):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            wait_until(lambda: not norvel_pids(self.tag), 5)


# Sends one request through the page's bridge object and waits for its reply, keeping the page's
# own reply and channel functions working for every other id. Channel frames of the request's
# channel (id 900000 + request id) are collected in order of arrival.
BRIDGE_CALL = r"""
const body = arguments[0], done = arguments[arguments.length - 1];
const bridge = window.__NORVEL__;
if (!bridge) { done(['no bridge']); return; }
window.__e2eNext = (window.__e2eNext || 700000) + 1;
const id = window.__e2eNext, channelId = 900000 + id;
const frames = [];
const previousReply = bridge.reply, previousChannel = bridge.channel;
let replied = null;
const finish = () => { bridge.reply = previousReply; bridge.channel = previousChannel; done([replied[0], replied[1], frames]); };
bridge.channel = function (cid, frame) {
  if (cid === channelId) { frames.push(frame); if (frame.end && replied) finish(); }
  else if (previousChannel) previousChannel.apply(this, arguments);
};
bridge.reply = function (rid, ok, value) {
  if (rid === id) { replied = [ok, value]; if (!body.args || !body.args.onEvent || frames.some(f => f.end)) finish(); }
  else if (previousReply) previousReply.apply(this, arguments);
};
const request = Object.assign({ id }, body);
if (request.args && request.args.onEvent === 'CHANNEL') request.args.onEvent = '__CHANNEL__:' + channelId;
bridge.post(JSON.stringify(request));
"""


def norvel_pids(tag):
    """The pids of this run's Norvel processes (those with this run's folders; other runs on the
    machine have folders of their own) started under this tag (None: under any tag). A session's tag
    alone does not tell runs apart: two runs of one session at once, on one machine, share it."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
            with open(f"/proc/{entry}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if (state != b"Z" and os.path.basename(argv0) == b"norvel" and f"XDG_CONFIG_HOME={CONFIG}".encode() in environ
                and (tag is None or f"NORVEL_E2E_TAG={tag}".encode() in environ)):
            pids.append(int(entry))
    return pids


def gdbus(*args):
    out = subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=20)
    return out.stdout if out.returncode == 0 else None


class TrayHost:
    """The stand-in tray host: while it runs, the session bus has a StatusNotifierWatcher that shows
    tray icons."""

    def __init__(self):
        self.process = None

    def start(self):
        self.process = subprocess.Popen([TRAY_HOST], stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else b""
        if line != b"ready\n":
            self.stop()
            raise RuntimeError(f"the tray host did not start: {line!r}")

    def stop(self):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        wait_until(lambda: not self.running(), 10)

    @staticmethod
    def running():
        return "true" in (gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                "--method", "org.freedesktop.DBus.NameHasOwner", "org.kde.StatusNotifierWatcher") or "")

    @staticmethod
    def items():
        """The items the host was asked to show, as "<bus name><object path>"."""
        reply = gdbus("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                      "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                      "RegisteredStatusNotifierItems") or ""
        return re.findall(r"'([^']+)'", reply)


class Tray:
    """The program's tray icon as the session bus shows it: its StatusNotifierItem and its menu."""

    def __init__(self, pid):
        self.name = self.path = None
        names = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.ListNames") or ""
        for name in re.findall(r"'(:[0-9.]+)'", names):
            owner = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                          "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name) or ""
            if re.search(rf"\buint32 {pid}\b", owner):
                tree = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", "/",
                                       "--recurse"], capture_output=True, text=True, timeout=20).stdout
                found = re.search(r"node (/org/ayatana/NotificationItem/[^ ]+) \{", tree)
                if found:
                    self.name, self.path = name, found.group(1)

    def exists(self):
        return self.path is not None

    def menu(self):
        layout = gdbus("--dest", self.name, "--object-path", self.path + "/Menu",
                       "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []") or ""
        entries = []
        for item in re.findall(r"<\((\d+), \{([^}]*)\}", layout):
            label = re.search(r"'label': <'([^']*)'>", item[1])
            separator = "'separator'" in item[1]
            entries.append((int(item[0]), label.group(1) if label else ("-" if separator else "")))
        return entries

    def click(self, label):
        for item_id, text in self.menu():
            if text == label:
                return gdbus("--dest", self.name, "--object-path", self.path + "/Menu",
                             "--method", "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", "<int32 0>", "0") is not None
        return False

    def middle_click(self):
        return gdbus("--dest", self.name, "--object-path", self.path,
                     "--method", "org.kde.StatusNotifierItem.SecondaryActivate", "100", "100") is not None


def status_window():
    """(viewable, x, y) of the 380 x 520 "Norvel" window, or None when there is none."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=20).stdout
    for window_id in re.findall(r"(0x[0-9a-f]+) \"Norvel\": \([^)]*\)\s+380x520\+", tree):
        info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, timeout=20).stdout
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
        return ("IsViewable" in info, int(x.group(1)) if x else None, int(y.group(1)) if y else None)
    return None


def main_windows():
    """The X ids of the 1180 x 760 "Norvel" windows (main windows), mapped or not."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=20).stdout
    return [int(found, 16) for found in re.findall(r"(0x[0-9a-f]+) \"Norvel\": \([^)]*\)\s+1180x760\+", tree)]


def viewable(window):
    """Whether the X window is mapped and shown."""
    info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True, timeout=20).stdout
    return "IsViewable" in info


def active_window():
    """The window the window manager says is active, or None."""
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True, timeout=20).stdout
    found = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(found.group(1), 16) if found else None


@functools.cache
def _x11():
    """libX11, with the signatures of the calls made here."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


@functools.cache
def _xtst():
    """libXtst, with the signatures of the calls made here."""
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return xtst


@contextlib.contextmanager
def _display():
    """A connection to the X server for one helper's requests, closed after them; None when the
    server cannot be reached."""
    x = _x11()
    display = x.XOpenDisplay(None)
    try:
        yield display
    finally:
        if display:
            x.XCloseDisplay(display)


def iconify(window):
    """Minimises the X window, as its title bar's button would."""
    x = _x11()
    with _display() as display:
        if not display:
            return False
        done = x.XIconifyWindow(display, window, x.XDefaultScreen(display)) != 0
        x.XFlush(display)
        return done


def status_window_id():
    """The X id of the 380 x 520 "Norvel" window, mapped or not, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=20).stdout
    found = re.search(r"(0x[0-9a-f]+) \"Norvel\": \([^)]*\)\s+380x520\+", tree)
    return int(found.group(1), 16) if found else None


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XImage(ctypes.Structure):  # the leading fields of Xlib's XImage, the ones read here
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


# Byte values above 200 become 1, the rest 0: counting them counts bright pixels at C speed.
_BRIGHT = bytes(1 if value > 200 else 0 for value in range(256))


class Screen:
    """The window's pixels as the X server holds them, read through libX11: what the user sees,
    frame by frame, with no help from the page."""

    def __init__(self):
        self.x = _x11()
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # An X error (a window that went away) must not end the run: count it as nothing read.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self._handler)
        self.display = self.x.XOpenDisplay(None)

    def viewable(self, window):
        attributes = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable

    def image(self, drawable, x, y, width, height):
        """The 32-bit pixels of a rectangle of a window (or of the root window) as
        (bytes, bytes per line), or None when it cannot be read."""
        image = self.x.XGetImage(self.display, drawable, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            self.x.XSync(self.display, 0)
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                return None
            return ctypes.string_at(img.data, img.bytes_per_line * img.height), img.bytes_per_line
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)

    @staticmethod
    def greens(data, line, width, height):
        """The green value of every pixel of an image, row after row."""
        return b"".join(data[row * line + 1:row * line + width * 4:4] for row in range(height))

    def bright_pixels(self, window, width, height):
        """How many pixels of the window have a green above 200 (text and figures: the panel's
        background and an empty window have none) and the colour of its top left corner, as
        (count, (red, green, blue)), or None when it cannot be read."""
        read = self.image(window, 0, 0, width, height)
        if read is None:
            return None
        data, line = read
        corner = tuple(data[4 + k] for k in (2, 1, 0))
        return self.greens(data, line, width, height).translate(_BRIGHT).count(1), corner


class ScreenArea:
    """A rectangle of the screen as the X server holds it, read again and again through libX11:
    what the user sees, with no help from the page."""

    def __init__(self, screen, x, y, width, height):
        self.screen, self.x, self.y, self.width, self.height = screen, x, y, width, height
        screen.x.XDefaultRootWindow.restype = ctypes.c_ulong
        screen.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.root = screen.x.XDefaultRootWindow(screen.display)

    def green(self):
        """The green value of every pixel, row after row, or None when it cannot be read."""
        read = self.screen.image(self.root, self.x, self.y, self.width, self.height)
        return None if read is None else self.screen.greens(*read, self.width, self.height)


def press_key(name):
    """Presses and releases the key of keysym `name` ("Escape") through the XTest extension: the
    window that has the keyboard focus gets it, as from a real keyboard."""
    x, xtst = _x11(), _xtst()
    with _display() as display:
        if not display:
            return False
        code = x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))
        if not code:
            return False
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x.XFlush(display)
        return True


def click_points(points, gap=0.03):
    """Clicks the left button at each (x, y) of the screen in turn through the XTest extension,
    `gap` seconds apart, as a user's quick clicks reach the window whatever the program is doing."""
    x, xtst = _x11(), _xtst()
    with _display() as display:
        if not display:
            return False
        for px, py in points:
            xtst.XTestFakeMotionEvent(display, -1, int(px), int(py), 0)
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
            x.XFlush(display)
            time.sleep(gap)
        return True


def focus_within(window):
    """Whether the window that has the keyboard focus is `window` or lies inside it (GTK hands the
    focus to a child window of its toplevel)."""
    if window is None:
        return False
    x = _x11()
    with _display() as display:
        if not display:
            return False
        focus, revert = ctypes.c_ulong(0), ctypes.c_int(0)
        x.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        current = focus.value
        for _ in range(64):  # up the tree to the root
            if current == window:
                return True
            if current <= 1:  # None or PointerRoot
                return False
            root, parent, children, count = ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_void_p(), ctypes.c_uint(0)
            if not x.XQueryTree(display, current, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                ctypes.byref(count)):
                return False
            if children:
                x.XFree(children)
            if parent.value in (0, root.value):
                return False
            current = parent.value
        return False


def first_frames(screen, panel, seconds=20, after=30):
    """The status window as Screen.bright_pixels reads it, from the moment it is first mapped, as
    fast as the server answers, until `after` frames were read past the first one whose corner has
    the colour `panel`; None when it never shows."""
    deadline = time.time() + seconds
    window = None
    while window is None and time.time() < deadline:
        window = status_window_id()
        if window is None:
            time.sleep(0.02)
    while window is not None and not screen.viewable(window) and time.time() < deadline:
        time.sleep(0.001)
    if window is None or not screen.viewable(window):
        return None
    frames, first = [], None
    while time.time() < deadline and (first is None or len(frames) - first < after):
        frame = screen.bright_pixels(window, 380, 520)
        frames.append(frame)
        if first is None and frame and all(abs(a - b) <= 3 for a, b in zip(frame[1], panel)):
            first = len(frames) - 1
    return frames


def wait_until(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def let_planted_files_age():
    """The clean keeps what changed in the second before its analysis began (file-system clocks are
    coarse). A quick machine starts the analysis within that second of a test's planting: the planted
    entries age past it first, as a user's junk has."""
    time.sleep(1.5)


def stand_in_program(folder, name):
    """A program of this name in the folder that sleeps for the seconds it is given (a copy of
    sleep), for what the program looks for among the running processes; its path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open("/bin/sleep", "rb") as source, open(path, "wb") as target:
        target.write(source.read())
    os.chmod(path, 0o755)
    return path


def write_settings(text):
    folder = os.path.join(CONFIG, "app.norvel.desktop")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "settings.json")
    if text is None:
        if os.path.exists(path):
            os.remove(path)
    else:
        with open(path, "w") as f:
            f.write(text)


def find_tray(pid, seconds=20):
    """The program's tray icon once it is on the session bus, or the last look at it."""
    trays = []
    wait_until(lambda: trays.append(Tray(pid)) or trays[-1].exists(), seconds)
    return trays[-1]


def open_window(driver, settings):
    """How a WebDriver session begins: writes the settings file (None: none, so the program starts
    as on a first run), starts the program through the driver and waits for its page. True once
    the page has loaded."""
    write_settings(settings)
    driver.start()
    return wait_until(lambda: driver.run("return document.readyState") == "complete", 60)


def start_and_find_tray(driver, tag, settings):
    """Opens the window with these settings and returns the program's pids and its tray icon (None
    when the program did not start)."""
    open_window(driver, settings)
    pids = norvel_pids(tag)
    return pids, (find_tray(pids[0]) if pids else None)


# Clicks the first element of the selector whose text (or aria-label) is the label; false when none.
CLICK_LABEL = r"""
const [selector, label] = arguments;
const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === label || e.getAttribute('aria-label') === label);
if (!el || el.disabled) return false;
el.click();
return true;
"""


# The text of the page's main area.
MAIN_TEXT = "return document.querySelector('main') ? document.querySelector('main').innerText : ''"

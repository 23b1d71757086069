#!/usr/bin/env python3
"""End-to-end tests of the real Norvel window, driven through WebKitWebDriver.

Run inside a display with a session bus and a window manager (scripts/test-desktop does that).
Each check prints "PASS name" or "FAIL name: reason"; the last line is "RESULT <passed> <failed>".
Standard library only. Every wait has a time-out, so a stuck program fails a check instead of
hanging the run.
"""
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
import uuid

NORVEL = os.environ["NORVEL_BIN"]
TRAY_HOST = os.environ["NORVEL_TRAY_HOST"]  # the stand-in StatusNotifierWatcher
CONFIG = os.environ["XDG_CONFIG_HOME"]
EXPECTED_CSP = ("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                "font-src 'self' data:; connect-src ipc: norvel://localhost")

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
        deadline = time.time() + 10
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

    def invoke(self, cmd, args=None):
        return self.bridge({"kind": "invoke", "cmd": cmd, "args": args or {}})

    def window(self, op):
        return self.bridge({"kind": "window", "op": op})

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
    """The pids of Norvel processes started under this tag (None: under any tag of this run, that is
    with this run's folders; other runs on the machine have folders of their own)."""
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
        if state != b"Z" and os.path.basename(argv0) == b"norvel" and (
                f"XDG_CONFIG_HOME={CONFIG}".encode() in environ if tag is None
                else f"NORVEL_E2E_TAG={tag}".encode() in environ):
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


def wait_until(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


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


def session_with_tray():
    write_settings(None)
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        driver.start()
        url = driver.request("GET", driver.s("/url")).get("value")
        check("the main window loads the embedded page", url == "norvel://localhost/index.html", url)
        loaded = wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        check("the page finishes loading", loaded)
        # A first run shows the onboarding. Its step change, in the window's own drawing: one card
        # and one row of step dots in every frame, and nothing of the window below the dialog moves.
        title = lambda: driver.run("const h = document.getElementById('onboarding-title'); return h ? h.textContent : ''")
        wait_until(lambda: title() == "Te damos la bienvenida a Norvel", 20)
        frames = sample_frames(driver, lambda: driver.run(CLICK_LABEL, "[role=dialog] button", "Empezar"),
                               lambda: title() == "Avisos útiles, no ruido")
        check("the onboarding's step change draws one card and one row of step dots in every frame",
              len(frames) > 30 and title() == "Avisos útiles, no ruido" and all(f["dialogs"] == 1 and f["dots"] == 1 for f in frames),
              [title(), len(frames), [f for f in frames if f["dialogs"] != 1 or f["dots"] != 1][:3]])
        check("and the window below the onboarding rests meanwhile", frames and all(f["below"] == 0 for f in frames),
              [f["below"] for f in frames][:20])
        check("the window is the configured size",
              driver.request("GET", driver.s("/window/rect")).get("value", {}).get("width") == 1180,
              driver.request("GET", driver.s("/window/rect")))
        check("the bridge object is installed before the page runs",
              driver.run("return typeof window.__NORVEL__.post") == "function")

        # The content-security policy arrives as a response header: an inline script is refused and
        # the violation report quotes the policy.
        csp = driver.run_async(r"""
const done = arguments[0];
let ran = false;
document.addEventListener('securitypolicyviolation', (e) => done([e.violatedDirective, e.originalPolicy, window.__e2eInline === true]), { once: true });
const s = document.createElement('script'); s.textContent = 'window.__e2eInline = true;';
document.head.appendChild(s);
setTimeout(() => done(['no violation', '', window.__e2eInline === true]), 3000);
""")
        check("an inline script is refused by the policy", csp and csp[0].startswith("script-src") and csp[2] is False, csp)
        check("the policy is exactly the configured one", csp and csp[1] == EXPECTED_CSP, csp)
        blocked = driver.run_async(r"""
const done = arguments[0];
fetch('https://example.invalid/').then(() => done('fetched'), (e) => done('refused'));
""")
        check("connections outside the policy are refused", blocked == "refused", blocked)

        # Pages never leave the application's origin, nor open windows.
        opened = driver.run("return window.open('norvel://localhost/index.html') === null")
        check("a page cannot open windows", opened is True, opened)
        driver.run("setTimeout(() => { location.href = 'https://example.invalid/'; }, 0); return null")
        time.sleep(1)
        url = driver.request("GET", driver.s("/url")).get("value")
        check("navigation to another origin is refused", url == "norvel://localhost/index.html", url)

        # Command round trips.
        reply = driver.invoke("get_settings")
        check("get_settings round trip", reply[:2] == [True, {"onboarding_done": False, "tray": True}], reply)
        reply = driver.invoke("Scan")
        check("an unknown command is refused", reply[:2] == [False, "Command Scan not found"], reply)
        reply = driver.invoke("open_main", {})
        check("a missing argument is refused",
              reply[:2] == [False, "invalid args `scan` for command `open_main`: command open_main missing required key scan"], reply)
        reply = driver.bridge({"kind": "nonsense"})
        check("an unknown bridge request is answered", reply[:2] == [False, "unknown bridge request"], reply)
        reply = driver.invoke("platform_info")
        check("platform_info reports linux", reply[0] and reply[1].get("os") == "linux", reply)

        # A scan streams its progress on the channel, in order, ended after the reply.
        reply = driver.invoke("scan", {"onEvent": "CHANNEL"})
        frames = reply[2] if reply and len(reply) > 2 else []
        messages = [f for f in frames if "message" in f]
        ends = [f for f in frames if f.get("end")]
        check("scan replies its report", reply[0] is True and isinstance(reply[1], dict) and "rules" in reply[1], reply[:2])
        check("scan streams rule events", len(messages) > 0 and messages[0]["message"].get("event") == "rule_started",
              messages[:2])
        check("progress messages arrive in index order",
              [f["index"] for f in messages] == list(range(len(messages))), [f["index"] for f in messages])
        cache = os.path.join(os.environ["XDG_CACHE_HOME"], "app.norvel.desktop")
        check("the web view keeps its cache under the application's name", os.path.isdir(cache), os.listdir(os.environ["XDG_CACHE_HOME"]))
        check("and the scan leaves the running program's files out", "app.norvel.desktop" not in json.dumps(reply[1]),
              [r.get("rule_id") for r in (reply[1] or {}).get("rules", []) if "app.norvel" in json.dumps(r)])
        check("the channel ends after the last message",
              len(ends) == 1 and frames[-1] is ends[0] and ends[0]["index"] == len(messages) - 1, ends)

        # Window buttons. With the shell's own page the title-bar buttons are clicked; the bridge's
        # window operations are the same calls the front end makes.
        state = lambda op: driver.window(op)[1]
        driver.window("toggle_maximize")
        check("toggle_maximize maximises the window", wait_until(lambda: state("is_maximized") is True, 10))
        rect = lambda: driver.request("GET", driver.s("/window/rect")).get("value", {})
        check("the maximised window fills the screen", wait_until(lambda: rect().get("width") == 1280, 10), rect())
        driver.window("toggle_maximize")
        check("toggle_maximize again restores it", wait_until(lambda: state("is_maximized") is False, 10))
        driver.window("minimize")
        check("minimize iconifies the window", wait_until(lambda: state("is_minimized") is True, 10))
        driver.invoke("open_main", {"scan": False})
        check("open_main brings the window back", wait_until(lambda: state("is_minimized") is False, 10))
        reply = driver.window("set_size")
        check("resizing from the page is refused", reply[:2] == [False, "window operation `set_size` is not allowed"], reply)

        # tray-scan reaches a listening main page.
        driver.bridge({"kind": "listen", "event": "tray-scan"})
        event = driver.run_async(r"""
const done = arguments[0], bridge = window.__NORVEL__, previous = bridge.emit;
bridge.emit = function (name, payload) { if (name === 'tray-scan') { bridge.emit = previous; done([name, payload]); } else if (previous) previous.apply(this, arguments); };
window.__e2eNext = (window.__e2eNext || 700000) + 1;
bridge.post(JSON.stringify({ id: window.__e2eNext, kind: 'invoke', cmd: 'open_main', args: { scan: true } }));
setTimeout(() => done(null), 5000);
""")
        check("open_main with scan sends tray-scan to the main page", event == ["tray-scan", None], event)

        # Closing with the tray icon only hides the window.
        pids = norvel_pids(tag)
        check("the program runs", len(pids) == 1, pids)
        driver.window("close")
        hidden = wait_until(lambda: state("is_visible") is False, 5)
        check("closing with the tray icon hides the main window", hidden)
        check("and the program keeps running", norvel_pids(tag) == pids, norvel_pids(tag))
        tray = find_tray(pids[0])
        check("the tray icon is on the session bus", tray.exists())
        if tray.exists():
            labels = [label for _, label in tray.menu()]
            check("the tray menu holds its entries in order",
                  labels == ["Abrir Norvel", "Estado del equipo", "Analizar", "-", "Salir"], labels)
            tray.click("Abrir Norvel")
            check("\"Abrir Norvel\" shows the hidden main window", wait_until(lambda: state("is_visible") is True, 10))
            tray.click("Estado del equipo")
            shown = wait_until(lambda: (status_window() or (False,))[0], 15)
            check("\"Estado del equipo\" opens the status window", shown, status_window())
            check("centred on the screen", status_window() and status_window()[1:] == (450, 140), status_window())
            tray.click("Estado del equipo")
            check("and closes it again", wait_until(lambda: not (status_window() or (False,))[0], 10), status_window())
            tray.middle_click()
            check("the icon's secondary click toggles the status window too",
                  wait_until(lambda: (status_window() or (False,))[0], 10), status_window())
            driver.window("set_focus")
            check("the status window hides when it loses the focus",
                  wait_until(lambda: not (status_window() or (False,))[0], 10), status_window())
            tray.middle_click()
            wait_until(lambda: (status_window() or (False,))[0], 10)
            listen = driver.bridge({"kind": "listen", "event": "tray-scan"})
            driver.run(r"""
const bridge = window.__NORVEL__, previous = bridge.emit;
window.__e2eTrayEvent = null;
bridge.emit = function (name, payload) { if (name === 'tray-scan') { bridge.emit = previous; window.__e2eTrayEvent = [name, payload]; } if (previous) previous.apply(this, arguments); };
""")
            tray.click("Analizar")
            wait_until(lambda: driver.run("return window.__e2eTrayEvent") is not None, 10)
            event = driver.run("return window.__e2eTrayEvent")
            check("\"Analizar\" asks the main page to scan", event == ["tray-scan", None], event)
            check("and hides the status window", wait_until(lambda: not (status_window() or (False,))[0], 10),
                  status_window())
        else:
            driver.invoke("open_main", {"scan": False})

        # Switching the tray off while running: the next close ends the program.
        reply = driver.invoke("set_settings", {"settings": {"onboarding_done": True, "tray": False}})
        check("set_settings echoes the record", reply[:2] == [True, {"onboarding_done": True, "tray": False}], reply)
        with open(os.path.join(CONFIG, "app.norvel.desktop", "settings.json")) as f:
            check("set_settings writes the file", f.read() == '{\n  "onboarding_done": true,\n  "tray": false\n}')
        check("switching the tray off removes the icon", wait_until(lambda: not Tray(pids[0]).exists(), 10))
        driver.window("close")
        check("without the tray icon closing ends the program", wait_until(lambda: not norvel_pids(tag), 10),
              norvel_pids(tag))
    finally:
        driver.quit()


# Samples every animation frame (and every 10 ms) of the page into window.__e2eFrames until
# window.__e2eSampling is false: per sample, how many title-bar buttons are drawn and on top at their
# centre, how many dialogs and rows of step dots exist, and how many animations run outside a dialog.
FRAME_SAMPLER = r"""
window.__e2eFrames = []; window.__e2eSampling = true;
const drawn = (el) => {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  if (r.width < 1 || r.height < 1) return false;
  for (let e = el; e; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) < 0.99) return false;
  }
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!top && (top === el || el.contains(top));
};
const look = () => {
  if (!window.__e2eSampling) return;
  window.__e2eFrames.push({
    buttons: ['Minimizar', 'Maximizar', 'Cerrar'].filter((l) => drawn(document.querySelector('button[aria-label="' + l + '"]'))).length,
    dialogs: document.querySelectorAll('[role="dialog"]').length,
    dots: document.querySelectorAll('.dots').length,
    below: document.querySelector('.backdrop') ? document.getAnimations().filter((a) => a.playState === 'running'
      && !(a.effect && a.effect.target && a.effect.target.closest('.backdrop'))).length : 0,
  });
};
const frame = () => { look(); if (window.__e2eSampling) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
const tick = () => { look(); if (window.__e2eSampling) setTimeout(tick, 10); };
tick();
"""

# True once the page's finite animations (an entrance) have ended and enough frames were sampled.
ENTRANCE_DONE = r"""
return window.__e2eFrames.length > 30 && !document.getAnimations().some((a) => a.playState === 'running'
  && (a.effect ? a.effect.getComputedTiming().iterations : 1) !== Infinity);
"""


def sample_frames(driver, action, until):
    """The page's samples from just before `action` until `until` holds and the entrance it started
    has ended."""
    driver.run(FRAME_SAMPLER)
    action()
    wait_until(lambda: until() and driver.run(ENTRANCE_DONE), 30)
    return driver.run("window.__e2eSampling = false; return window.__e2eFrames") or []


def title_button(driver, label):
    """The page's title-bar button of that label: its WebDriver element (or None) and the raw answer."""
    found = driver.request("POST", driver.s("/element"), {"using": "css selector", "value": f'button[aria-label="{label}"]'})
    return (found.get("value") or {}).get("element-6066-11e4-a52e-4f735466cecf"), found


def session_without_tray():
    # The onboarding is done, so no dialog covers the title bar's buttons.
    write_settings('{"onboarding_done": true, "tray": false}')
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        reply = driver.invoke("get_settings")
        check("a stored tray setting is read at start", reply[:2] == [True, {"onboarding_done": True, "tray": False}], reply)
        check("the program runs without a tray icon", len(norvel_pids(tag)) == 1)
        # A scan started from the orb: the title bar's three buttons are drawn in every frame of the
        # change to the busy page.
        orb = lambda: driver.run("const b = document.querySelector('.dock button'); return b ? b.textContent.trim() : ''")
        wait_until(lambda: orb() == "Analizar", 20)
        frames = sample_frames(driver, lambda: driver.run(CLICK_LABEL, ".dock button", "Analizar"), lambda: orb() != "Analizar")
        check("the window buttons are drawn in every frame while a scan starts",
              len(frames) > 30 and all(f["buttons"] == 3 for f in frames),
              [len(frames), [f["buttons"] for f in frames if f["buttons"] != 3][:10], orb()])
        wait_until(lambda: orb() not in ("Detener", "Analizar"), 30)
        state = lambda op: driver.window(op)[1]
        element, found = title_button(driver, "Maximizar")
        if element:  # the page's title-bar buttons make the same calls as the bridge requests above
            driver.click(element)
            check("the title-bar maximise button maximises", wait_until(lambda: state("is_maximized") is True, 10))
            # The button moves with the right edge: wait until the page has the maximised width too.
            wait_until(lambda: driver.run("return window.innerWidth")
                       == driver.request("GET", driver.s("/window/rect")).get("value", {}).get("width", -1) != 1180, 10)
            time.sleep(0.5)
            driver.click(element)
            check("and clicked again restores", wait_until(lambda: state("is_maximized") is False, 10))
            # The buttons sit at the right edge: wait for the restored size before the next click.
            wait_until(lambda: driver.request("GET", driver.s("/window/rect")).get("value", {}).get("width") == 1180
                       and driver.run("return window.innerWidth") == 1180, 10)
            time.sleep(0.5)
        else:
            check("the page has a title-bar maximise button", False, found)
        element, found = title_button(driver, "Minimizar")
        check("the page has a title-bar minimise button", element, found)
        if element:
            driver.click(element)
            check("the title-bar minimise button iconifies", wait_until(lambda: state("is_minimized") is True, 10))
            driver.invoke("open_main", {"scan": False})
            wait_until(lambda: state("is_minimized") is False, 5)
        element, found = title_button(driver, "Cerrar")
        if element:  # click the page's title-bar close button
            # The window goes away with the click, so the driver's answer to it does not count.
            driver.click(element)
        else:
            check("the page has a title-bar close button", False, found)
            driver.window("close")
        check("closing the main window ends the program", wait_until(lambda: not norvel_pids(tag), 10))
    finally:
        driver.quit()


def find_tray(pid, seconds=20):
    """The program's tray icon once it is on the session bus, or the last look at it."""
    trays = []
    wait_until(lambda: trays.append(Tray(pid)) or trays[-1].exists(), seconds)
    return trays[-1]


def start_and_find_tray(driver, tag):
    """Starts the program, waits for its page and returns its pids and its tray icon (None when
    the program did not start)."""
    driver.start()
    wait_until(lambda: driver.run("return document.readyState") == "complete", 20)
    pids = norvel_pids(tag)
    return pids, (find_tray(pids[0]) if pids else None)


def session_quit_from_tray():
    write_settings('{"onboarding_done": true}')
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        pids, tray = start_and_find_tray(driver, tag)
        offered = tray is not None and tray.exists() and wait_until(
            lambda: "Salir" in [label for _, label in tray.menu()], 20)
        check("\"Salir\" is offered", offered, (tray and tray.exists(), tray and tray.menu()))
        if offered:
            # The program may end before it answers the click: the effect below is what counts.
            tray.click("Salir")
        check("and ends the program", wait_until(lambda: not norvel_pids(tag), 10), norvel_pids(tag))
    finally:
        driver.quit()


def session_tray_unavailable():
    """The tray icon cannot be built: start-up says so on standard error and goes on without it."""
    write_settings(None)
    runtime = os.path.join(os.environ["XDG_RUNTIME_DIR"], "broken")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(runtime, "app.norvel.desktop"), "w") as f:
        f.write("a file where the icon's folder goes")
    log = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tray-unavailable.log")
    tag = uuid.uuid4().hex
    driver = Driver(tag, {"XDG_RUNTIME_DIR": runtime}, log)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 20)
        with open(log, "rb") as f:
            output = f.read().decode(errors="replace")
        check("start-up reports the missing tray icon", "tray unavailable: " in output, output[-400:])
        reply = driver.invoke("get_settings")
        check("and goes on", reply[:2] == [True, {"onboarding_done": False, "tray": True}], reply)
        driver.window("close")
        check("closing then ends the program", wait_until(lambda: not norvel_pids(tag), 10), norvel_pids(tag))
    finally:
        driver.quit()


def session_without_tray_host(host):
    """A desktop with no tray host: the icon is made but nobody shows it, so closing the main window
    ends the program instead of leaving it hidden with no way back."""
    host.stop()
    write_settings('{"onboarding_done": true}')
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 20)
        pids = norvel_pids(tag)
        check("without a tray host the program runs", len(pids) == 1, pids)
        check("and still makes its tray icon", bool(pids) and wait_until(lambda: Tray(pids[0]).exists(), 20))
        driver.window("close")
        check("without a tray host closing the main window ends the program",
              wait_until(lambda: not norvel_pids(tag), 10), norvel_pids(tag))
    finally:
        driver.quit()


def session_tray_host_comes_and_goes(host):
    """Each close asks whether a host shows the icon now: one that appears after start-up makes
    closing hide the window; once it goes away, closing ends the program."""
    host.stop()
    write_settings('{"onboarding_done": true}')
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        pids, tray = start_and_find_tray(driver, tag)
        check("the tray icon waits on the bus for a host", tray is not None and tray.exists())
        host.start()
        item = (tray.name + tray.path) if tray and tray.exists() else None
        registered = wait_until(lambda: item in host.items(), 20)
        check("a tray host that appears later is asked to show the icon", registered, host.items())
        time.sleep(0.5)  # the program learns of the registration from the host's answer
        state = lambda op: driver.window(op)[1]
        driver.window("close")
        check("once the host shows the icon, closing hides the main window",
              wait_until(lambda: state("is_visible") is False, 5))
        check("and the program keeps running", norvel_pids(tag) == pids, norvel_pids(tag))
        host.stop()
        time.sleep(0.5)  # the program sees the host's name leave the bus
        driver.invoke("open_main", {"scan": False})
        check("the window comes back", wait_until(lambda: state("is_visible") is True, 10))
        driver.window("close")
        check("after the host went away, closing ends the program",
              wait_until(lambda: not norvel_pids(tag), 10), norvel_pids(tag))
    finally:
        driver.quit()


def gsettings_get(schema, key):
    out = subprocess.run(["gsettings", "get", schema, key], capture_output=True, text=True, timeout=20)
    return out.stdout.strip() if out.returncode == 0 else None


# Clicks the first element of the selector whose text (or aria-label) is the label; false when none.
CLICK_LABEL = r"""
const [selector, label] = arguments;
const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === label || e.getAttribute('aria-label') === label);
if (!el || el.disabled) return false;
el.click();
return true;
"""


def session_automation():
    # The Automatización page on this machine: its real GNOME tweaks, one applied and undone. The
    # run's own session bus and XDG folders hold the settings, never the user's.
    write_settings('{"onboarding_done": true, "tray": false}')
    driver = Driver(uuid.uuid4().hex)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        click = lambda selector, label: driver.run(CLICK_LABEL, selector, label)
        text = lambda: driver.run("return document.querySelector('main') ? document.querySelector('main').innerText : ''") or ""
        check("the sidebar opens Automatización", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Automatización"), 10))
        check("Analizar reads the tweaks", wait_until(lambda: click(".dock button", "Analizar"), 10))
        check("the page lists this machine's tweaks",
              wait_until(lambda: driver.run("return [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent.trim() === 'Ajustes (8)')"), 60),
              text()[:300])
        click("[role=tab]", "Ajustes (8)")
        wait_until(lambda: driver.run("return document.querySelectorAll('.row.surface').length") == 8, 10)
        rows = driver.run("return [...document.querySelectorAll('.row.surface')].map((r) => r.querySelector('.title .t-label').textContent.trim())") or []
        check("with the eight GNOME tweaks", len(rows) == 8 and "Sin lista de archivos recientes" in rows, rows)
        schema, key, title = "org.gnome.desktop.privacy", "remember-recent-files", "Sin lista de archivos recientes"
        before = gsettings_get(schema, key)
        check("whose state is the setting's own", before == "true" and driver.run(
            "return !!document.querySelector('input[type=checkbox][aria-label=\"' + arguments[0] + '\"]')", title), before)
        # Only the one tweak stays ticked.
        driver.run("document.querySelectorAll('.row.surface input[type=checkbox]').forEach((c) => { if (c.checked !== (c.getAttribute('aria-label') === arguments[0])) c.click(); })", title)
        ticked = driver.run("return [...document.querySelectorAll('.row.surface input[type=checkbox]:checked')].map((c) => c.getAttribute('aria-label'))")
        check("one tweak is chosen", ticked == [title], ticked)
        click(".dock button", "Aplicar")
        check("Aplicar applies it", wait_until(lambda: "1 ajuste aplicado" in text(), 60), text()[:300])
        check("and the GNOME setting changes", gsettings_get(schema, key) == "false", gsettings_get(schema, key))
        reply = driver.invoke("tweak_journal")
        entries = (reply[1] or {}).get("entries", []) if reply[0] else []
        check("the change journal holds the entry",
              [e.get("tweak_id") for e in entries] == ["linux.privacy.recent_files_off"], reply[:2])
        click(".dock button", "Hecho")
        check("the tweak shows as undoable",
              wait_until(lambda: driver.run("return [...document.querySelectorAll('.row.surface')].some((r) => r.querySelector('.title .t-label').textContent.trim() === arguments[0] && [...r.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Deshacer'))", title), 20))
        driver.run("const r = [...document.querySelectorAll('.row.surface')].find((r) => r.querySelector('.title .t-label').textContent.trim() === arguments[0]); [...r.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Deshacer').click()", title)
        check("Deshacer undoes it", wait_until(lambda: "Ajuste deshecho: el valor de antes está de vuelta." in text(), 30), text()[-300:])
        check("and the setting is back", gsettings_get(schema, key) == before, gsettings_get(schema, key))
        reply = driver.invoke("tweak_journal")
        check("the journal is empty again", reply[:2] == [True, {"version": 1, "entries": []}], reply[:2])
    finally:
        driver.quit()


def session_startup_items():
    """The startup list of this machine and the preinstalled-app list, as the Velocidad page and the
    Aligerar tab receive them."""
    write_settings(None)
    autostart = os.path.join(CONFIG, "autostart")
    os.makedirs(autostart, exist_ok=True)
    entry = os.path.join(autostart, "norvel-e2e-probe.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Sonda e2e\nExec=/bin/true --probe\n")
    driver = Driver(uuid.uuid4().hex)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        reply = driver.invoke("startup", {})
        items = reply[1].get("items", []) if reply and reply[0] and isinstance(reply[1], dict) else []
        mine = [i for i in items if i.get("id") == entry]
        check("startup lists this machine's autostart entries", reply and reply[0] and len(mine) == 1, reply[:2])
        check("the user's entry comes first, switched on and removable",
              items[:1] == mine and mine[0]["enabled"] is True and mine[0]["removable"] is True
              and mine[0]["name"] == "Sonda e2e" and mine[0]["location"] == "user_autostart", mine)
        check("every entry carries the thirteen keys the pages read",
              all(sorted(i.keys()) == sorted(["id", "name", "label", "program", "path", "location", "removable",
                                              "needs_admin", "run_at_load", "keep_alive", "enabled", "owner_app",
                                              "toggleable"]) for i in items),
              items[:2])
        reply = driver.invoke("preinstalled_report", {})
        check("the Aligerar list answers empty on Linux", reply[:2] == [True, {"apps": []}], reply)
        journal = os.path.join(os.environ["XDG_DATA_HOME"], "Norvel", "debloat-journal.json")
        with open(journal) as f:
            check("and leaves the empty removal journal", f.read() == '{\n  "entries": []\n}')
        startup_pages(driver, entry)
        reply = driver.invoke("startup_remove", {"id": entry})
        check("startup_remove moves the user's entry to the Trash",
              reply[:2] == [True, {"id": entry, "status": "removed", "reason": None, "error": None}]
              and not os.path.exists(entry), reply)
    finally:
        driver.quit()


# The text of the page's main area.
MAIN_TEXT = "return document.querySelector('main') ? document.querySelector('main').innerText : ''"


def desktop_entry_fields(path):
    """The key/value pairs of a desktop file's [Desktop Entry] section, first value of each key,
    localized keys left out."""
    fields, inside = {}, False
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError):
        return None
    for line in lines:
        line = line.strip()
        if line.startswith("["):
            inside = line == "[Desktop Entry]"
        elif inside and "=" in line:
            key, value = line.split("=", 1)
            if "[" not in key:
                fields.setdefault(key.strip(), value.strip())
    return fields


def system_applications():
    """The system's desktop applications as [(entry path, name, package, version)], the package
    and its version read from dpkg; None where dpkg is not the package manager."""
    if subprocess.run(["sh", "-c", "command -v dpkg-query"], capture_output=True).returncode != 0:
        return None
    found = []
    for folder in ("/usr/share/applications", "/usr/local/share/applications"):
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            continue
        for name in names:
            path = os.path.join(folder, name)
            fields = desktop_entry_fields(path) if name.endswith(".desktop") else None
            if (not fields or fields.get("Type") != "Application" or "Name" not in fields
                    or fields.get("NoDisplay") == "true" or fields.get("Hidden") == "true"):
                continue
            owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True).stdout
            package = owner.split(": ", 1)[0].split(", ")[0].split(":")[0] if ": " in owner else None
            version = None
            if package:
                version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                         capture_output=True, text=True).stdout or None
            found.append((path, fields["Name"], package, version))
    return found


# The rows of the Aplicaciones list: name, status line, whether the box can be ticked, size text.
APP_ROWS = r"""
return [...document.querySelectorAll('.apps .list .row')].map((r) => [
  r.querySelector('.focus .name .t-label').textContent.trim(),
  r.querySelector('.focus .name .t-meta').textContent.trim(),
  !r.querySelector('input[type=checkbox]').disabled,
  r.querySelector('.focus .size').textContent.trim()]);
"""

# Focuses the list row of an application by its name; false when it is not listed.
FOCUS_APP = r"""
const row = [...document.querySelectorAll('.apps .list .row')].find((r) => r.querySelector('.focus .name .t-label').textContent.trim() === arguments[0]);
if (!row) return false;
row.querySelector('button.focus').click();
return true;
"""

# The detail panel: its title, its line under the title, its text and its code block.
APP_DETAIL = r"""
const p = document.querySelector('section[aria-label="Detalle"]');
if (!p || !p.querySelector('h2')) return null;
const code = p.querySelector('.code code');
return [p.querySelector('h2').textContent.trim(), p.querySelector('.head-text p').textContent.trim(), p.innerText,
        code ? code.textContent.trim() : null];
"""


def session_apps_page():
    """The Aplicaciones page of the real window: the desktop applications of the run's own data
    folder and this machine's system entries with their dpkg package, a running AppImage closed
    from the page, and an AppImage and a plain entry uninstalled with the chosen leftovers into
    the run's Trash."""
    write_settings('{"onboarding_done": true, "tray": false}')
    home, data = os.environ["HOME"], os.environ["XDG_DATA_HOME"]
    config, cache = CONFIG, os.environ["XDG_CACHE_HOME"]
    applications = os.path.join(data, "applications")
    apps_folder = os.path.join(home, "Apps")
    for folder in (applications, apps_folder, os.path.join(config, "e2e-notas"), os.path.join(cache, "notas e2e")):
        os.makedirs(folder, exist_ok=True)
    image = os.path.join(apps_folder, "Notas.AppImage")
    with open(image, "wb") as f:
        f.write(b"\0" * 3000)
    os.chmod(image, 0o755)
    with open(os.path.join(config, "e2e-notas", "ajustes.ini"), "wb") as f:
        f.write(b"x" * 40)
    with open(os.path.join(cache, "notas e2e", "miniaturas"), "wb") as f:
        f.write(b"y" * 500)
    sleeper = os.path.join(apps_folder, "Reloj.AppImage")
    with open("/bin/sleep", "rb") as src, open(sleeper, "wb") as dst:
        dst.write(src.read())
    os.chmod(sleeper, 0o755)
    entries = {
        "e2e-notas.desktop": f"[Desktop Entry]\nType=Application\nName=Notas E2E\nExec={image} %U\n",
        "e2e-diario.desktop": "[Desktop Entry]\nType=Application\nName=Diario E2E\nExec=/opt/norvel-e2e-falta/diario\n",
        "e2e-atajo.desktop": "[Desktop Entry]\nType=Application\nName=Atajo E2E\nExec=/bin/true --e2e\n",
        "e2e-reloj.desktop": f"[Desktop Entry]\nType=Application\nName=Reloj E2E\nExec={sleeper} 600\n",
        "e2e-oculta.desktop": "[Desktop Entry]\nType=Application\nName=Oculta E2E\nNoDisplay=true\nExec=/bin/true\n",
    }
    for name, text in entries.items():
        with open(os.path.join(applications, name), "w") as f:
            f.write(text)
    notes_entry = os.path.join(applications, "e2e-notas.desktop")
    running = subprocess.Popen([sleeper, "600"])
    driver = Driver(uuid.uuid4().hex)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        click = lambda selector, label: driver.run(CLICK_LABEL, selector, label)
        text = lambda: driver.run(MAIN_TEXT) or ""
        rows = lambda: driver.run(APP_ROWS) or []
        check("the sidebar opens Aplicaciones", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Aplicaciones"), 10))
        check("Analizar lists the applications", wait_until(lambda: click(".dock button", "Analizar"), 10))
        listed = wait_until(lambda: any(r[0] == "Notas E2E" for r in rows()), 90)
        check("the page lists the applications of the data folder", listed, text()[:300])
        shown = {r[0]: r for r in rows()}
        check("an AppImage entry is the user's own and can be ticked",
              shown.get("Notas E2E", [None])[1:3] == ["Instalada para tu usuario", True], shown.get("Notas E2E"))
        check("with its AppImage and its leftovers as its size (3,540 bytes)",
              shown.get("Notas E2E", [None] * 4)[3] == "3,5 KB", shown.get("Notas E2E"))
        check("an entry whose program is nowhere is the user's own",
              shown.get("Diario E2E", [None])[1:4] == ["Instalada para tu usuario", True, "0 B"], shown.get("Diario E2E"))
        check("an entry that starts a system program is a shortcut that cannot be ticked",
              shown.get("Atajo E2E", [None])[1:3] == ["Acceso directo a un programa del sistema", False], shown.get("Atajo E2E"))
        check("a running AppImage cannot be ticked",
              shown.get("Reloj E2E", [None])[1:3] == ["Abierta: ciérrala para desinstalar", False], shown.get("Reloj E2E"))
        check("an entry marked NoDisplay is not listed", "Oculta E2E" not in shown, sorted(shown))
        header = driver.run("return document.querySelector('.apps header p').textContent.trim()") or ""
        check("the head counts the listed applications", header.startswith(f"{len(shown)} apps · "), header)

        # This machine's system entries: each one a package of the system with dpkg's package,
        # version and removal command, never tickable.
        system = system_applications()
        if system is None:
            print("note: dpkg is not this machine's package manager; the system entries are not checked", flush=True)
        else:
            for path, name, package, version in system:
                row = shown.get(name)
                check(f"the system entry {name} is a package of the system",
                      row is not None and row[1:3] == ["Paquete del sistema", False], row)
                if row is None or not driver.run(FOCUS_APP, name):
                    continue
                wait_until(lambda: (driver.run(APP_DETAIL) or [None])[0] == name, 10)
                detail = driver.run(APP_DETAIL) or [None, "", "", None]
                line = " · ".join(x for x in ([f"Versión {version}" if version else None, package]) if x)
                check(f"its detail names the dpkg version and package of {name}", detail[1] == line, (detail[1], line))
                check(f"and says to remove it with the package manager: sudo apt remove {package}",
                      "Esta app es un paquete del sistema: se quita con el gestor de paquetes, que pide tu contraseña." in detail[2]
                      and detail[3] == (f"sudo apt remove {package}" if package else None), detail[2:])
                if package:
                    reply = driver.invoke("uninstall_app", {"app": path, "leftovers": []})
                    check(f"uninstall_app of {name} only names the package manager's command",
                          reply[:2] == [True, {"app": path, "status": "use_package_manager", "reason": None,
                                               "command": f"sudo apt remove {package}", "removed": [], "failures": [],
                                               "freed_bytes": 0}] and os.path.exists(path), reply[:2])

        # A running AppImage: "Cerrar" closes its process and the new listing lets it be ticked.
        driver.run(FOCUS_APP, "Reloj E2E")
        check("its detail offers to close it",
              wait_until(lambda: click('section[aria-label="Detalle"] button', "Cerrar Reloj E2E"), 10))
        ended = wait_until(lambda: running.poll() is not None, 20)
        check("Cerrar asks the running AppImage to close", ended, running.poll())
        check("and the new listing shows it closed, still focused",
              wait_until(lambda: (dict((r[0], r) for r in rows()).get("Reloj E2E", [None])[1:3] == ["Instalada para tu usuario", True]
                                  and (driver.run(APP_DETAIL) or [None])[0] == "Reloj E2E"), 60), rows())

        # Uninstalling the AppImage and a plain entry: the leftover found by its id is chosen
        # already, the one found by its name is ticked by hand; the confirmation speaks of the Trash.
        driver.run(FOCUS_APP, "Notas E2E")
        wait_until(lambda: (driver.run(APP_DETAIL) or [None])[0] == "Notas E2E", 10)
        leftovers = driver.run(r"""
return [...document.querySelectorAll('section[aria-label="Detalle"] .leftover')].map((l) => [
  l.querySelector('.name .t-label').textContent.trim(), l.querySelector('.name [title]').getAttribute('title'),
  l.querySelector('input').checked, !!l.querySelector('.warn')]);""") or []
        config_leftover = os.path.join(config, "e2e-notas")
        cache_leftover = os.path.join(cache, "notas e2e")
        check("its leftovers are listed, the one found by its id chosen",
              ["Configuración", config_leftover, True, False] in leftovers and ["Caché", cache_leftover, False, True] in leftovers,
              leftovers)
        driver.run("const l = [...document.querySelectorAll('section[aria-label=\"Detalle\"] .leftover')].find((l) => l.querySelector('.name [title]').getAttribute('title') === arguments[0]); l.querySelector('input').click();", cache_leftover)
        for name in ("Diario E2E", "Notas E2E"):
            driver.run("const r = [...document.querySelectorAll('.apps .list .row')].find((r) => r.querySelector('.focus .name .t-label').textContent.trim() === arguments[0]); r.querySelector('input').click();", name)
        heading = lambda: driver.run("return document.querySelector('.apps header h1').textContent.trim()")
        check("ticking both, with both leftovers, sets the head figure",
              wait_until(lambda: heading() == "3,5 KB para desinstalar", 5), heading())
        check("the orb opens the confirmation", wait_until(lambda: click(".dock button", "Desinstalar"), 10))
        dialog = lambda: driver.run("const d = document.querySelector('[aria-labelledby=\"action-dialog-title\"]'); return d ? d.innerText : ''") or ""
        check("the confirmation counts the apps and speaks of the Trash",
              wait_until(lambda: "¿Desinstalar 2 apps?" in dialog()
                         and "Las apps y sus restos irán a la papelera, por si los necesitas." in dialog()
                         and "También se moverán 540 B de restos a la papelera." in dialog(), 10), dialog())
        click('[aria-labelledby="action-dialog-title"] button', "Desinstalar")
        check("the done screen reports both removed",
              wait_until(lambda: "Las apps y sus restos están en la papelera." in text(), 60), text()[:300])
        outcomes = driver.run("return [...document.querySelectorAll('.outcomes li')].map((li) => [li.querySelector('.name').textContent.trim(), li.querySelector('.t-meta').textContent.trim()])")
        check("in the list's order, largest first",
              outcomes == [["Notas E2E", "Desinstalada"], ["Diario E2E", "Desinstalada"]], outcomes)
        trash = os.path.join(data, "Trash", "files")
        in_trash = sorted(os.listdir(trash)) if os.path.isdir(trash) else []
        check("the AppImage, both entries and both leftovers are in the Trash",
              all(n in in_trash for n in ("Notas.AppImage", "e2e-notas.desktop", "e2e-notas", "notas e2e", "e2e-diario.desktop"))
              and not any(os.path.exists(p) for p in (image, notes_entry, config_leftover, cache_leftover)), in_trash)
        click(".dock button", "Hecho")
        wait_until(lambda: click(".dock button", "Analizar"), 10)
        check("a new listing no longer holds them",
              wait_until(lambda: any(r[0] == "Reloj E2E" for r in rows()), 90)
              and all(r[0] not in ("Notas E2E", "Diario E2E") for r in rows()),
              [r[0] for r in rows()])
    finally:
        driver.quit()
        if running.poll() is None:
            running.kill()
        running.wait()
        for name in entries:
            path = os.path.join(applications, name)
            if os.path.exists(path):
                os.remove(path)


# The Protección page's cards: per card its heading, the count at its right and its rows, each
# as its status mark's label followed by its texts.
PROTECTION_CARDS = r"""
return [...document.querySelectorAll('.card.surface')].map((c) => [
  c.querySelector('h2').textContent.trim(), (c.querySelector('.count') || { textContent: '' }).textContent.trim(),
  [...c.querySelectorAll('.row')].map((r) => [
    (r.querySelector('[role=img]') || { getAttribute: () => null }).getAttribute('aria-label'),
    ...[...r.querySelectorAll('.text > span, :scope > span.t-label')].map((s) => s.textContent.trim())])]);
"""


def session_protection_cloud_maintenance():
    """The Protección page with this run's startup entries and the defences the probe could not
    read, the Nube page that says cloud files are not supported here, and the maintenance tasks on
    the Velocidad and Herramientas pages."""
    write_settings('{"onboarding_done": true, "tray": false}')
    home = os.environ["HOME"]
    autostart = os.path.join(CONFIG, "autostart")
    hidden = os.path.join(home, ".e2e-oculto")
    os.makedirs(autostart, exist_ok=True)
    os.makedirs(hidden, exist_ok=True)
    runner = os.path.join(hidden, "lanzador")
    with open(runner, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(runner, 0o755)
    entries = {
        "e2e-fantasma.desktop": ("Fantasma E2E", "/opt/norvel-e2e-falta/fantasma --inicio"),
        "e2e-oculto.desktop": ("Oculto E2E", runner),
        "e2e-sano.desktop": ("Sano E2E", "/bin/true --e2e"),
    }
    for name, (title, command) in entries.items():
        with open(os.path.join(autostart, name), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={title}\nExec={command}\n")
    driver = Driver(uuid.uuid4().hex)
    try:
        driver.start()
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        click = lambda selector, label: driver.run(CLICK_LABEL, selector, label)
        text = lambda: driver.run(MAIN_TEXT) or ""
        cards = lambda: driver.run(PROTECTION_CARDS) or []

        # What the page is given: the six defences in their order, the startup entries' risks and
        # no permission list.
        reply = driver.invoke("protection_check")
        report = reply[1] if reply[0] and isinstance(reply[1], dict) else {}
        check("protection_check answers the report's four keys",
              sorted(report.keys()) == sorted(["security", "risky", "startup_checked", "permissions"]), reply[:2])
        security = report.get("security", [])
        check("with the six defences in their order, the probe's unread ones unknown",
              [s.get("id") for s in security] == ["defender", "firewall", "bitlocker", "uac", "updates", "smartscreen"]
              and all(sorted(s.keys()) == sorted(["id", "title", "detail", "state", "settings_url"]) for s in security)
              and [s.get("state") for s in security].count("unknown") == 5, security)
        risky = {r["item"]["name"]: r["risks"] for r in report.get("risky", [])}
        check("a missing program and one in a hidden folder are the risks of this run's entries",
              risky.get("Fantasma E2E") == ["missing_program"] and risky.get("Oculto E2E") == ["hidden_location"]
              and "Sano E2E" not in risky, risky)
        listed = driver.invoke("startup", {})
        items = listed[1].get("items", []) if listed[0] and isinstance(listed[1], dict) else None
        check("every startup entry is examined", items is not None and report.get("startup_checked") == len(items),
              (report.get("startup_checked"), listed[:2]))
        check("and there is no permission list here", "permissions" in report and report["permissions"] is None, report.get("permissions"))

        check("the sidebar opens Protección", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Protección"), 10))
        check("Analizar runs the check", wait_until(lambda: click(".dock button", "Analizar"), 10))
        warnings = len(report.get("risky", []))
        title = "1 cosa que revisar" if warnings == 1 else f"{warnings} cosas que revisar"
        check("the head counts the risky entries", wait_until(lambda: title in text(), 30), text()[:300])
        check("under the Linux line",
              "Cortafuegos, cifrado, actualizaciones y lo que se abre al iniciar" in text(), text()[:300])
        shown = cards()
        defences = next((c for c in shown if c[0] == "Defensas del sistema"), None)
        ok = sum(1 for s in security if s.get("state") == "ok")
        check("the defences card shows each defence with its state",
              defences is not None and defences[1] == f"{ok} de 6 activas"
              and [r[:3] for r in defences[2]] == [[{"ok": "Bien", "warning": "Revisar"}.get(s["state"], "Sin datos"), s["title"], s["detail"]]
                                                   for s in security], defences)
        startup = next((c for c in shown if c[0] == "Se abre al iniciar sesión"), None)
        rows = {r[1]: r for r in startup[2]} if startup else {}
        check("the startup card counts the entries examined",
              startup is not None and startup[1] == f"{report.get('startup_checked')} revisados", startup and startup[1])
        check("and shows each risky entry of this run with its risk",
              rows.get("Fantasma E2E", [None])[:3] == ["Revisar", "Fantasma E2E", "Apunta a un programa que ya no existe"]
              and rows.get("Oculto E2E", [None])[:3] == ["Revisar", "Oculto E2E", "El programa está en una carpeta oculta o temporal"]
              and "Sano E2E" not in rows, startup)
        check("no permissions card on Linux", all(c[0] != "Permisos sensibles" for c in shown), [c[0] for c in shown])

        # "Quitar" takes a risky entry out of the startup programs.
        driver.run("const r = [...document.querySelectorAll('.card.surface .row')].find((r) => r.innerText.includes('Fantasma E2E')); [...r.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Quitar').click();")
        check("Quitar removes a risky entry", wait_until(lambda: "Fantasma E2E ya no se abrirá al iniciar." in text(), 20), text()[-300:])
        title = "1 cosa que revisar" if warnings - 1 == 1 else ("Tu equipo está bien protegido" if warnings == 1 else f"{warnings - 1} cosas que revisar")
        check("the head count drops by one", title in text() and not os.path.exists(os.path.join(autostart, "e2e-fantasma.desktop")),
              text()[:200])

        # Nube: not supported here.
        reply = driver.invoke("cloud_scan", {"onEvent": "CHANNEL"})
        check("cloud_scan says cloud files are not supported here",
              reply[:2] == [True, {"supported": False, "summaries": [], "files": [], "cancelled": False}], reply[:2])
        reply = driver.invoke("cloud_free", {"paths": [os.path.join(home, "archivo")]})
        check("cloud_free refuses with why",
              reply[:2] == [False, "Liberar copias locales de archivos en la nube solo es posible en Windows."], reply[:2])
        check("the sidebar opens Nube", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Nube"), 10))
        check("Analizar looks for clouds", wait_until(lambda: click(".dock button", "Analizar"), 10))
        check("the page says there are no cloud copies to free on Linux",
              wait_until(lambda: "En Linux no hay copias de la nube que liberar" in text()
                         and "Para ganar espacio, usa la sincronización selectiva de tu cliente." in text(), 30), text()[:300])
        check("and offers to look again",
              driver.run("return [...document.querySelectorAll('.dock button')].some((b) => b.textContent.trim() === 'Volver a buscar')"))

        # The maintenance tasks: listed on both pages, none runnable here.
        reply = driver.invoke("maintenance_probe", {})
        tasks = reply[1] if reply[0] and isinstance(reply[1], list) else []
        check("maintenance_probe lists the four tasks, none available here",
              [t.get("id") for t in tasks] == ["dns", "thumbnails", "icons", "components"]
              and all(sorted(t.keys()) == sorted(["id", "title", "detail", "needs_admin", "available", "note", "recommended"])
                      and t["available"] is False and t["note"] for t in tasks), tasks)
        reply = driver.invoke("maintenance_run", {"ids": ["dns"]})
        check("maintenance_run runs nothing here", reply[:2] == [True, []], reply[:2])
        check("the sidebar opens Velocidad", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Velocidad"), 10))
        check("Analizar reads the tasks", wait_until(lambda: click(".dock button", "Analizar"), 10))
        task_rows = lambda: driver.run(r"""
return [...document.querySelectorAll('.task')].map((t) => [t.querySelector('.title').textContent.trim(),
  t.querySelector('.text .t-meta').textContent.trim(), t.querySelector('input[type=checkbox]').disabled]);""") or []
        expected = [[t["title"], t["note"], True] for t in tasks]
        check("Velocidad lists the tasks with why they cannot run", wait_until(lambda: task_rows() == expected, 30),
              (task_rows(), text()[:300]))
        check("with none selected and the orb off",
              "0 seleccionadas" in text() and driver.run(
                  "return [...document.querySelectorAll('.dock button')].some((b) => b.textContent.trim() === 'Ejecutar' && b.disabled)"),
              text()[:200])
        check("its startup card lists this run's entries",
              wait_until(lambda: "Oculto E2E" in text() and "Sano E2E" in text(), 5), text()[-400:])
        check("the sidebar opens Herramientas", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Herramientas"), 10))
        tool_cards = lambda: driver.run(r"""
return [...document.querySelectorAll('article.card')].map((c) => [c.querySelector('h2').textContent.trim(),
  c.querySelector('.detail').textContent.trim(), [...c.querySelectorAll('footer button')].map((b) => [b.textContent.trim(), b.disabled])]);""") or []
        wanted = lambda: all(any(c[0] == t["title"] and c[1] == t["note"] and c[2] == [["Ejecutar", True]]
                                 for c in tool_cards()) for t in tasks)
        check("Herramientas shows each task as a tool that cannot run here", bool(tasks) and wait_until(wanted, 20), tool_cards())
    finally:
        driver.quit()
        for name in entries:
            path = os.path.join(autostart, name)
            if os.path.exists(path):
                os.remove(path)


def session_game_mode():
    """The Modo juego tab over this machine's processes: the games report, and with automatic game mode
    on a stand-in game (a copy of sleep under Counter-Strike 2's Linux executable name) gets a session
    whose steps show their outcomes, which ends when the game ends."""
    write_settings('{"onboarding_done": true, "tray": false}')
    folder = os.path.join(CONFIG, "app.norvel.desktop")
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "game-mode.json")
    with open(settings, "w") as f:
        f.write('{"auto": true, "power": true, "priority": true}')
    games = os.path.join(os.environ["XDG_RUNTIME_DIR"], "e2e-games")
    os.makedirs(games, exist_ok=True)
    game_exe = os.path.join(games, "cs2")
    shutil.copyfile("/bin/sleep", game_exe)
    os.chmod(game_exe, 0o755)
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    game = None
    try:
        driver.start()
        check("no program of an earlier session runs beside this one (its watcher would share the session file)",
              norvel_pids(None) == norvel_pids(tag), (norvel_pids(None), norvel_pids(tag)))
        wait_until(lambda: driver.run("return document.readyState") == "complete", 10)
        click = lambda selector, label: driver.run(CLICK_LABEL, selector, label)
        text = lambda: driver.run("return document.querySelector('main') ? document.querySelector('main').innerText : ''") or ""
        reply = driver.invoke("games_report", {})
        payload = reply[1] if reply[0] and isinstance(reply[1], dict) else {}
        check("games_report answers with the report and the shell's settings",
              sorted(payload.keys()) == sorted(["report", "steps", "auto", "power", "priority", "laptop", "network"])
              and sorted(payload["report"].keys()) == sorted(["running", "libraries", "network_priority", "session"])
              and payload["auto"] is True and payload["network"] == [], reply[:2])
        check("the sidebar opens Automatización", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Automatización"), 10))
        check("its intro opens the Modo juego tab", wait_until(lambda: click("button", "Abrir Modo juego"), 10))
        check("the tab shows the games report with its options",
              wait_until(lambda: "Ningún juego en marcha" in text() and "Activar al abrir un juego" in text()
                         and "Registrar en GameMode de Feral" in text(), 20), text()[:400])
        game = subprocess.Popen([game_exe, "300"])
        check("the watcher starts a session for the game",
              wait_until(lambda: "Jugando a Counter-Strike 2" in text(), 30), text()[:400])
        # The report can catch a new session before the watcher has kept its steps: ask until they are kept.
        report = {}

        def steps_kept():
            reply = driver.invoke("games_report", {})
            report["reply"] = reply
            return bool(reply[0] and (reply[1] or {}).get("steps"))

        wait_until(steps_kept, 10)
        reply = report["reply"]
        session = (reply[1] or {}).get("report", {}).get("session") if reply[0] else None
        check("the session is the stand-in game's",
              bool(session) and session["game"]["pid"] == game.pid and session["game"]["process"] == "cs2"
              and session["game"]["source"] == "known", reply[:2])
        steps = (reply[1] or {}).get("steps", []) if reply[0] else []
        check("its steps carry their outcomes, unsupported where this machine has no backend",
              [s["id"] for s in steps] == ["power", "gamemode"]
              and all(s["status"] in ("done", "unsupported", "failed") for s in steps)
              and (shutil.which("powerprofilesctl") is not None or steps[0]["status"] == "unsupported"), steps)
        step_lines = lambda: driver.run("return [...document.querySelectorAll('.steps li')].map((l) => l.textContent.trim())") or []
        wait_until(lambda: len(step_lines()) == 2, 12)  # the tab asks again every 5 s
        lines = step_lines()
        check("the tab shows one line per step", len(lines) == 2 and lines[0].startswith("Perfil de energía Rendimiento")
              and lines[1].startswith("GameMode de Feral"), lines)
        game.terminate()
        game.wait(10)
        check("the session ends when the game ends",
              wait_until(lambda: "Ningún juego en marcha" in text(), 30), text()[:400])
        reply = driver.invoke("history_list", {})
        records = reply[1] if reply[0] else []
        check("and the activity history records it",
              bool(records) and records[0].get("ids") == ["game_mode"] and records[0].get("title") == "Counter-Strike 2",
              records[:1])
        session_file = os.path.join(os.environ["XDG_DATA_HOME"], "Norvel", "gamemode-session.json")
        check("the session file is gone", not os.path.exists(session_file))
    finally:
        if game and game.poll() is None:
            game.kill()
        driver.quit()
        os.remove(settings)


# The switch of one startup entry on the Aligerar tab: [aria-checked, disabled], or null when none.
STARTUP_SWITCH = r"""
const el = document.querySelector('button[role=switch][aria-label="' + arguments[0] + '"]');
return el ? [el.getAttribute('aria-checked'), el.disabled] : null;
"""

# The Velocidad list's rows: [name, the line under it].
SPEED_ROWS = r"""
return [...document.querySelectorAll('main .row')].map((r) => [...r.querySelectorAll('.text > span')].map((s) => s.textContent.trim()));
"""


def startup_pages(driver, entry):
    """The Aligerar tab switches the test's own autostart entry off, the Velocidad analysis lists it
    switched off, and the tab switches it on again: the user copy's Hidden line and the change
    journal after each step."""
    click = lambda selector, label: driver.run(CLICK_LABEL, selector, label)
    text = lambda: driver.run("return document.querySelector('main') ? document.querySelector('main').innerText : ''") or ""
    read = lambda: open(entry).read()
    label = "Sonda e2e se abre al iniciar"
    journal = lambda: driver.invoke("tweak_journal")[:2]
    check("the sidebar opens Automatización for Aligerar",
          wait_until(lambda: click('nav[aria-label="Módulos"] button', "Automatización"), 10))
    # Before its first analysis the page shows its intro: Analizar reads the tweaks, then the tabs show.
    check("the Aligerar tab opens",
          wait_until(lambda: click("[role=tab]", "Aligerar") or (click(".dock button", "Analizar") and False), 60))
    check("Aligerar says how preinstalled apps go on Linux",
          wait_until(lambda: "son paquetes de tu distribución" in text(), 20), text()[:300])
    check("Aligerar lists the entry switched on",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["true", False], 30), text()[:400])
    driver.run("document.querySelector('button[role=switch][aria-label=\"' + arguments[0] + '\"]').click()", label)
    check("its switch turns it off",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["false", False], 30), driver.run(STARTUP_SWITCH, label))
    check("with the note that it stays installed", "No se abrirá la próxima vez; sigue instalado" in text(), text()[-400:])
    check("the entry's file is hidden", read().endswith("Hidden=true\n"), read())
    reply = journal()
    entries = (reply[1] or {}).get("entries", []) if reply[0] else []
    check("the change journal holds the switch with its state before",
          [(e.get("tweak_id"), [(c["previous"], c["applied"]) for c in e.get("changes", [])]) for e in entries]
          == [("startup:" + entry, [({"state": "present", "value": {"enabled": True}},
                                      {"state": "present", "value": {"enabled": False}})])], reply)

    check("the sidebar opens Velocidad", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Velocidad"), 10))
    check("Analizar reads the tasks and the startup list", wait_until(lambda: click(".dock button", "Analizar"), 10))
    rows = lambda: driver.run(SPEED_ROWS) or []
    mine = lambda: [r for r in rows() if r[:1] == ["Sonda e2e"]]
    check("Velocidad lists this machine's entries, the test's one switched off",
          wait_until(lambda: mine() and mine()[0][1] == "Desactivado · Inicio automático · /bin/true --probe", 60),
          [rows()[:4], text()[:300]])
    check("Velocidad names them all", wait_until(lambda: "Se abre al iniciar sesión" in text(), 5), text()[:300])

    check("back to Aligerar", wait_until(lambda: click('nav[aria-label="Módulos"] button', "Automatización"), 10)
          and wait_until(lambda: click("[role=tab]", "Aligerar"), 10))
    check("Aligerar shows it off", wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["false", False], 30),
          driver.run(STARTUP_SWITCH, label))
    driver.run("document.querySelector('button[role=switch][aria-label=\"' + arguments[0] + '\"]').click()", label)
    check("its switch turns it on again",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["true", False], 30), driver.run(STARTUP_SWITCH, label))
    check("with the note that it opens again", "Se abrirá al iniciar sesión otra vez" in text(), text()[-400:])
    check("the entry's file is shown", read().endswith("Hidden=false\n") and "Hidden=true" not in read(), read())
    check("and the journal no longer holds the switch", journal() == [True, {"version": 1, "entries": []}], journal())


def main():
    host = TrayHost()
    sessions = [session_with_tray, session_startup_items, session_without_tray, session_quit_from_tray, session_tray_unavailable,
                session_automation, session_game_mode, session_apps_page, session_protection_cloud_maintenance,
                session_without_tray_host, session_tray_host_comes_and_goes]
    only = [name for name in os.environ.get("NORVEL_E2E_ONLY", "").split(",") if name]
    if only:  # a run of some sessions, by name, when looking into one
        sessions = [session for session in sessions if session.__name__ in only]
    try:
        host.start()
    except Exception as error:
        check("the tray host starts", False, repr(error))
        sessions = sessions[-2:]
    for session in sessions:
        try:
            if session in (session_without_tray_host, session_tray_host_comes_and_goes):
                session(host)
            else:
                session()
        except Exception as error:  # a session that cannot run counts as one failure
            check(session.__name__, False, f"{error!r} after {len(results)} checks, at {LAST[0]}")
    host.stop()
    passed = sum(results)
    failed = len(results) - passed
    print(f"RESULT {passed} {failed}", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

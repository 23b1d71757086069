"""The main window: the embedded page and its content-security policy, bridge round trips and a
scan's channel, the window operations, the tray icon's menu and the status window; without the tray,
the title bar's buttons in every frame of a scan start, and closing ends the program.
"""
import json
import os
import time
import uuid

from support import (CONFIG, Driver, Screen, Tray, check, click_points, find_tray, first_frames,
                     focus_within, norvel_pids, open_window, press_key, status_window, status_window_id,
                     wait_until)


EXPECTED_CSP = ("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                "font-src 'self' data:; connect-src ipc: norvel://localhost")


def session_with_tray():
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        loaded = open_window(driver, None)
        url = driver.request("GET", driver.s("/url")).get("value")
        check("the main window loads the embedded page", url == "norvel://localhost/index.html", url)
        check("the page finishes loading", loaded)
        # A first run shows the onboarding. Its step change, in the window's own drawing: one card
        # and one row of step dots in every frame, and nothing of the window below the dialog moves.
        title = lambda: driver.run("const h = document.getElementById('onboarding-title'); return h ? h.textContent : ''")
        wait_until(lambda: title() == "Te damos la bienvenida a Norvel", 60)
        frames = sample_frames(driver, lambda: driver.click_label("[role=dialog] button", "Empezar"),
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
setTimeout(() => done(["no violation", "", window.__e2eInline === true]), 30000);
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

        # The notification and start-at-login services answer plugin requests, from the command
        # table as every command is answered, and no other request reaches them.
        plugin = lambda name, op: driver.bridge({"kind": "plugin", "plugin": name, "op": op})
        entry = os.path.join(CONFIG, "autostart", "Norvel.desktop")
        reply = plugin("notification", "is_permission_granted")
        check("desktop notifications need no permission", reply[:2] == [True, True], reply)
        reply = plugin("notification", "request_permission")
        check("and a request for it is granted", reply[:2] == [True, "granted"], reply)
        reply = plugin("autostart", "enable")
        check("start at login is switched on", reply[:2] == [True, None] and os.path.isfile(entry), reply)
        reply = plugin("autostart", "is_enabled")
        check("and reported on", reply[:2] == [True, True], reply)
        reply = plugin("autostart", "disable")
        check("and switched off again", reply[:2] == [True, None] and not os.path.exists(entry), reply)
        reply = plugin("autostart", "is_enabled")
        check("and reported off", reply[:2] == [True, False], reply)
        reply = driver.invoke("autostart:is_enabled")
        check("a service operation is no command",
              reply[:2] == [False, "Command autostart:is_enabled not found"], reply)
        reply = plugin("shell", "execute")
        check("an operation outside the services is refused",
              reply[:2] == [False, "plugin operation `shell:execute` is not allowed"], reply)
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
        check("toggle_maximize maximises the window", wait_until(lambda: state("is_maximized") is True, 60))
        rect = lambda: driver.request("GET", driver.s("/window/rect")).get("value", {})
        check("the maximised window fills the screen", wait_until(lambda: rect().get("width") == 1280, 60), rect())
        driver.window("toggle_maximize")
        check("toggle_maximize again restores it", wait_until(lambda: state("is_maximized") is False, 60))
        driver.window("minimize")
        check("minimize iconifies the window", wait_until(lambda: state("is_minimized") is True, 60))
        driver.invoke("open_main", {"scan": False})
        check("open_main brings the window back", wait_until(lambda: state("is_minimized") is False, 60))
        reply = driver.window("set_size")
        check("resizing from the page is refused", reply[:2] == [False, "window operation `set_size` is not allowed"], reply)

        # tray-scan reaches a listening main page.
        driver.bridge({"kind": "listen", "event": "tray-scan"})
        event = driver.run_async(r"""
const done = arguments[0], bridge = window.__NORVEL__, previous = bridge.emit;
bridge.emit = function (name, payload) { if (name === 'tray-scan') { bridge.emit = previous; done([name, payload]); } else if (previous) previous.apply(this, arguments); };
window.__e2eNext = (window.__e2eNext || 700000) + 1;
bridge.post(JSON.stringify({ id: window.__e2eNext, kind: 'invoke', cmd: 'open_main', args: { scan: true } }));
setTimeout(() => done(null), 30000);
""")
        check("open_main with scan sends tray-scan to the main page", event == ["tray-scan", None], event)

        # Closing with the tray icon only hides the window.
        pids = norvel_pids(tag)
        check("the program runs", len(pids) == 1, pids)
        driver.window("close")
        hidden = wait_until(lambda: state("is_visible") is False, 60)
        check("closing with the tray icon hides the main window", hidden)
        check("and the program keeps running", norvel_pids(tag) == pids, norvel_pids(tag))
        tray = find_tray(pids[0])
        check("the tray icon is on the session bus", tray.exists())
        if tray.exists():
            labels = [label for _, label in tray.menu()]
            check("the tray menu holds its entries in order",
                  labels == ["Abrir Norvel", "Estado del equipo", "Analizar", "-", "Salir"], labels)
            tray.click("Abrir Norvel")
            check("\"Abrir Norvel\" shows the hidden main window", wait_until(lambda: state("is_visible") is True, 60))
            # Its first frames, read from the X server as they reach the screen. The window shows once
            # its page has loaded; from the first frame with the panel's own background on, the
            # panel holds its figures in every frame: no empty panel while its blocks fade in.
            screen = Screen()
            panel = (10, 74, 92)  # the tuneup canvas top, where the panel's gradient starts
            tray.click("Estado del equipo")
            frames = first_frames(screen, panel)
            shown = wait_until(lambda: (status_window() or (False,))[0], 60)
            check("\"Estado del equipo\" opens the status window", shown, status_window())
            near = lambda rgb: all(abs(a - b) <= 3 for a, b in zip(rgb, panel))
            first = next((k for k, f in enumerate(frames or []) if f and near(f[1])), None)
            bare = [(k, f) for k, f in enumerate(frames or []) if first is not None and k >= first and not (f and f[0] > 300)]
            check("the status window's panel holds its figures from its first frame on",
                  first is not None and len(frames) - first >= 30 and not bare,
                  frames and [len(frames), first, bare[:6], frames[:3]])
            if first:
                print(f"note: {first} frames of the status window came before the panel's first ({len(frames)} read)", flush=True)
            check("centred on the screen", status_window() and status_window()[1:] == (450, 140), status_window())
            tray.click("Estado del equipo")
            check("and closes it again", wait_until(lambda: not (status_window() or (False,))[0], 60), status_window())
            tray.middle_click()
            check("the icon's secondary click toggles the status window too",
                  wait_until(lambda: (status_window() or (False,))[0], 60), status_window())
            # The key goes to the window with the keyboard focus: wait until the window manager has
            # handed it to the status window.
            check("the status window takes the keyboard focus", wait_until(lambda: focus_within(status_window_id()), 60),
                  status_window_id())
            pressed = press_key("Escape")
            check("Escape closes the status window",
                  pressed and wait_until(lambda: not (status_window() or (False,))[0], 60), (pressed, status_window()))
            tray.middle_click()
            wait_until(lambda: (status_window() or (False,))[0], 60)
            driver.window("set_focus")
            check("the status window hides when it loses the focus",
                  wait_until(lambda: not (status_window() or (False,))[0], 60), status_window())
            tray.middle_click()
            wait_until(lambda: (status_window() or (False,))[0], 60)
            listen = driver.bridge({"kind": "listen", "event": "tray-scan"})
            driver.run(r"""
const bridge = window.__NORVEL__, previous = bridge.emit;
window.__e2eTrayEvent = null;
bridge.emit = function (name, payload) { if (name === 'tray-scan') { bridge.emit = previous; window.__e2eTrayEvent = [name, payload]; } if (previous) previous.apply(this, arguments); };
""")
            tray.click("Analizar")
            wait_until(lambda: driver.run("return window.__e2eTrayEvent") is not None, 60)
            event = driver.run("return window.__e2eTrayEvent")
            check("\"Analizar\" asks the main page to scan", event == ["tray-scan", None], event)
            check("and hides the status window", wait_until(lambda: not (status_window() or (False,))[0], 60),
                  status_window())
        else:
            driver.invoke("open_main", {"scan": False})

        # Switching the tray off while running: the next close ends the program.
        reply = driver.invoke("set_settings", {"settings": {"onboarding_done": True, "tray": False}})
        check("set_settings echoes the record", reply[:2] == [True, {"onboarding_done": True, "tray": False}], reply)
        with open(os.path.join(CONFIG, "app.norvel.desktop", "settings.json")) as f:
            check("set_settings writes the file", f.read() == '{\n  "onboarding_done": true,\n  "tray": false\n}')
        check("switching the tray off removes the icon", wait_until(lambda: not Tray(pids[0]).exists(), 60))
        driver.window("close")
        check("without the tray icon closing ends the program", wait_until(lambda: not norvel_pids(tag), 60),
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
    wait_until(lambda: until() and driver.run(ENTRANCE_DONE), 60)
    return driver.run("window.__e2eSampling = false; return window.__e2eFrames") or []


def title_button(driver, label):
    """The page's title-bar button of that label: its WebDriver element (or None) and the raw answer."""
    found = driver.request("POST", driver.s("/element"), {"using": "css selector", "value": f'button[aria-label="{label}"]'})
    return (found.get("value") or {}).get("element-6066-11e4-a52e-4f735466cecf"), found


def session_without_tray():
    # The onboarding is done, so no dialog covers the title bar's buttons.
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        reply = driver.invoke("get_settings")
        check("a stored tray setting is read at start", reply[:2] == [True, {"onboarding_done": True, "tray": False}], reply)
        check("the program runs without a tray icon", len(norvel_pids(tag)) == 1)
        # A scan started from the orb: the title bar's three buttons are drawn in every frame of the
        # change to the busy page.
        orb = lambda: driver.run("const b = document.querySelector('.dock button'); return b ? b.textContent.trim() : ''")
        wait_until(lambda: orb() == "Analizar", 60)
        frames = sample_frames(driver, lambda: driver.click_label(".dock button", "Analizar"), lambda: orb() != "Analizar")
        check("the window buttons are drawn in every frame while a scan starts",
              len(frames) > 30 and all(f["buttons"] == 3 for f in frames),
              [len(frames), [f["buttons"] for f in frames if f["buttons"] != 3][:10], orb()])
        wait_until(lambda: orb() not in ("Detener", "Analizar"), 60)
        state = lambda op: driver.window(op)[1]
        element, found = title_button(driver, "Maximizar")
        if element:  # the page's title-bar buttons make the same calls as the bridge requests above
            driver.click(element)
            check("the title-bar maximise button maximises", wait_until(lambda: state("is_maximized") is True, 60))
            # The button moves with the right edge: wait until the page has the maximised width too.
            wait_until(lambda: driver.run("return window.innerWidth")
                       == driver.request("GET", driver.s("/window/rect")).get("value", {}).get("width", -1) != 1180, 60)
            time.sleep(0.5)
            driver.click(element)
            check("and clicked again restores", wait_until(lambda: state("is_maximized") is False, 60))
            # The buttons sit at the right edge: wait for the restored size before the next click.
            wait_until(lambda: driver.request("GET", driver.s("/window/rect")).get("value", {}).get("width") == 1180
                       and driver.run("return window.innerWidth") == 1180, 60)
            time.sleep(0.5)
        else:
            check("the page has a title-bar maximise button", False, found)
        element, found = title_button(driver, "Minimizar")
        check("the page has a title-bar minimise button", element, found)
        if element:
            driver.click(element)
            check("the title-bar minimise button iconifies", wait_until(lambda: state("is_minimized") is True, 60))
            driver.invoke("open_main", {"scan": False})
            wait_until(lambda: state("is_minimized") is False, 60)
        element, found = title_button(driver, "Cerrar")
        if element:  # click the page's title-bar close button
            # The window goes away with the click, so the driver's answer to it does not count.
            driver.click(element)
        else:
            check("the page has a title-bar close button", False, found)
            driver.window("close")
        check("closing the main window ends the program", wait_until(lambda: not norvel_pids(tag), 60))
    finally:
        driver.quit()


# Counts every page the stage mounts, each by the sidebar row current then, and makes each cost
# 300 ms of work, as a loaded machine does: clicks made meanwhile queue up behind it. Counts the
# clicks that have reached the page, too.
SLOW_PAGES = r"""
window.__mounted = [];
window.__clicks = 0;
document.addEventListener('click', () => { window.__clicks += 1; }, true);
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) {
    if (n instanceof HTMLElement && n.classList.contains('view')) {
      window.__mounted.push(document.querySelector('[aria-current=page]')?.textContent.trim());
      const until = performance.now() + 300;
      while (performance.now() < until);
    }
  }
}).observe(document.querySelector('.stage .page'), { childList: true });
return true;
"""

# The page rectangle's centre of each named sidebar row.
ROW_CENTRES = r"""
return arguments[0].map((name) => {
  const b = [...document.querySelectorAll('nav[aria-label="Módulos"] button')].find((e) => e.textContent.trim() === name);
  const r = b.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
});
"""


def session_sidebar_clicks_under_load():
    """Quick clicks on the sidebar while each page takes long to draw: the page does not replay
    them one by one, and the last one clicked is the module shown."""
    driver = Driver(uuid.uuid4().hex)
    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        wait_until(lambda: driver.run("return !!document.querySelector('.stage .page .view')"), 60)
        rows = ["Limpieza", "Protección", "Velocidad", "Aplicaciones", "Desorden", "Mapa de espacio", "Nube", "Actividad"]
        rect = driver.request("GET", driver.s("/window/rect")).get("value", {})
        centres = driver.run(ROW_CENTRES, rows) or []
        check("the window and its sidebar rows are found", len(centres) == len(rows) and "x" in rect, (rect, centres))
        driver.run(SLOW_PAGES)
        points = [(rect["x"] + cx, rect["y"] + cy) for _ in range(3) for cx, cy in centres]
        check("24 clicks reach the window, 30 ms apart", click_points(points))
        current = lambda: driver.run("return document.querySelector('[aria-current=page]')?.textContent.trim()")
        mounted = lambda: driver.run("return window.__mounted") or []
        clicks = lambda: driver.run("return window.__clicks")

        # Settled, however slowly a loaded machine passes the clicks on and draws: every click has
        # reached the page, and the last one's module is the current one and the page drawn last (a
        # later request replaces a waiting one, so nothing is drawn after that).
        wait_until(lambda: clicks() == len(points) and current() == "Actividad" and mounted()[-1:] == ["Actividad"], 180)
        shown = mounted()
        print(f"note: {clicks()} clicks reached the page", flush=True)
        print(f"note: {len(shown)} pages drawn for 24 clicks: {shown}", flush=True)
        check("the last module clicked is the one shown, drawn last", current() == "Actividad" and shown[-1:] == ["Actividad"],
              (current(), shown))
        check("the clicks that later ones overtook were dropped, not drawn one by one", len(shown) <= 8,
              f"{len(shown)} pages drawn for 24 clicks: {shown}")
    finally:
        driver.quit()

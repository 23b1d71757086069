"""The tray icon's life: "Salir" from its menu, also while a clean runs, an icon that cannot be
built, a desktop with no tray host, and a host that appears after start-up and goes away again.
"""
import json
import os
import uuid

from support import (Driver, Tray, check, let_planted_files_age, main_windows, norvel_pids, open_window,
                     start_and_find_tray, viewable, wait_until)

# Starts a clean of the user caches through the page's bridge without waiting for its reply.
START_CLEAN = r"""
window.__NORVEL__.post(JSON.stringify({ id: 880001, kind: 'invoke', cmd: 'clean',
  args: { ruleIds: ['system.user_caches'], exclude: [], onEvent: '__CHANNEL__:990001',
          analysis: { started: Date.now(), items: [{ path: arguments[0], is_dir: true }], cut: [] } } }));
return true;
"""


def session_quit_from_tray():
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        pids, tray = start_and_find_tray(driver, tag, '{"onboarding_done": true}')
        offered = tray is not None and tray.exists() and wait_until(
            lambda: "Salir" in [label for _, label in tray.menu()], 60)
        check("\"Salir\" is offered", offered, (tray and tray.exists(), tray and tray.menu()))
        if offered:
            # The program may end before it answers the click: the effect below is what counts.
            tray.click("Salir")
        check("and ends the program", wait_until(lambda: not norvel_pids(tag), 60), norvel_pids(tag))
    finally:
        driver.quit()


def _let_go(fifo):
    """Lets a held removal go on: opens the named pipe for writing when a reader waits on it."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError:  # nobody holds a removal
        return False


def session_quit_during_clean():
    """"Salir" while a clean removes a folder: the window and the icon go at once, the clean stops
    before its next entry, and the program ends only once the clean has recorded what went."""
    folder = os.path.join(os.environ["XDG_CACHE_HOME"], "visor-fotos")
    os.makedirs(folder, exist_ok=True)
    for i in range(40):
        with open(os.path.join(folder, f"foto-{i:03}.jpg"), "wb") as f:
            f.write(b"x" * 4096)
    let_planted_files_age()
    history = os.path.join(os.environ["XDG_DATA_HOME"], "app.norvel.desktop", "history.json")
    if os.path.exists(history):
        os.remove(history)
    runtime = os.environ["XDG_RUNTIME_DIR"]
    mark, fifo = os.path.join(runtime, "hold-mark"), os.path.join(runtime, "hold-pipe")
    for path in (mark, fifo):
        if os.path.exists(path):
            os.remove(path)
    os.mkfifo(fifo, 0o600)
    tag = uuid.uuid4().hex
    driver = Driver(tag, {"LD_PRELOAD": os.environ["NORVEL_HOLD_LIB"], "NORVEL_HOLD_FOLDER": "visor-fotos",
                          "NORVEL_HOLD_MARK": mark, "NORVEL_HOLD_PIPE": fifo})
    try:
        pids, tray = start_and_find_tray(driver, tag, '{"onboarding_done": true}')
        started = tray is not None and tray.exists() and driver.run(START_CLEAN, folder) is True
        held = started and wait_until(lambda: os.path.exists(mark), 60)
        check("a clean is under way, held inside its folder", held, (started, pids))
        if not held:
            return
        tray.click("Salir")
        withdrawn = wait_until(lambda: not Tray(pids[0]).exists() and not any(viewable(w) for w in main_windows()), 20)
        check("\"Salir\" takes the tray icon and the window away at once", withdrawn)
        check("and the program waits for the clean", norvel_pids(tag) == pids, norvel_pids(tag))
        _let_go(fifo)
        check("which then ends it", wait_until(lambda: not norvel_pids(tag), 60), norvel_pids(tag))
        records = []
        if os.path.exists(history):
            with open(history) as f:
                records = json.load(f)
        check("the stopped clean is in the activity history",
              len(records) == 1 and records[0]["ids"] == ["system.user_caches"] and records[0]["freed_bytes"] > 0,
              records)
        left = len(os.listdir(folder)) if os.path.isdir(folder) else 0
        check("and it stopped at its next entry", left == 39, left)
    finally:
        _let_go(fifo)
        driver.quit()
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)


def session_tray_unavailable():
    """The tray icon cannot be built: start-up says so on standard error and goes on without it."""
    runtime = os.path.join(os.environ["XDG_RUNTIME_DIR"], "broken")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(runtime, "app.norvel.desktop"), "w") as f:
        f.write("a file where the icon's folder goes")
    log = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tray-unavailable.log")
    tag = uuid.uuid4().hex
    driver = Driver(tag, {"XDG_RUNTIME_DIR": runtime}, log)
    try:
        open_window(driver, None)
        with open(log, "rb") as f:
            output = f.read().decode(errors="replace")
        check("start-up reports the missing tray icon", "tray unavailable: " in output, output[-400:])
        reply = driver.invoke("get_settings")
        check("and goes on", reply[:2] == [True, {"onboarding_done": False, "tray": True}], reply)
        driver.window("close")
        check("closing then ends the program", wait_until(lambda: not norvel_pids(tag), 60), norvel_pids(tag))
    finally:
        driver.quit()


def session_without_tray_host(host):
    """A desktop with no tray host: the icon is made but nobody shows it, so closing the main window
    ends the program instead of leaving it hidden with no way back."""
    host.stop()
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        open_window(driver, '{"onboarding_done": true}')
        pids = norvel_pids(tag)
        check("without a tray host the program runs", len(pids) == 1, pids)
        check("and still makes its tray icon", bool(pids) and wait_until(lambda: Tray(pids[0]).exists(), 60))
        driver.window("close")
        check("without a tray host closing the main window ends the program",
              wait_until(lambda: not norvel_pids(tag), 60), norvel_pids(tag))
    finally:
        driver.quit()


def session_tray_host_comes_and_goes(host):
    """Each close asks whether a host shows the icon now: one that appears after start-up makes
    closing hide the window; once it goes away, closing ends the program."""
    host.stop()
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    try:
        pids, tray = start_and_find_tray(driver, tag, '{"onboarding_done": true}')
        check("the tray icon waits on the bus for a host", tray is not None and tray.exists())
        host.start()
        item = (tray.name + tray.path) if tray and tray.exists() else None
        registered = wait_until(lambda: item in host.items(), 60)
        check("a tray host that appears later is asked to show the icon", registered, host.items())
        # The program learns of the registration from the host's answer, which the bus hands it
        # before this later call of ours: once the program has answered, it knows.
        check("the program answers for its menu", tray is not None and bool(tray.menu()))
        state = lambda op: driver.window(op)[1]
        driver.window("close")
        check("once the host shows the icon, closing hides the main window",
              wait_until(lambda: state("is_visible") is False, 60))
        check("and the program keeps running", norvel_pids(tag) == pids, norvel_pids(tag))
        host.stop()
        # The program sees the host's name leave the bus before this later call of ours.
        check("the program still answers for its menu", bool(tray.menu()))
        driver.invoke("open_main", {"scan": False})
        check("the window comes back", wait_until(lambda: state("is_visible") is True, 60))
        driver.window("close")
        check("after the host went away, closing ends the program",
              wait_until(lambda: not norvel_pids(tag), 60), norvel_pids(tag))
    finally:
        driver.quit()

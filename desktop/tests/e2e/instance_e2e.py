"""One Norvel per session: a second start hands its request to the running Norvel and ends, which
brings its main window forward or, with "--status", shows its status window. A start that cannot
reach the session bus runs alone.
"""
import os
import subprocess
import uuid

from support import (NORVEL, active_window, check, iconify, main_windows, norvel_pids, status_window, viewable,
                     wait_until, write_settings)


def _start(env, *args):
    return subprocess.Popen([NORVEL, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _ended(process, seconds):
    try:
        process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def _stop(process):
    if process.poll() is None:
        process.terminate()
        if not _ended(process, 10):
            process.kill()
            process.wait()


def session_second_start():
    write_settings('{"onboarding_done": true}')
    tag = uuid.uuid4().hex
    env = dict(os.environ, NORVEL_E2E_TAG=tag)
    started = []
    try:
        first = _start(env)
        started.append(first)
        shown = wait_until(lambda: len([w for w in main_windows() if viewable(w)]) == 1, 60)
        check("the first start shows its main window", shown, main_windows())
        if not shown:
            return
        window = [w for w in main_windows() if viewable(w)][0]
        iconify(window)
        check("minimised, the window is not shown", wait_until(lambda: not viewable(window), 20))

        second = _start(env)
        started.append(second)
        check("a second start ends by itself", _ended(second, 20) and second.returncode == 0, second.poll())
        check("the first Norvel's window comes back", wait_until(lambda: viewable(window), 20))
        check("and to the front", wait_until(lambda: active_window() == window, 20), (active_window(), window))
        check("exactly one main window is mapped", [w for w in main_windows() if viewable(w)] == [window],
              [(w, viewable(w)) for w in main_windows()])
        check("and one Norvel runs", norvel_pids(tag) == [first.pid], norvel_pids(tag))

        third = _start(env, "--status")
        started.append(third)
        check("a start with --status ends by itself", _ended(third, 20) and third.returncode == 0, third.poll())
        check("and the running Norvel shows its status window",
              wait_until(lambda: (status_window() or (False,))[0], 20), status_window())

        # Without the session bus there is nobody to hand over to: that start runs as before.
        lone = _start(dict(env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(env["XDG_RUNTIME_DIR"], "no-bus")))
        started.append(lone)
        check("a start that cannot reach the session bus runs alone",
              wait_until(lambda: len([w for w in main_windows() if viewable(w)]) == 2, 60) and lone.poll() is None,
              (lone.poll(), [(w, viewable(w)) for w in main_windows()]))
    finally:
        for process in reversed(started):
            _stop(process)
        wait_until(lambda: not norvel_pids(tag), 10)

"""Modo juego: the games report, and automatic game mode over a stand-in game.
"""
import os
import shutil
import subprocess
import uuid

from support import CONFIG, Driver, check, norvel_pids, open_window, stand_in_program, wait_until


def session_game_mode():
    """The Modo juego tab over this machine's processes: the games report, and with automatic game mode
    on a stand-in game (a copy of sleep under Counter-Strike 2's Linux executable name) gets a session
    whose steps show their outcomes, which ends when the game ends."""
    folder = os.path.join(CONFIG, "app.norvel.desktop")
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "game-mode.json")
    with open(settings, "w") as f:
        f.write('{"auto": true, "power": true, "priority": true}')
    game_exe = stand_in_program(os.path.join(os.environ["XDG_RUNTIME_DIR"], "e2e-games"), "cs2")
    tag = uuid.uuid4().hex
    driver = Driver(tag)
    game = None
    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        check("no program of an earlier session runs beside this one (its watcher would share the session file)",
              norvel_pids(None) == norvel_pids(tag), (norvel_pids(None), norvel_pids(tag)))
        reply = driver.invoke("games_report", {})
        payload = reply[1] if reply[0] and isinstance(reply[1], dict) else {}
        check("games_report answers with the report and the shell's settings",
              sorted(payload.keys()) == sorted(["report", "steps", "auto", "power", "priority", "laptop", "network"])
              and sorted(payload["report"].keys()) == sorted(["running", "libraries", "network_priority", "session"])
              and payload["auto"] is True and payload["network"] == [], reply[:2])
        check("the sidebar opens Automatización", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Automatización"), 60))
        check("its intro opens the Modo juego tab", wait_until(lambda: driver.click_label("button", "Abrir Modo juego"), 60))
        check("the tab shows the games report with its options",
              wait_until(lambda: "Ningún juego en marcha" in driver.main_text() and "Activar al abrir un juego" in driver.main_text()
                         and "Registrar en GameMode de Feral" in driver.main_text(), 60), driver.main_text()[:400])
        game = subprocess.Popen([game_exe, "300"])
        check("the watcher starts a session for the game",
              wait_until(lambda: "Jugando a Counter-Strike 2" in driver.main_text()
                         or "El modo juego no pudo cambiar nada en este equipo." in driver.main_text(), 60), driver.main_text()[:400])
        # The report can catch a new session before the watcher has kept its steps: ask until they are kept.
        report = {}

        def steps_kept():
            reply = driver.invoke("games_report", {})
            report["reply"] = reply
            return bool(reply[0] and (reply[1] or {}).get("steps"))

        wait_until(steps_kept, 60)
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
        wait_until(lambda: len(step_lines()) == 2, 60)  # the tab asks again every 5 s
        lines = step_lines()
        check("the tab shows one line per step", len(lines) == 2 and lines[0].startswith("Perfil de energía Rendimiento")
              and lines[1].startswith("GameMode de Feral"), lines)
        if any(s["status"] == "done" for s in steps):
            check("a session that changed something is game mode playing", "Jugando a Counter-Strike 2" in driver.main_text(), driver.main_text()[:400])
        else:
            # Neither backend here: the session is kept, but the tab says it changed nothing and what would help.
            missing = [name for name, step in (("GameMode", steps[1]), ("el servicio de perfiles de energía (power-profiles-daemon)", steps[0]))
                       if step["status"] == "unsupported"]
            remedy = f"Instala {' o '.join(missing)} y vuelve a activarlo."
            check("a session that changed nothing says so plainly, and what would let it",
                  wait_until(lambda: "Counter-Strike 2 está en marcha" in driver.main_text()
                             and "El modo juego no pudo cambiar nada en este equipo." in driver.main_text()
                             and "Jugando a" not in driver.main_text() and (not missing or remedy in driver.main_text())
                             and "powerprofilesctl" not in driver.main_text(), 60), driver.main_text()[:600])
        game.terminate()
        game.wait(10)
        check("the session ends when the game ends",
              wait_until(lambda: "Ningún juego en marcha" in driver.main_text(), 60), driver.main_text()[:400])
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

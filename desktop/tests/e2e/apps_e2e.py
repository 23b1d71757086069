"""Aplicaciones: the desktop applications of the run's data folder and this machine's system entries,
a running AppImage closed from the page, and two applications uninstalled into the run's Trash.
"""
import os
import subprocess
import time
import uuid

from support import CONFIG, Driver, Screen, ScreenArea, check, open_window, stand_in_program, wait_until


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
    sleeper = stand_in_program(apps_folder, "Reloj.AppImage")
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
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        rows = lambda: driver.run(APP_ROWS) or []
        check("the sidebar opens Aplicaciones", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Aplicaciones"), 60))
        check("Analizar lists the applications", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
        listed = wait_until(lambda: any(r[0] == "Notas E2E" for r in rows()), 90)
        check("the page lists the applications of the data folder", listed, driver.main_text()[:300])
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

        # An AppImage installed while the page is open: with nothing ticked the orb lists the
        # applications again, and the new one is there.
        fresh_image = os.path.join(apps_folder, "Nueva.AppImage")
        with open(fresh_image, "wb") as f:
            f.write(b"\0" * 100)
        os.chmod(fresh_image, 0o755)
        with open(os.path.join(applications, "e2e-nueva.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Nueva E2E\nExec={fresh_image}\n")
        entries["e2e-nueva.desktop"] = ""
        check("with nothing ticked the orb offers Volver a analizar",
              wait_until(lambda: driver.click_label(".dock button", "Volver a analizar"), 60), driver.main_text()[:200])
        check("and the new listing holds the AppImage installed meanwhile",
              wait_until(lambda: any(r[0] == "Nueva E2E" for r in rows()), 90), [r[0] for r in rows()])
        shown = {r[0]: r for r in rows()}

        # This machine's system entries: each one a package of the system with dpkg's package,
        # version and removal command, never tickable; its leftovers were not looked for, and
        # the page says so instead of "0 B".
        reply = driver.invoke("apps", {"onEvent": "CHANNEL"})
        listed_apps = reply[1].get("apps", []) if reply[0] and isinstance(reply[1], dict) else []
        check("apps says which listings searched for leftovers: the user's entries, never a system one",
              bool(listed_apps) and all(a.get("leftovers_searched") is (not a.get("is_system")) for a in listed_apps),
              [(a.get("name"), a.get("is_system"), a.get("leftovers_searched")) for a in listed_apps][:8])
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
                wait_until(lambda: (driver.run(APP_DETAIL) or [None])[0] == name, 60)
                detail = driver.run(APP_DETAIL) or [None, "", "", None]
                line = " · ".join(x for x in ([f"Versión {version}" if version else None, package]) if x)
                check(f"its detail names the dpkg version and package of {name}", detail[1] == line, (detail[1], line))
                restos = driver.run("const f = [...document.querySelectorAll('section[aria-label=\"Detalle\"] .figures div')].find((d) => d.innerText.includes('Restos')); return f ? f.innerText.replace(/\\s+/g, ' ').trim() : null;")
                check(f"its leftovers read as not measured, not as 0 B ({name})", restos == "Restos Sin medir", restos)
                check(f"and says to remove it with the package manager: sudo apt remove {package}",
                      "Esta app es un paquete del sistema: se quita con el gestor de paquetes, que pide tu contraseña." in detail[2]
                      and detail[3] == (f"sudo apt remove {package}" if package else None), detail[2:])
                if package:
                    reply = driver.invoke("uninstall_app", {"app": path, "leftovers": []})
                    check(f"uninstall_app of {name} only names the package manager's command",
                          reply[:2] == [True, {"app": path, "status": "use_package_manager", "reason": None,
                                               "command": f"sudo apt remove {package}", "removed": [], "failures": [],
                                               "freed_bytes": 0, "moved_bytes": 0}] and os.path.exists(path),
                          reply[:2])

        # A running AppImage: "Cerrar" closes its process and the new listing lets it be ticked.
        driver.run(FOCUS_APP, "Reloj E2E")
        check("its detail offers to close it",
              wait_until(lambda: driver.click_label('section[aria-label="Detalle"] button', "Cerrar Reloj E2E"), 60))
        ended = wait_until(lambda: running.poll() is not None, 60)
        check("Cerrar asks the running AppImage to close", ended, running.poll())
        check("and the new listing shows it closed, still focused",
              wait_until(lambda: (dict((r[0], r) for r in rows()).get("Reloj E2E", [None])[1:3] == ["Instalada para tu usuario", True]
                                  and (driver.run(APP_DETAIL) or [None])[0] == "Reloj E2E"), 60), rows())

        # Uninstalling the AppImage and a plain entry: the leftover found by its id is chosen
        # already, the one found by its name is ticked by hand; the confirmation speaks of the Trash.
        driver.run(FOCUS_APP, "Notas E2E")
        wait_until(lambda: (driver.run(APP_DETAIL) or [None])[0] == "Notas E2E", 60)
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
              wait_until(lambda: heading() == "3,5 KB para desinstalar", 60), heading())
        check("the orb opens the confirmation", wait_until(lambda: driver.click_label(".dock button", "Desinstalar"), 60))
        dialog = lambda: driver.run("const d = document.querySelector('[aria-labelledby=\"action-dialog-title\"]'); return d ? d.innerText : ''") or ""
        check("the confirmation counts the apps and names their leftovers once, going to the Trash",
              wait_until(lambda: "¿Desinstalar 2 apps?" in dialog()
                         and "Las apps y sus 540 B de restos irán a la papelera, por si los necesitas." in dialog()
                         and "También se moverán" not in dialog(), 60), dialog())
        driver.click_label('[aria-labelledby="action-dialog-title"] button', "Desinstalar")
        check("the done screen reports both removed",
              wait_until(lambda: "Las apps y sus restos están en la papelera." in driver.main_text(), 60), driver.main_text()[:300])
        outcomes = driver.run("return [...document.querySelectorAll('.outcomes li')].map((li) => [li.querySelector('.name').textContent.trim(), li.querySelector('.t-meta').textContent.trim()])")
        check("in the list's order, largest first",
              outcomes == [["Notas E2E", "Desinstalada"], ["Diario E2E", "Desinstalada"]], outcomes)
        trash = os.path.join(data, "Trash", "files")
        in_trash = sorted(os.listdir(trash)) if os.path.isdir(trash) else []
        check("the AppImage, both entries and both leftovers are in the Trash",
              all(n in in_trash for n in ("Notas.AppImage", "e2e-notas.desktop", "e2e-notas", "notas e2e", "e2e-diario.desktop"))
              and not any(os.path.exists(p) for p in (image, notes_entry, config_leftover, cache_leftover)), in_trash)
        driver.click_label(".dock button", "Hecho")
        wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60)
        check("a new listing no longer holds them",
              wait_until(lambda: any(r[0] == "Reloj E2E" for r in rows()), 90)
              and all(r[0] not in ("Notas E2E", "Diario E2E") for r in rows()),
              [r[0] for r in rows()])
    finally:
        driver.quit()
        if running.poll() is None:
            running.kill()
        running.wait()
        fresh = os.path.join(os.environ["HOME"], "Apps", "Nueva.AppImage")
        if os.path.exists(fresh):
            os.remove(fresh)
        for name in list(entries):
            path = os.path.join(applications, name)
            if os.path.exists(path):
                os.remove(path)


# The page rectangle of the Aplicaciones list and of the open dialog, [left, top, right, bottom]
# each (the dialog's None while none is open), and the list's scroll position.
LIST_AND_DIALOG = r"""
const box = (e) => { if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round); };
const list = document.querySelector('.apps .list');
return [box(list), box(document.querySelector('dialog[open]')), list ? list.scrollTop : null];
"""


def list_and_dialog(driver):
    """The list's box, the open dialog's box and the list's scroll place, or None while the page
    does not answer with them (a script the server gave up on, on a loaded machine, answers an
    error object instead)."""
    reply = driver.run(LIST_AND_DIALOG)
    return reply if isinstance(reply, list) and len(reply) == 3 else None


def edge_stays_still(driver, screen, seconds=1.5):
    """Reads the screen where the list's right edge (its overlay scrollbar) runs under the open
    dialog, as fast as the server answers, for `seconds`. Returns (whether that edge never changed
    once the rest of the dialog stood still, why not)."""
    rect = driver.request("GET", driver.s("/window/rect")).get("value", {})
    listed, dialog, _ = list_and_dialog(driver) or [None, None, None]
    if not listed or not dialog:
        return False, f"list {listed}, dialog {dialog}"
    top, bottom = max(listed[1], dialog[1]) + 4, min(listed[3], dialog[3]) - 4
    left, right = listed[2] - 60, listed[2]
    if bottom - top < 20 or not dialog[0] < left < right < dialog[2]:
        return False, f"the list's edge does not run under the dialog: list {listed}, dialog {dialog}"
    area = ScreenArea(screen, rect["x"] + left, rect["y"] + top, right - left, bottom - top)
    frames, deadline = [], time.time() + seconds
    while time.time() < deadline:
        frame = area.green()
        if frame:
            frames.append(frame)
    if len(frames) < 5:
        return False, f"only {len(frames)} frames read"
    width, last = right - left, frames[-1]
    # The 12 columns at the edge, and the 40 beside them that show the dialog alone.
    edge = lambda frame: b"".join(frame[row * width + width - 12:(row + 1) * width] for row in range(bottom - top))
    beside = lambda frame: b"".join(frame[row * width:row * width + 40] for row in range(bottom - top))
    settled = [frame for frame in frames if beside(frame) == beside(last)]
    changed = [max(abs(a - b) for a, b in zip(edge(frame), edge(last))) for frame in settled]
    return (len(settled) >= 3 and max(changed) == 0,
            f"{len(frames)} frames, {len(settled)} with the dialog still; largest change at the edge {max(changed or [0])}")


def session_dialog_over_a_long_list():
    """A confirmation opened over a list long enough to scroll, at 1180 x 760 and 980 x 640 and
    through a resize while it is open: nothing of the list behind shows through the dialog (in
    WebKitGTK its overlay scrollbar would be drawn across it for a second), and the list keeps
    its place when the dialog closes."""
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    programs = os.path.join(os.environ["HOME"], "Programas")
    os.makedirs(applications, exist_ok=True)
    os.makedirs(programs, exist_ok=True)
    names = [f"Larga {i:02d}" for i in range(40)]
    for i, name in enumerate(names):
        program = os.path.join(programs, f"larga-{i:02d}")
        with open(program, "w") as f:
            f.write("#!/bin/sh\n" + "#" * 4000 + "\n")
        os.chmod(program, 0o755)
        with open(os.path.join(applications, f"larga-{i:02d}.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={program}\n")
    driver = Driver("dialog-over-list")
    # A second run of this session on the machine at the same time (from another checkout, say) has
    # a program of the same name under the same tag, with folders of its own. This session's end
    # leaves it running: a session ends only what its driver left of its own run.
    other_run = os.path.join(os.environ["XDG_RUNTIME_DIR"], "other-run")
    other = subprocess.Popen([stand_in_program(other_run, "norvel"), "600"],
                             env=dict(os.environ, NORVEL_E2E_TAG=driver.tag, XDG_CONFIG_HOME=other_run))
    screen = Screen()
    size = lambda: driver.request("GET", driver.s("/window/rect")).get("value", {})
    resize = lambda width, height: (driver.request("POST", driver.s("/window/rect"), {"width": width, "height": height}),
                                    wait_until(lambda: (size().get("width"), size().get("height")) == (width, height), 60))
    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        wait_until(lambda: driver.click_label("nav button, button", "Aplicaciones"), 60)
        wait_until(lambda: driver.click_label("button", "Analizar"), 60)
        listed = wait_until(lambda: (driver.run("return document.querySelectorAll('.apps .list .row').length") or 0) >= 40, 60)
        check("the long list of applications is shown", listed)
        driver.run("const r = [...document.querySelectorAll('.apps .list .row')].find((r) => r.textContent.includes(arguments[0])); r.querySelector('input').click();", names[3])
        for width, height in ((1180, 760), (980, 640)):
            resize(width, height)
            driver.run("const l = document.querySelector('.apps .list'); l.scrollTop = (l.scrollHeight - l.clientHeight) / 2;")
            time.sleep(2.5)  # the scrollbar the scroll showed fades out
            place = (list_and_dialog(driver) or [None, None, None])[2]
            check(f"at {width} x {height} the orb opens the confirmation over the scrolled list",
                  wait_until(lambda: driver.click_label(".dock button", "Desinstalar"), 60)
                  and wait_until(lambda: (list_and_dialog(driver) or [None, None])[1] is not None, 60))
            still, why = edge_stays_still(driver, screen)
            check(f"at {width} x {height} nothing of the list behind shows through the dialog as it opens", still, why)
            if width == 1180:
                resize(1100, 720)
                still, why = edge_stays_still(driver, screen)
                check("nor after a resize while it is open", still, why)
            driver.click_label('[aria-labelledby="action-dialog-title"] button', "Cancelar")
            check(f"at {width} x {height} the list keeps its place and scrolls again once the dialog closes",
                  wait_until(lambda: (list_and_dialog(driver) or [None, 1])[1] is None, 60)
                  and (list_and_dialog(driver) or [None, None, None])[2] == place
                  and driver.run("return getComputedStyle(document.querySelector('.apps .list')).overflowY") == "auto",
                  list_and_dialog(driver))
    finally:
        driver.quit()
        check("the session's end leaves another run's program of the same tag running", other.poll() is None,
              f"it ended with {other.returncode}")
        other.kill()
        other.wait()
        for i in range(len(names)):  # the sessions after this one see the folders as they were
            os.remove(os.path.join(applications, f"larga-{i:02d}.desktop"))
            os.remove(os.path.join(programs, f"larga-{i:02d}"))

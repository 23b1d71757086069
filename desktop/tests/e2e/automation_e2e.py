"""Automatización over this machine's real GNOME tweaks: one applied and undone.
"""
import subprocess
import uuid

from support import Driver, check, open_window, wait_until


def gsettings_get(schema, key):
    out = subprocess.run(["gsettings", "get", schema, key], capture_output=True, text=True, timeout=20)
    return out.stdout.strip() if out.returncode == 0 else None


def session_automation():
    # The Automatización page on this machine: its real GNOME tweaks, one applied and undone. The
    # run's own session bus and XDG folders hold the settings, never the user's.
    driver = Driver(uuid.uuid4().hex)
    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        check("the sidebar opens Automatización", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Automatización"), 60))
        check("Analizar reads the tweaks", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
        check("the page lists this machine's tweaks",
              wait_until(lambda: driver.run("return [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent.trim() === 'Ajustes (8)')"), 60),
              driver.main_text()[:300])
        driver.click_label("[role=tab]", "Ajustes (8)")
        wait_until(lambda: driver.run("return document.querySelectorAll('.row.surface').length") == 8, 60)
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
        driver.click_label(".dock button", "Aplicar")
        check("Aplicar applies it", wait_until(lambda: "1 ajuste aplicado" in driver.main_text(), 60), driver.main_text()[:300])
        check("and the GNOME setting changes", gsettings_get(schema, key) == "false", gsettings_get(schema, key))
        reply = driver.invoke("tweak_journal")
        entries = (reply[1] or {}).get("entries", []) if reply[0] else []
        check("the change journal holds the entry",
              [e.get("tweak_id") for e in entries] == ["linux.privacy.recent_files_off"], reply[:2])
        driver.click_label(".dock button", "Hecho")
        check("the tweak shows as undoable",
              wait_until(lambda: driver.run("return [...document.querySelectorAll('.row.surface')].some((r) => r.querySelector('.title .t-label').textContent.trim() === arguments[0] && [...r.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Deshacer'))", title), 60))
        driver.run("const r = [...document.querySelectorAll('.row.surface')].find((r) => r.querySelector('.title .t-label').textContent.trim() === arguments[0]); [...r.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Deshacer').click()", title)
        check("Deshacer undoes it", wait_until(lambda: "Ajuste deshecho: el valor de antes está de vuelta." in driver.main_text(), 60), driver.main_text()[-300:])
        check("and the setting is back", gsettings_get(schema, key) == before, gsettings_get(schema, key))
        reply = driver.invoke("tweak_journal")
        check("the journal is empty again", reply[:2] == [True, {"version": 1, "entries": []}], reply[:2])
    finally:
        driver.quit()

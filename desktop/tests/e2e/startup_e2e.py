"""The startup entries of this machine: the startup list and the preinstalled-app list as the pages
receive them, the Aligerar tab switching the test's own entry off and on, and the Velocidad analysis
listing it.
"""
import os
import uuid

from support import CONFIG, Driver, check, open_window, wait_until


def session_startup_items():
    """The startup list of this machine and the preinstalled-app list, as the Velocidad page and the
    Aligerar tab receive them."""
    autostart = os.path.join(CONFIG, "autostart")
    os.makedirs(autostart, exist_ok=True)
    entry = os.path.join(autostart, "norvel-e2e-probe.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Sonda e2e\nExec=/bin/true --probe\n")
    driver = Driver(uuid.uuid4().hex)
    try:
        open_window(driver, None)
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
    read = lambda: open(entry).read()
    label = "Sonda e2e se abre al iniciar"
    journal = lambda: driver.invoke("tweak_journal")[:2]
    check("the sidebar opens Automatización for Aligerar",
          wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Automatización"), 60))
    # Before its first analysis the page shows its intro: Analizar reads the tweaks, then the tabs show.
    check("the Aligerar tab opens",
          wait_until(lambda: driver.click_label("[role=tab]", "Aligerar") or (driver.click_label(".dock button", "Analizar") and False), 60))
    check("Aligerar says how preinstalled apps go on Linux",
          wait_until(lambda: "son paquetes de tu distribución" in driver.main_text(), 60), driver.main_text()[:300])
    check("Aligerar lists the entry switched on",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["true", False], 60), driver.main_text()[:400])
    driver.run("document.querySelector('button[role=switch][aria-label=\"' + arguments[0] + '\"]').click()", label)
    check("its switch turns it off",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["false", False], 60), driver.run(STARTUP_SWITCH, label))
    check("with the note that it stays installed", "No se abrirá la próxima vez; sigue instalado" in driver.main_text(), driver.main_text()[-400:])
    check("the entry's file is hidden", read().endswith("Hidden=true\n"), read())
    reply = journal()
    entries = (reply[1] or {}).get("entries", []) if reply[0] else []
    check("the change journal holds the switch with its state before",
          [(e.get("tweak_id"), [(c["previous"], c["applied"]) for c in e.get("changes", [])]) for e in entries]
          == [("startup:" + entry, [({"state": "present", "value": {"enabled": True}},
                                      {"state": "present", "value": {"enabled": False}})])], reply)

    check("the sidebar opens Velocidad", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Velocidad"), 60))
    check("Analizar reads the tasks and the startup list", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
    rows = lambda: driver.run(SPEED_ROWS) or []
    mine = lambda: [r for r in rows() if r[:1] == ["Sonda e2e"]]
    check("Velocidad lists this machine's entries, the test's one switched off",
          wait_until(lambda: mine() and mine()[0][1] == "Desactivado · Inicio automático · /bin/true --probe", 60),
          [rows()[:4], driver.main_text()[:300]])
    check("Velocidad names them all", wait_until(lambda: "Se abre al iniciar sesión" in driver.main_text(), 60), driver.main_text()[:300])

    check("back to Aligerar", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Automatización"), 60)
          and wait_until(lambda: driver.click_label("[role=tab]", "Aligerar"), 60))
    check("Aligerar shows it off", wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["false", False], 60),
          driver.run(STARTUP_SWITCH, label))
    driver.run("document.querySelector('button[role=switch][aria-label=\"' + arguments[0] + '\"]').click()", label)
    check("its switch turns it on again",
          wait_until(lambda: driver.run(STARTUP_SWITCH, label) == ["true", False], 60), driver.run(STARTUP_SWITCH, label))
    check("with the note that it opens again", "Se abrirá al iniciar sesión otra vez" in driver.main_text(), driver.main_text()[-400:])
    check("the entry's file is shown", read().endswith("Hidden=false\n") and "Hidden=true" not in read(), read())
    check("and the journal no longer holds the switch", journal() == [True, {"version": 1, "entries": []}], journal())

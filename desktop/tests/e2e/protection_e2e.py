"""Protección with this run's startup entries, Nube where cloud files are not supported, and the
maintenance tasks on the Velocidad and Herramientas pages.
"""
import os
import uuid

from support import CONFIG, Driver, check, open_window, wait_until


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
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        cards = lambda: driver.run(PROTECTION_CARDS) or []

        # What the page is given: the six defences in their order, the startup entries' risks and
        # no permission list.
        reply = driver.invoke("protection_check")
        report = reply[1] if reply[0] and isinstance(reply[1], dict) else {}
        check("protection_check answers the report's four keys",
              sorted(report.keys()) == sorted(["security", "risky", "startup_checked", "permissions"]), reply[:2])
        check("and no Windows defence: this system has none to list or count", report.get("security") == [],
              report.get("security"))
        risky = {r["item"]["name"]: r["risks"] for r in report.get("risky", [])}
        check("a missing program and one in a hidden folder are the risks of this run's entries",
              risky.get("Fantasma E2E") == ["missing_program"] and risky.get("Oculto E2E") == ["hidden_location"]
              and "Sano E2E" not in risky, risky)
        listed = driver.invoke("startup", {})
        items = listed[1].get("items", []) if listed[0] and isinstance(listed[1], dict) else None
        check("every startup entry is examined", items is not None and report.get("startup_checked") == len(items),
              (report.get("startup_checked"), listed[:2]))
        check("and there is no permission list here", "permissions" in report and report["permissions"] is None, report.get("permissions"))

        check("the sidebar opens Protección", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Protección"), 60))
        check("Analizar runs the check", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
        warnings = len(report.get("risky", []))
        title = "1 cosa que revisar" if warnings == 1 else f"{warnings} cosas que revisar"
        check("the head counts the risky entries", wait_until(lambda: title in driver.main_text(), 60), driver.main_text()[:300])
        examined = report.get("startup_checked")
        basis = f"Puntuación sobre {examined} {'programa' if examined == 1 else 'programas'} de inicio."
        check("under a line that says the score counts the startup entries alone",
              wait_until(lambda: driver.run("return document.querySelector('.basis')?.textContent.trim()") == basis, 60),
              (basis, driver.main_text()[:300]))
        check("with the score of those entries alone",
              driver.run("return document.querySelector('.ring[role=img]').getAttribute('aria-label')")
              == ("100 %" if warnings == 0 else "0 %"))
        shown = cards()
        check("and no card of Windows defences", all("Defensas" not in c[0] for c in shown)
              and "Es una defensa de Windows" not in driver.main_text() and "Firewall de Windows" not in driver.main_text(), [c[0] for c in shown])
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
        check("Quitar removes a risky entry", wait_until(lambda: "Fantasma E2E ya no se abrirá al iniciar." in driver.main_text(), 60), driver.main_text()[-300:])
        # No defence was read here: with nothing left to review the title claims no protection.
        title = "1 cosa que revisar" if warnings - 1 == 1 else ("Nada que revisar" if warnings == 1 else f"{warnings - 1} cosas que revisar")
        check("the head count drops by one", title in driver.main_text() and not os.path.exists(os.path.join(autostart, "e2e-fantasma.desktop")),
              driver.main_text()[:200])

        # Nube: not supported here.
        reply = driver.invoke("cloud_scan", {"onEvent": "CHANNEL"})
        check("cloud_scan says cloud files are not supported here",
              reply[:2] == [True, {"supported": False, "summaries": [], "files": [], "cancelled": False}], reply[:2])
        reply = driver.invoke("cloud_free", {"paths": [os.path.join(home, "archivo")]})
        check("cloud_free refuses with why",
              reply[:2] == [False, "Liberar copias locales de archivos en la nube solo es posible en Windows."], reply[:2])
        check("the sidebar opens Nube", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Nube"), 60))
        check("Analizar looks for clouds", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
        check("the page says there are no cloud copies to free on Linux",
              wait_until(lambda: "En Linux no hay copias de la nube que liberar" in driver.main_text()
                         and "Para ganar espacio, usa la sincronización selectiva de tu cliente." in driver.main_text(), 60), driver.main_text()[:300])
        check("and offers no search again, which could only give the same answer",
              not driver.run("return [...document.querySelectorAll('.dock button')].some((b) => b.textContent.trim() === 'Volver a buscar')"))

        # The maintenance tasks: listed on both pages, none runnable here.
        reply = driver.invoke("maintenance_probe", {})
        tasks = reply[1] if reply[0] and isinstance(reply[1], list) else []
        check("maintenance_probe lists the four tasks, none available here",
              [t.get("id") for t in tasks] == ["dns", "thumbnails", "icons", "components"]
              and all(sorted(t.keys()) == sorted(["id", "title", "detail", "needs_admin", "available", "note", "recommended"])
                      and t["available"] is False and t["note"] for t in tasks), tasks)
        reply = driver.invoke("maintenance_run", {"ids": ["dns"]})
        check("maintenance_run runs nothing here", reply[:2] == [True, []], reply[:2])
        check("the sidebar opens Velocidad", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Velocidad"), 60))
        check("Analizar reads the tasks", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 60))
        # The tasks are Windows ones: no card stands for them, and the orb only analyses again.
        check("Velocidad lists what opens at sign-in",
              wait_until(lambda: driver.run("return [...document.querySelectorAll('h2')].some((h) => h.textContent.trim() === 'Se abre al iniciar sesión')"), 60),
              driver.main_text()[:300])
        check("with no card of the Windows tasks and none of them listed",
              not driver.run("return !!document.querySelector('section[aria-label=\"Tareas de mantenimiento\"], .task, .task input[type=checkbox]')")
              and "Son de Windows" not in driver.main_text() and all(t["title"] not in driver.main_text() for t in tasks), driver.main_text()[:400])
        orbs = lambda: driver.run("return [...document.querySelectorAll('.dock button')].map((b) => b.textContent.trim())") or []
        check("and an orb that analyses again, no Ejecutar", orbs() == ["Volver a analizar"], orbs())
        check("its startup card lists this run's entries",
              wait_until(lambda: "Oculto E2E" in driver.main_text() and "Sano E2E" in driver.main_text(), 60), driver.main_text()[-400:])
        check("the sidebar opens Herramientas", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Herramientas"), 60))
        tool_cards = lambda: driver.run(r"""
return [...document.querySelectorAll('article.card')].map((c) => [c.querySelector('h2').textContent.trim(),
  c.querySelector('.detail').textContent.trim(), [...c.querySelectorAll('footer button')].map((b) => [b.textContent.trim(), b.disabled])]);""") or []
        wanted = lambda: all(any(c[0] == t["title"] and c[1] == t["note"] and c[2] == [] for c in tool_cards()) for t in tasks)
        check("Herramientas shows each task as a tool that cannot run here, with no action", bool(tasks) and wait_until(wanted, 60), tool_cards())
        check("and its quick tune-up says it analyses, the clean being the next step",
              any(c[0] == "Puesta a punto rápida" and c[1] == "Analiza todo el equipo en un solo paso; después eliges qué limpiar."
                  and c[2] == [["Analizar", False]] for c in tool_cards()), tool_cards())
    finally:
        driver.quit()
        for name in entries:
            path = os.path.join(autostart, name)
            if os.path.exists(path):
                os.remove(path)

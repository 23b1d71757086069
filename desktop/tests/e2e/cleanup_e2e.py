"""Limpieza in the real window: the clean removes what the confirmed analysis showed and nothing a
program made after it, the results offer a new analysis and say how old they are, and the bar
moves while one large folder goes. With NORVEL_E2E_SHOTS set, the results are saved there as PNG
at 1180 x 760 and 980 x 640.
"""
import os
import subprocess
import uuid

from support import Driver, check, let_planted_files_age, open_window, stand_in_program, wait_until

# Every value the cleaning bar shows, as the page changes it.
WATCH_BAR = r"""
window.__e2eBar = [];
const seen = () => {
  const bar = document.querySelector('[role=progressbar][aria-label="Limpiando…"]');
  const detail = document.querySelector('main') ? document.querySelector('main').innerText : '';
  const counts = detail.match(/([\d.]+) de ([\d.]+) elementos/);
  if (bar && counts) window.__e2eBar.push([Number(bar.getAttribute('aria-valuenow')), Number(counts[1].replace(/\./g, '')),
                                           Number(counts[2].replace(/\./g, ''))]);
};
new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, attributes: true });
return true;
"""

# Moves the page's clock on by `minutes`, as if the results had stayed on screen that long.
MOVE_CLOCK = r"""
const minutes = arguments[0];
const real = Date.now.bind(Date);
Date.now = () => real() + minutes * 60000;
return true;
"""


def write_files(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    block = b"x" * size
    for i in range(count):
        with open(os.path.join(folder, f"f{i}"), "wb") as f:
            f.write(block)


def session_cleanup_confirmed():
    """Analyse, let a program fill the cache, clean: only what the analysis showed goes."""
    cache = os.environ["XDG_CACHE_HOME"]
    shots = os.environ.get("NORVEL_E2E_SHOTS")
    thumbnails = os.path.join(cache, "e2e-miniaturas")
    large = os.path.join(cache, "e2e-visor")
    write_files(os.path.join(thumbnails, "normal"), 40, 4096)
    write_files(large, 30000, 16)
    arrived = os.path.join(cache, "visor-fotos", "importante")
    # The Trash as trash-put fills it, with a file that lost its record.
    videos = os.path.join(os.environ["HOME"], "Vídeos")
    os.makedirs(os.path.join(videos, "fotos"), exist_ok=True)
    for name, size in (("boda (1).mkv", 78600), ("nota.txt", 500), ("fotos/a.jpg", 3000)):
        with open(os.path.join(videos, name), "wb") as f:
            f.write(b"v" * size)
    subprocess.run(["trash-put", os.path.join(videos, "boda (1).mkv"), os.path.join(videos, "nota.txt"),
                    os.path.join(videos, "fotos")], check=True)
    trash = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")
    with open(os.path.join(trash, "files", "perdido.bin"), "wb") as f:
        f.write(b"p" * 100)
    let_planted_files_age()
    driver = Driver(uuid.uuid4().hex)
    size = lambda: driver.request("GET", driver.s("/window/rect")).get("value", {})
    shot = lambda name: driver.screenshot(shots, name)

    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        chip = lambda: driver.run("return document.querySelector('nav .chip')?.innerText.trim()")
        check("before any analysis the sidebar claims no health", wait_until(lambda: chip() == "Salud: sin analizar", 30), chip())
        check("the sidebar opens Limpieza", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Limpieza"), 10))
        intro = driver.run("return document.querySelector('.hero-text')?.innerText") or ""
        check("its intro promises no logs, which Linux has no rule for", "registros" not in intro.lower(), intro)
        check("Analizar runs the analysis", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 10))
        check("the results offer a new analysis", wait_until(lambda: "Volver a analizar" in driver.main_text(), 60), driver.main_text()[:300])
        check("and do not say their age while they are recent", "Análisis de hace" not in driver.main_text(), driver.main_text()[:300])
        check("once the junk is measured the sidebar gives the health",
              wait_until(lambda: (chip() or "").startswith("Salud: ") and chip() != "Salud: sin analizar", 30), chip())

        # The whole category card is the target: a click on its description selects it.
        focused = lambda: driver.run("return document.querySelector('.list .card.selected .title')?.textContent.trim()")
        check("a click on a card's description selects it",
              driver.run("const c = [...document.querySelectorAll('.list .card')].find((c) => c.querySelector('.title').textContent.trim() === 'Papelera');"
                         "if (!c) return false; c.querySelector('.desc').click(); return true;")
              and wait_until(lambda: focused() == "Papelera", 10), focused())
        check("and so does one on its size",
              driver.run("const c = [...document.querySelectorAll('.list .card')].find((c) => c.querySelector('.title').textContent.trim() === 'Cachés de usuario');"
                         "if (!c) return false; c.querySelector('.bytes').click(); return true;")
              and wait_until(lambda: focused() == "Cachés de usuario", 10), focused())

        # The Trash lists one row per trashed entry, by its name, and says what an orphan is.
        check("the Papelera rule opens", driver.click_label(".list button", "Papelera"))
        rows = lambda: driver.run("return [...document.querySelectorAll('section[aria-label=\"Elementos\"] .name')].map((e) => e.textContent.trim())") or []
        mine = ["boda (1).mkv", "fotos", "nota.txt", "perdido.bin · sin datos de la papelera, no se puede restaurar"]
        check("its list names each trashed entry once, and the file without its record as such",
              wait_until(lambda: all(rows().count(name) == 1 for name in mine)
                         and not any(name.endswith(".trashinfo") for name in rows()), 10), rows())
        check("unticking boda (1).mkv keeps it out", driver.click_label('section[aria-label="Elementos"] input', "boda (1).mkv"))
        for width, height in ((1180, 760), (980, 640)):
            driver.resize(width, height)
            shot(f"cleanup-trash-{width}x{height}.png")
        driver.click_label(".list button", "Cachés de usuario")

        # A program makes a cache of its own after the analysis.
        os.makedirs(arrived, exist_ok=True)
        with open(os.path.join(arrived, "leeme.txt"), "w") as f:
            f.write("no me borres\n")

        driver.run(MOVE_CLOCK, 12)
        check("results left on screen say how old they are",
              wait_until(lambda: "Análisis de hace 12 minutos" in driver.main_text(), 30), driver.main_text()[:300])
        check("the window is 1180 x 760", driver.resize(1180, 760), size())
        shot("cleanup-results-1180x760.png")
        check("at 980 x 640 the header keeps the new analysis and the age in view",
              driver.resize(980, 640) and driver.run(
                  "const b = [...document.querySelectorAll('main button')].find((e) => e.textContent.trim() === 'Volver a analizar');"
                  "const r = b && b.getBoundingClientRect(); return !!r && r.right <= window.innerWidth && r.bottom <= window.innerHeight;"),
              size())
        shot("cleanup-results-980x640.png")
        driver.resize(1180, 760)

        driver.run(WATCH_BAR)
        check("Limpiar asks first", wait_until(lambda: driver.click_label(".dock button", "Limpiar"), 10))
        check("and the dialog's Limpiar starts the clean", wait_until(lambda: driver.click_label("dialog button", "Limpiar"), 10))
        check("the clean ends", wait_until(lambda: "Liberaste" in driver.main_text(), 240), driver.main_text()[:300])
        shot("cleanup-done-1180x760.png")
        check("what the analysis showed went",
              not os.path.exists(os.path.join(thumbnails, "normal")) and not os.path.exists(large),
              (os.listdir(cache)))
        check("what a program made after it stays", os.path.exists(os.path.join(arrived, "leeme.txt")), os.listdir(cache))
        listed = subprocess.run(["trash-list"], capture_output=True, text=True).stdout.splitlines()
        originals = [line.split(" ", 2)[-1] for line in listed]
        check("trash-list still lists the unticked entry, and not what went",
              os.path.join(videos, "boda (1).mkv") in originals
              and not any(o.startswith(videos) and not o.endswith("boda (1).mkv") for o in originals), listed)
        names = subprocess.run(["gio", "list", "trash://"], capture_output=True, text=True).stdout.splitlines()
        check("and so does gio", "boda (1).mkv" in names and "nota.txt" not in names and "fotos" not in names, names)
        bar = driver.run("return window.__e2eBar") or []
        # Items alone would move the bar in steps of a whole item; inside the large folder it
        # goes further than the items done so far.
        check("the bar moved while the large folder went, before its item was done",
              any(total > 0 and done < total and value > round(done * 100 / total) for value, done, total in bar), bar[:40])
    finally:
        driver.quit()


def session_cleanup_held():
    """What cannot go now is shown apart and stays; a file linked outside frees nothing; what goes to
    the Trash is said to have moved, not to be freed."""
    cache = os.environ["XDG_CACHE_HOME"]
    home = os.environ["HOME"]
    shots = os.environ.get("NORVEL_E2E_SHOTS")
    # Firefox's cache folder while Firefox runs (a stand-in program of that name, ended below).
    profile = os.path.join(cache, "mozilla", "firefox", "e2e.default-esr", "safebrowsing")
    write_files(profile, 3, 20000)
    stand_in = stand_in_program(os.path.join(home, "bin-e2e"), "firefox-esr")
    browser = subprocess.Popen([stand_in, "600"])
    # A cache file that is also the user's video, and a plain cache.
    documents = os.path.join(home, "Documentos")
    os.makedirs(documents, exist_ok=True)
    with open(os.path.join(documents, "video.mkv"), "wb") as f:
        f.write(b"v" * 2_000_000)
    linked = os.path.join(cache, "e2e-enlazado")
    write_files(linked, 2, 3000)
    os.link(os.path.join(documents, "video.mkv"), os.path.join(linked, "video.mkv"))
    # Models that go to the system's Trash.
    models = os.path.join(cache, "huggingface", "hub", "models--e2e")
    write_files(models, 1, 500000)
    let_planted_files_age()
    driver = Driver(uuid.uuid4().hex)
    shot = lambda name: driver.screenshot(shots, name)

    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        panel = lambda: driver.run("const p = document.querySelector('section[aria-label=\"Elementos\"]'); return p ? p.innerText : ''") or ""
        check("the sidebar opens Limpieza", wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', "Limpieza"), 10))
        check("Analizar runs the analysis", wait_until(lambda: driver.click_label(".dock button", "Analizar"), 10))
        check("the results come", wait_until(lambda: "Volver a analizar" in driver.main_text(), 60), driver.main_text()[:300])
        check("the user caches open", wait_until(lambda: driver.click_label(".list button", "Cachés de usuario"), 10))
        check("Firefox's folder is shown apart, with the notice of its rule",
              wait_until(lambda: "No se puede limpiar ahora" in panel() and "Cierra Firefox para limpiar esto" in panel(), 10),
              panel()[:600])
        held_box = ("const s = document.querySelector('section[aria-label=\"No se puede limpiar ahora\"]');"
                    "const b = s && s.querySelector('input'); return b ? [b.checked, b.disabled] : null;")
        check("unticked and not to be ticked", driver.run(held_box) == [False, True], driver.run(held_box))
        check("the linked video is said to free nothing",
              "enlazados con archivos fuera de la limpieza: no se liberan" in panel(), panel()[:600])
        for width, height in ((1180, 760), (980, 640)):
            driver.resize(width, height)
            shot(f"cleanup-held-{width}x{height}.png")
        driver.resize(1180, 760)
        # The models rule is not ticked by default: tick it, so that something goes to the Trash.
        check("the models rule can be ticked", wait_until(lambda: driver.click_label(".list input", "Limpiar Modelos de Hugging Face"), 10))
        check("Limpiar asks first", wait_until(lambda: driver.click_label(".dock button", "Limpiar"), 10))
        check("and the dialog's Limpiar starts the clean", wait_until(lambda: driver.click_label("dialog button", "Limpiar"), 10))
        check("the clean ends, saying what moved to the Trash",
              wait_until(lambda: "Movido a la papelera" in driver.main_text(), 240), driver.main_text()[:300])
        for width, height in ((1180, 760), (980, 640)):
            driver.resize(width, height)
            shot(f"cleanup-held-done-{width}x{height}.png")
        driver.resize(1180, 760)
        freed = driver.run("const f = document.querySelector('.figure'); return f ? Number(f.getAttribute('data-bytes')) : -1")
        check("Firefox's folder stays", os.path.exists(os.path.join(profile, "f0")), os.listdir(cache))
        check("the linked cache went, and the video stays",
              not os.path.exists(linked) and os.path.getsize(os.path.join(documents, "video.mkv")) == 2_000_000)
        check("what was freed counts the video's other name not at all", 0 <= freed < 2_000_000, freed)
        check("the models went to the Trash", not os.path.exists(models))
    finally:
        driver.quit()
        browser.kill()
        browser.wait()

"""The real window at 150 % text (GDK_DPI_SCALE=1.5): the window opens larger by the text scale,
within the screen, and every module's page keeps its heading, texts and rows inside the window.
With NORVEL_E2E_SHOTS set, the pages are saved there as PNG.
"""
import os
import uuid

from support import Driver, check, open_window, wait_until

MODULES = ["Puesta a punto", "Limpieza", "Protección", "Velocidad", "Automatización", "Aplicaciones",
           "Desorden", "Mapa de espacio", "Nube", "Herramientas", "Actividad"]

# What of the page falls outside the window: the document's overflow, the shown headings that do
# not fit, paragraphs broken into a line per word, boxes of the Limpieza detail that overlap.
LAYOUT = r"""
const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
const inside = (r) => r.left >= -1 && r.top >= -1 && r.right <= vw + 1 && r.bottom <= vh + 1;
const shown = (e) => e.getClientRects().length > 0 && e.getBoundingClientRect().width > 2;
const out = [];
if (document.documentElement.scrollWidth > vw || document.documentElement.scrollHeight > vh) out.push('the document scrolls');
for (const h of document.querySelectorAll('main h1')) {
  if (shown(h) && !inside(h.getBoundingClientRect())) out.push('heading out of the window: ' + h.textContent.trim());
}
for (const p of document.querySelectorAll('main p, main li')) {
  if (!shown(p)) continue;
  const words = p.textContent.trim().split(/\s+/).length;
  const lines = p.getClientRects().length === 1 ? Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight || '20')) : 1;
  if (words >= 6 && lines >= words - 1) out.push('a line per word: ' + p.textContent.trim().slice(0, 60));
}
const head = document.querySelector('section[aria-label="Elementos"] .head');
if (head) {
  const boxes = [...head.children].filter(shown).map((e) => e.getBoundingClientRect());
  for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) {
    const a = boxes[i], b = boxes[j];
    if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) out.push('the detail overlaps itself');
  }
}
return out;
"""

# Every sidebar row can be brought into the window: scrolled to, it lies inside the list's box.
ROWS_REACHABLE = r"""
const list = document.querySelector('nav[aria-label="Módulos"] ul');
const box = list.getBoundingClientRect();
const missed = [];
for (const row of list.querySelectorAll('button')) {
  row.scrollIntoView({ block: 'nearest' });
  const r = row.getBoundingClientRect();
  if (r.top < box.top - 1 || r.bottom > box.bottom + 1 || r.bottom > window.innerHeight) missed.push(row.textContent.trim());
}
list.scrollTop = 0;
return missed;
"""


def session_text_scale():
    shots = os.environ.get("NORVEL_E2E_SHOTS")
    driver = Driver(uuid.uuid4().hex, extra_env={"GDK_DPI_SCALE": "1.5"})
    shot = lambda name: driver.screenshot(shots, name)

    try:
        open_window(driver, '{"onboarding_done": true, "tray": false}')
        rect = driver.request("GET", driver.s("/window/rect")).get("value", {})
        page = driver.run("return [window.innerWidth, window.innerHeight, screen.availWidth, screen.availHeight]") or [0, 0, 0, 0]
        zoom = rect.get("width", 0) / page[0] if page[0] else 0
        check("at 150 % text the page is zoomed by the text scale", abs(zoom - 1.5) < 0.02, [rect, page])
        check("the window opens larger by the text scale, within the screen",
              rect.get("width") == min(1770, page[2]) and rect.get("height") == min(1140, page[3]), [rect, page])
        check("the sidebar's rows can all be reached", driver.run(ROWS_REACHABLE) == [], driver.run(ROWS_REACHABLE))
        for name in MODULES:
            opened = wait_until(lambda: driver.click_label('nav[aria-label="Módulos"] button', name), 10)
            wait_until(lambda: driver.run("const h = document.querySelector('main .view h1'); return !!h"), 10)
            if name == "Limpieza":
                # Its results, with the detail column of the first category beside the list.
                wait_until(lambda: driver.click_label(".dock button", "Analizar"), 10)
                wait_until(lambda: driver.run("return !!document.querySelector('section[aria-label=\"Elementos\"] .head')"), 60)
            problems = driver.run(LAYOUT)
            check(f"at 150 % text {name} keeps its page inside the window", opened and problems == [], problems)
            shot(f"text150-{name.lower().replace(' ', '-')}.png")
    finally:
        driver.quit()

// Every module's intro, progress and done views at the window's minimum size, 980 × 640: no text
// may be cut off or run out of its box or the page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

/**
 * Runs in the page: false while the Stage's view does not show `needle` yet; then the list of
 * texts that are cut off (wider than their own clipping box) or that reach outside the view or a
 * clipping ancestor. Texts inside a vertical scroller are only held to their sides.
 */
function textOverflow(needle) {
  const view = document.querySelector('main .view');
  if (!view || (needle && !view.innerText.includes(needle))) return false;
  const box = view.getBoundingClientRect();
  const edge = {
    left: Math.max(box.left, 0),
    right: Math.min(box.right, document.documentElement.clientWidth),
    top: Math.max(box.top, 0),
    bottom: Math.min(box.bottom, document.documentElement.clientHeight),
  };
  const bad = [];
  for (const el of view.querySelectorAll('*')) {
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!own.length || el.getClientRects().length === 0) continue;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
    const text = own.map((n) => n.textContent.trim()).join(' ').slice(0, 60);
    if (style.display !== 'inline' && style.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1) {
      bad.push(`«${text}» is cut off in its box (${el.scrollWidth} px in ${el.clientWidth} px)`);
    }
    const clips = [];
    let scrolls = false;
    for (let a = el; a && a !== view; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (a !== el && s.overflowX !== 'visible') clips.push(a.getBoundingClientRect());
      if (s.overflowY === 'auto' || s.overflowY === 'scroll') scrolls = true;
    }
    for (const node of own) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        if (r.width === 0) continue;
        const at = `${Math.round(r.left)}–${Math.round(r.right)} × ${Math.round(r.top)}–${Math.round(r.bottom)}`;
        if (r.left < edge.left - 1 || r.right > edge.right + 1) bad.push(`«${text}» runs out of the page sideways (${at})`);
        else if (!scrolls && (r.top < edge.top - 1 || r.bottom > edge.bottom + 1)) bad.push(`«${text}» runs out of the page (${at})`);
        else if (clips.some((c) => r.left < c.left - 1 || r.right > c.right + 1)) bad.push(`«${text}» is clipped by its container (${at})`);
      }
    }
  }
  return bad;
}

/** Waits for the view showing `needle` and checks its texts in that same frame. */
async function assertFits(page, needle, shot) {
  const handle = await page.waitForFunction(textOverflow, needle, { polling: 'raf', timeout: 15_000 });
  const bad = await handle.jsonValue();
  if (shot) await screenshot(page, shot);
  assert.deepEqual(bad, [], `«${needle}» at 980 × 640`);
}

async function atMinimum(page) {
  await page.setViewportSize({ width: 980, height: 640 });
}

const names = {
  tuneup: 'Puesta a punto', cleanup: 'Limpieza', protection: 'Protección', speed: 'Velocidad',
  automation: 'Automatización', apps: 'Aplicaciones', clutter: 'Desorden', spacemap: 'Mapa de espacio', cloud: 'Nube',
};

describe('the minimum window size', () => {
  it('shows every module intro whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      for (const [id, name] of Object.entries(names)) {
        await openModule(page, name);
        await page.locator('main .view h1', { hasText: name }).waitFor();
        await assertFits(page, name, `min-intro-${id}`);
      }
    });
  });

  it('shows the cleanup scan, clean and result whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Analizando…', 'min-progress-tuneup');
      await orb(page, 'Limpiar').waitFor({ timeout: 15_000 });
      await orb(page, 'Limpiar').click();
      await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
      await assertFits(page, 'Limpiando…', 'min-progress-clean');
      await assertFits(page, 'Liberaste', 'min-done-tuneup');
    });
  });

  it('shows the Velocidad and Automatización progress and results whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Velocidad');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Revisando…', 'min-progress-speed');
      await orb(page, 'Ejecutar').waitFor({ timeout: 10_000 });
      await orb(page, 'Ejecutar').click();
      await assertFits(page, 'Ejecutando…', 'min-running-speed');
      await assertFits(page, 'Tareas completadas', 'min-done-speed');

      await openModule(page, 'Automatización');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Reconociendo…', 'min-progress-automation');
      await orb(page, 'Aplicar').waitFor({ timeout: 10_000 });
      await orb(page, 'Aplicar').click();
      await assertFits(page, 'Aplicando…', 'min-applying-automation');
      await assertFits(page, 'ajustes aplicados', 'min-done-automation');
    });
  });

  it('shows the Protección and Mapa de espacio progress whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Protección');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Revisando…', 'min-progress-protection');
      await orb(page, 'Revisar').waitFor({ timeout: 10_000 });
      await openModule(page, 'Mapa de espacio');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Midiendo…', 'min-progress-spacemap');
    });
  });

  it('shows the Aplicaciones, Desorden and Nube progress and results whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Aplicaciones');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Buscando apps…', 'min-progress-apps');
      await orb(page, 'Desinstalar').waitFor({ timeout: 10_000 });
      await page.getByRole('checkbox', { name: 'Zoom Workplace', exact: true }).check();
      await orb(page, 'Desinstalar').click();
      await page.getByRole('dialog').getByRole('button', { name: 'Desinstalar' }).click();
      await assertFits(page, 'Desinstalando…', 'min-removing-apps');
      await assertFits(page, 'Desinstalada', 'min-done-apps');

      await openModule(page, 'Desorden');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Buscando…', 'min-progress-clutter');
      await orb(page, 'A la papelera').waitFor({ timeout: 10_000 });
      await orb(page, 'A la papelera').click();
      await assertFits(page, 'Ordenando…', 'min-trashing-clutter');
      await assertFits(page, 'Liberaste', 'min-done-clutter');

      await openModule(page, 'Nube');
      await orb(page, 'Analizar').click();
      await assertFits(page, 'Buscando…', 'min-progress-cloud');
      await orb(page, 'Liberar').waitFor({ timeout: 10_000 });
      await orb(page, 'Liberar').click();
      await assertFits(page, 'Liberando…', 'min-freeing-cloud');
      await assertFits(page, 'Liberaste', 'min-done-cloud');
    });
  });
});

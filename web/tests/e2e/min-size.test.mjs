// Every module's intro, progress and done views at the window's minimum size, 980 × 640: no text
// may be cut off or run out of its box or the page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './harness.mjs';
import { holding, openModule, orb, screenshot, serveDist, site, withPage } from './pages-helpers.mjs';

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
    if (el.closest('.sr-only')) continue;  // read by assistive technology only, never drawn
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
  const handle = await page.waitForFunction(textOverflow, needle, { polling: 'raf' });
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
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Analizando…', 'min-progress-tuneup');
      });
      await orb(page, 'Limpiar').waitFor();
      await orb(page, 'Limpiar').click();
      await holding(page, async () => {
        await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
        await assertFits(page, 'Limpiando…', 'min-progress-clean');
      });
      await assertFits(page, 'Liberaste', 'min-done-tuneup');
    });
  });

  it('shows the Velocidad and Automatización progress and results whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Velocidad');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Revisando…', 'min-progress-speed');
      });
      await orb(page, 'Ejecutar').waitFor();
      await holding(page, async () => {
        await orb(page, 'Ejecutar').click();
        await assertFits(page, 'Ejecutando…', 'min-running-speed');
      });
      await assertFits(page, 'Tareas completadas', 'min-done-speed');

      await openModule(page, 'Automatización');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Reconociendo…', 'min-progress-automation');
      });
      await orb(page, 'Aplicar').waitFor();
      await holding(page, async () => {
        await orb(page, 'Aplicar').click();
        await assertFits(page, 'Aplicando…', 'min-applying-automation');
      });
      await assertFits(page, 'ajustes aplicados', 'min-done-automation');
    });
  });

  it('shows the Protección and Mapa de espacio progress whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Protección');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Revisando…', 'min-progress-protection');
      });
      await orb(page, 'Revisar').waitFor();
      await openModule(page, 'Mapa de espacio');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Midiendo…', 'min-progress-spacemap');
      });
    });
  });

  it('shows the Aplicaciones, Desorden and Nube progress and results whole', async () => {
    await withPage(async (page) => {
      await atMinimum(page);
      await openModule(page, 'Aplicaciones');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Buscando apps…', 'min-progress-apps');
      });
      await orb(page, 'Volver a analizar').waitFor();
      await page.getByRole('checkbox', { name: 'Zoom Workplace', exact: true }).check();
      await orb(page, 'Desinstalar').click();
      await holding(page, async () => {
        await page.getByRole('dialog').getByRole('button', { name: 'Desinstalar' }).click();
        await assertFits(page, 'Desinstalando…', 'min-removing-apps');
      });
      await assertFits(page, 'Desinstalada', 'min-done-apps');

      await openModule(page, 'Desorden');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Buscando…', 'min-progress-clutter');
      });
      await orb(page, 'A la papelera').waitFor();
      await holding(page, async () => {
        await orb(page, 'A la papelera').click();
        await assertFits(page, 'Ordenando…', 'min-trashing-clutter');
      });
      await assertFits(page, 'Movido a la papelera', 'min-done-clutter');

      await openModule(page, 'Nube');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await assertFits(page, 'Buscando…', 'min-progress-cloud');
      });
      await orb(page, 'Liberar').waitFor();
      await holding(page, async () => {
        await orb(page, 'Liberar').click();
        await assertFits(page, 'Liberando…', 'min-freeing-cloud');
      });
      await assertFits(page, 'Liberaste', 'min-done-cloud');
    });
  });
});

/**
 * Installed before the page runs: a shell whose bridge answers the platform, the settings (the
 * onboarding done) and the event subscriptions, fails the games report as a shell without game
 * mode does, and leaves every other command pending.
 */
function shellWithoutGames(os) {
  const answer = (id, ok, value) => setTimeout(() => window.__NORVEL__.reply(id, ok, value), 0);
  window.__NORVEL__ = {
    post(text) {
      const { id, kind, cmd } = JSON.parse(text);
      if (kind === 'listen' || kind === 'unlisten') answer(id, true, null);
      else if (cmd === 'platform_info') answer(id, true, { os, elevated: false, can_elevate: os === 'windows' });
      else if (cmd === 'get_settings') answer(id, true, { onboarding_done: true, tray: true });
      else if (cmd === 'games_report') answer(id, false, 'Esta función aún no está disponible.');
    },
  };
}

/**
 * Runs in the page: false until the Modo juego tab shows a message line `needle`; then where it
 * sits: the lines that say it is not right under the cards, inside the tab's content and clear of
 * the orb's dock.
 */
function noticePlace(needle) {
  const tab = document.querySelector('main .gaming');
  const line = tab && [...tab.querySelectorAll(':scope > p')].find((p) => p.textContent.includes(needle));
  if (!line) return false;
  const box = (el) => el.getBoundingClientRect();
  const at = (r) => `${Math.round(r.left)}–${Math.round(r.right)} × ${Math.round(r.top)}–${Math.round(r.bottom)}`;
  const n = box(line);
  const body = box(tab.closest('.body') ?? tab);
  // Where the cards end in sight: their own end, or the end of their scroller when they scroll.
  const columns = box(tab.querySelector('.columns'));
  const below = Math.min(columns.bottom, Math.max(...[...tab.querySelectorAll('.card')].map((c) => box(c).bottom)));
  const gap = parseFloat(getComputedStyle(tab).rowGap) || 0;
  const bad = [];
  if (n.height < 1) bad.push('the line has no size');
  if (n.left < body.left - 1 || n.right > body.right + 1 || n.top < body.top - 1 || n.bottom > body.bottom + 1) {
    bad.push(`the line (${at(n)}) is outside the tab's content (${at(body)})`);
  }
  if (n.top < below - 1 || n.top > below + gap + 1) {
    bad.push(`the line starts at ${Math.round(n.top)}, the cards end at ${Math.round(below)} (gap ${gap} px)`);
  }
  const dock = document.querySelector('.dock');
  if (dock) {
    const d = box(dock);
    if (n.bottom > d.top && n.top < d.bottom && n.right > d.left && n.left < d.right) bad.push(`the line (${at(n)}) overlaps the orb's dock (${at(d)})`);
  }
  return bad;
}

async function assertNoticePlace(page, needle, shot) {
  const handle = await page.waitForFunction(noticePlace, needle, { polling: 'raf' });
  await page.waitForFunction(() => !document.getAnimations().some((a) => a.playState === 'running'
    && (a.effect?.getComputedTiming().iterations ?? 1) !== Infinity), null);
  const bad = await page.evaluate(noticePlace, needle);
  await handle.dispose();
  await screenshot(page, shot);
  assert.deepEqual(bad, [], `«${needle}» at 980 × 640`);
}

describe('the Modo juego message line at the minimum window size', () => {
  for (const os of ['linux', 'windows']) {
    it(`sits under the cards when the games report cannot be read (${os})`, async () => {
      const b = await openBrowser();
      await b.context.addInitScript(shellWithoutGames, os);
      try {
        await b.page.setViewportSize({ width: 980, height: 640 });
        await b.page.goto(`${site.base}/`);
        await openModule(b.page, 'Automatización');
        await b.page.getByRole('button', { name: 'Abrir Modo juego' }).click();
        await assertNoticePlace(b.page, 'No se pudo leer el estado del modo juego: Esta función aún no está disponible.', `min-gamemode-failed-${os}`);
        assert.equal(await b.page.getByText(/Activar al abrir un juego/).count(), 0, 'no hint names a switch that is not shown');
        assert.deepEqual(b.errors, [], 'the page logged errors');
      } finally {
        await b.close();
      }
    });

    it(`sits under the cards after a session ends (${os} preview)`, async () => {
      await withPage(async (page) => {
        await atMinimum(page);
        await openModule(page, 'Automatización');
        await page.getByRole('button', { name: 'Abrir Modo juego' }).click();
        await page.getByRole('button', { name: 'Terminar ahora' }).click();
        await assertNoticePlace(page, 'Modo juego terminado: todo vuelve a como estaba.', `min-gamemode-ended-${os}`);
      }, os === 'linux' ? '?platform=linux' : '');
    });
  }
});

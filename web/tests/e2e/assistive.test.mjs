// What a screen reader and the keyboard get beyond axe's rules: the status messages of tasks and
// notices, Home and End in the module list, the search field's ring, where the focus goes when the
// onboarding closes, and the status window's landmark and headings.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './harness.mjs';
import { openModule, orb, serveDist, sidebar, site, withPage } from './pages-helpers.mjs';

serveDist();

/**
 * The texts of the page's live regions (role "status") as the browser's accessibility tree holds
 * them, which is what a screen reader reads: the window's own region sits in a closed shadow root
 * that page scripts cannot see into.
 */
async function statusTexts(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const text = (n) => n.role?.value === 'StaticText' ? (n.name?.value ?? '') : (n.childIds ?? []).map((id) => byId.get(id)).filter(Boolean).map(text).join('');
    return nodes.filter((n) => n.role?.value === 'status').map((n) => text(n).replace(/\s+/g, ' ').trim());
  } finally {
    await cdp.detach();
  }
}

/** Waits until a live region of the page reads a text matching `pattern`. */
async function spoken(page, pattern) {
  for (const limit = Date.now() + 60_000; Date.now() < limit;) {
    const texts = await statusTexts(page);
    if (texts.some((t) => pattern.test(t))) return;
    await page.waitForTimeout(100);
  }
  assert.fail(`no status message matches ${pattern}: ${JSON.stringify(await statusTexts(page))}`);
}

const focused = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');

describe('status messages and keyboard', () => {
  it('reads out an analysis ending, what a clean freed and the notices under the cards', async () => {
    await withPage(async (page) => {
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await spoken(page, /listos para limpiar/);
      await orb(page, 'Limpiar').click();
      await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
      await orb(page, 'Hecho').waitFor();
      await spoken(page, /^Liberaste \d/);

      await openModule(page, 'Protección');
      await orb(page, 'Analizar').click();
      await page.getByRole('heading', { name: '3 cosas que revisar' }).waitFor();
      await spoken(page, /3 cosas que revisar/);
      await page.getByRole('button', { name: 'Quitar' }).first().click();
      await spoken(page, /^SyncHelper ya no se abrirá al iniciar\.$/);

      await openModule(page, 'Automatización');
      await orb(page, 'Analizar').click();
      await orb(page, 'Aplicar').waitFor();
      await page.getByRole('tab', { name: 'Copias' }).click();
      await page.locator('.entry').first().getByRole('button', { name: 'Deshacer' }).click();
      await spoken(page, /^Ajuste deshecho: el valor de antes está de vuelta\.$/);
    });
  });

  it('moves through the module list with Home and End, rings the search field and returns the focus from a permission card', async () => {
    await withPage(async (page) => {
      await sidebar(page, 'Limpieza').click();
      await page.keyboard.press('End');
      await page.getByRole('heading', { name: 'Actividad' }).waitFor();
      assert.equal(await focused(page), 'Actividad');
      assert.equal(await sidebar(page, 'Actividad').getAttribute('aria-current'), 'page');
      await page.keyboard.press('Home');
      await page.getByRole('heading', { name: 'Puesta a punto' }).waitFor();
      assert.equal(await focused(page), 'Puesta a punto');
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(page), 'Limpieza');

      await openModule(page, 'Herramientas');
      const field = page.locator('label.search-field');
      assert.equal(await field.evaluate((el) => getComputedStyle(el).outlineStyle), 'none');
      await page.getByRole('searchbox', { name: 'Buscar herramientas' }).focus();
      const ring = await field.evaluate((el) => ({ style: getComputedStyle(el).outlineStyle, width: parseFloat(getComputedStyle(el).outlineWidth) }));
      assert.equal(ring.style, 'solid', 'the focused search field shows a ring');
      assert.ok(ring.width >= 2, `a ring ${ring.width}px wide`);

      const why = page.locator('.card', { hasText: 'Limpiar componentes de Windows' }).getByRole('button', { name: 'Por qué' });
      await why.focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await why.evaluate((el) => el === document.activeElement), true, 'the focus is back on "Por qué"');
    });
  });

  it('puts the focus on the current module when the first-run onboarding closes', async () => {
    const b = await openBrowser();
    try {
      const { page } = b;
      await page.goto(`${site.base}/?platform=linux&onboarding=1`);
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Empezar' }).click();
      await dialog.getByRole('button', { name: 'Ahora no' }).click();
      await dialog.getByRole('button', { name: 'Empezar a usar Norvel' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await focused(page), 'Puesta a punto');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-current')), 'page');
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  it('gives the status window a main landmark and a first-level heading in each view', async () => {
    const b = await openBrowser();
    try {
      const { page } = b;
      await page.setViewportSize({ width: 380, height: 520 });
      await page.goto(`${site.base}/index.html#status`);
      assert.equal(await page.getByRole('main').count(), 1);
      await page.getByRole('heading', { level: 1, name: 'Estado del equipo' }).waitFor();
      await page.getByRole('button', { name: /Memoria/ }).click();
      await page.getByRole('heading', { level: 1, name: 'Memoria' }).waitFor();
      assert.equal(await page.getByRole('main').count(), 1);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });
});

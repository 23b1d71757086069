// The tray's status window (index.html#status) in the browser preview.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot } from './harness.mjs';
import { serveDist, site } from './pages-helpers.mjs';

serveDist();

describe('status panel', () => {
  it('shows the live figures, draws the sparklines from the second sample and opens the detail views', async () => {
    const b = await openBrowser();
    try {
      const { page } = b;
      await page.setViewportSize({ width: 380, height: 520 });
      await page.goto(`${site.base}/index.html#status`);
      await page.getByText('Estado del equipo').waitFor();
      await page.getByText('Buena', { exact: true }).waitFor();
      await page.getByText('Puntuación 80 de 100').waitFor();
      await page.getByText('61,0 GB libres').waitFor();
      await page.getByText('74 %').waitFor();
      await page.getByText('Con batería').waitFor();
      await page.getByText('PENDRIVE').waitFor();
      await page.getByText('Queda poco espacio en el disco: una puesta a punto puede ayudar.').waitFor();
      const path = () => page.locator('.spark path').first().getAttribute('d');
      const firstNet = await page.locator('.net').textContent();
      await page.waitForFunction(() => (document.querySelector('.spark path')?.getAttribute('d') ?? '').includes('L'), null);
      assert.match(await path(), /^M0\.0,[\d.]+ L3\.4,[\d.]+/);
      await page.waitForFunction((t) => document.querySelector('.net')?.textContent !== t, firstNet);
      await screenshot(page, 'status-overview');
      await page.getByRole('button', { name: /Memoria/ }).click();
      await page.getByText('Apps que más memoria usan').waitFor();
      await page.getByText('Google Chrome').waitFor();
      await page.getByText(/de 16,0 GB en uso/).waitFor();
      await screenshot(page, 'status-memory');
      // Hiding the window (the shell hides it when it loses the focus) returns to the overview.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await page.getByText('Estado del equipo').waitFor();
      const frozen = await page.locator('.net').textContent();
      await page.waitForTimeout(2300);
      assert.equal(await page.locator('.net').textContent(), frozen, 'no polls while hidden');
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await page.waitForFunction((t) => document.querySelector('.net')?.textContent !== t, frozen);
      await page.getByRole('button', { name: /Procesador/ }).click();
      await page.getByText('Apps que más procesador usan').waitFor();
      await page.getByText(/% de 16 núcleos/).waitFor();
      await page.getByRole('button', { name: 'Resumen' }).click();
      await page.getByRole('button', { name: 'Analizar' }).click();
      await page.getByRole('button', { name: 'Abrir Norvel' }).click();
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  it('steps back from its detail views with Escape and asks the shell to hide it from the overview', async () => {
    const b = await openBrowser();
    try {
      const { page } = b;
      await page.setViewportSize({ width: 380, height: 520 });
      // The shell's bridge as the page sees it: every request is recorded, window requests are
      // answered null and commands with a failure (the panel then shows its warning line).
      await page.addInitScript(() => {
        window.__sent = [];
        window.__NORVEL__ = {
          post(text) {
            const request = JSON.parse(text);
            window.__sent.push(request);
            const ok = request.kind !== 'invoke';
            setTimeout(() => window.__NORVEL__.reply(request.id, ok, ok ? null : 'sin datos'), 0);
          },
        };
      });
      await page.goto(`${site.base}/index.html#status`);
      await page.getByText('Estado del equipo').waitFor();
      const hides = () => page.evaluate(() => window.__sent.filter((r) => r.kind === 'window' && r.op === 'hide').length);
      for (const [tile, title] of [[/Memoria/, 'Apps que más memoria usan'], [/Procesador/, 'Apps que más procesador usan']]) {
        await page.getByRole('button', { name: tile }).click();
        await page.getByText(title).waitFor();
        await page.keyboard.press('Escape');
        await page.getByText('Estado del equipo').waitFor();
        assert.equal(await page.getByText(title).count(), 0);
        assert.equal(await hides(), 0, 'Escape in a detail view only goes back');
      }
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.__sent.some((r) => r.kind === 'window' && r.op === 'hide'));
      assert.equal(await hides(), 1);
    } finally {
      await b.close();
    }
  });

  it('mounts the main window for any other fragment', async () => {
    const b = await openBrowser();
    try {
      await b.page.goto(`${site.base}/index.html#statusx`);
      await b.page.getByRole('navigation', { name: 'Módulos' }).waitFor();
    } finally {
      await b.close();
    }
  });
});

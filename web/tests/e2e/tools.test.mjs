// Herramientas in the preview: favourites that survive a reload, the search, a task run and the
// Recycle Bin tool that opens the cleanup flow.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { holding, openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

const titles = (page) => page.locator('.card h2').allInnerTexts();

describe('tools', () => {
  it('keeps favourites across a reload, searches and runs a task', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Herramientas');
      await page.getByRole('heading', { name: 'Limpiar componentes de Windows' }).waitFor();
      assert.deepEqual((await titles(page)).slice(0, 2), ['Puesta a punto rápida', 'Vaciar la papelera']);
      const card = page.locator('.card', { hasText: 'Limpiar componentes de Windows' });
      await card.getByRole('button', { name: 'Añadir a favoritas' }).click();
      assert.deepEqual((await titles(page)).slice(0, 2), ['Puesta a punto rápida', 'Limpiar componentes de Windows']);
      await card.getByRole('button', { name: 'Por qué' }).waitFor();

      await page.reload();
      await openModule(page, 'Herramientas');
      await page.getByRole('heading', { name: 'Limpiar componentes de Windows' }).waitFor();
      assert.deepEqual((await titles(page)).slice(0, 2), ['Puesta a punto rápida', 'Limpiar componentes de Windows']);
      assert.equal(await page.evaluate(() => localStorage.getItem('norvel.tools.favorites')), 'tuneup,components');
      assert.equal(
        await page.locator('.card', { hasText: 'Limpiar componentes de Windows' }).getByRole('button', { name: 'Quitar de favoritas' }).getAttribute('aria-pressed'),
        'true',
      );

      const dns = page.locator('.card', { hasText: 'Vaciar la caché DNS' });
      await holding(page, async () => {
        await dns.getByRole('button', { name: 'Ejecutar' }).click();
        await dns.getByText('Ejecutando…').waitFor();
      });
      await dns.getByText('Hecho').waitFor();
      const icons = page.locator('.card', { hasText: 'Rehacer la caché de iconos' });
      await icons.getByRole('button', { name: 'Ejecutar' }).click();
      await icons.getByText('No se pudo ejecutar').waitFor();
      await screenshot(page, 'tools-favourites');

      await page.getByRole('searchbox', { name: 'Buscar herramientas' }).fill('  VACIAR ');
      assert.deepEqual(await titles(page), ['Vaciar la papelera', 'Vaciar la caché DNS']);
      await page.getByRole('searchbox', { name: 'Buscar herramientas' }).fill('administrador');
      await page.getByText('Ninguna herramienta coincide con «administrador».').waitFor();
      await screenshot(page, 'tools-search-empty');

      await page.getByRole('searchbox', { name: 'Buscar herramientas' }).fill('papelera');
      await page.getByRole('button', { name: 'Abrir' }).click();
      await orb(page, 'Limpiar').waitFor();
    });
  });

  it('on Linux shows the Windows tools as what cannot run here, with no action', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Herramientas');
      await page.getByRole('heading', { name: 'Limpiar componentes de Windows' }).waitFor();
      const cards = await page.locator('article.card').evaluateAll((cards) => cards.map((c) => [
        c.querySelector('h2').textContent.trim(), c.querySelector('.detail').textContent.trim(),
        [...c.querySelectorAll('footer button')].map((b) => b.textContent.trim())]));
      // The quick tune-up says what it does: it analyses; the clean is the user's next step.
      assert.deepEqual(cards[0], ['Puesta a punto rápida', 'Analiza todo el equipo en un solo paso; después eliges qué limpiar.', ['Analizar']]);
      const windows = cards.filter(([, detail]) => detail === 'Solo está disponible en Windows.');
      assert.equal(windows.length, 4, JSON.stringify(cards));
      for (const card of windows) assert.deepEqual(card[2], [], `${card[0]} offers an action it cannot run`);
      for (const [width, height] of [[1180, 760], [980, 640]]) {
        await page.setViewportSize({ width, height });
        await screenshot(page, `tools-linux-${width}x${height}`);
      }
    }, '?platform=linux');
  });

  it('analyses afresh from its tools after a clean, whatever results are on screen', async () => {
    await withPage(async (page) => {
      // Opens a tool that analyses, and sees its brief "Analizando…".
      const tool = async (title, action) => {
        await openModule(page, 'Herramientas');
        const button = page.locator('.card', { hasText: title }).getByRole('button', { name: action });
        await button.waitFor();
        await holding(page, async () => {
          await button.click();
          await page.getByRole('heading', { name: 'Analizando…' }).waitFor();
        });
      };
      // A tune-up from the tools, cleaned to the end.
      await tool('Puesta a punto rápida', 'Analizar');
      await orb(page, 'Limpiar').click();
      await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
      await orb(page, 'Hecho').waitFor();
      // "Vaciar la papelera" after the clean analyses. The preview plays Windows, whose catalogue
      // has no rule for the bin: the results tick nothing, so "Limpiar" cannot take anything else.
      await tool('Vaciar la papelera', 'Abrir');
      await orb(page, 'Limpiar').waitFor();
      await page.getByRole('heading', { name: 'Limpieza' }).waitFor();
      assert.equal(await page.getByRole('checkbox', { name: /^Limpiar /, checked: true }).count(), 0);
      assert.equal(await orb(page, 'Limpiar').isDisabled(), true);
      for (const [width, height] of [[1180, 760], [980, 640]]) {
        await page.setViewportSize({ width, height });
        await screenshot(page, `cleanup-from-trash-tool-${width}x${height}`);
      }
      await page.setViewportSize({ width: 1180, height: 760 });
      // Those results are now on screen: pressing the tools again analyses again, it does not
      // show the old list as if it were current.
      await tool('Vaciar la papelera', 'Abrir');
      await orb(page, 'Limpiar').waitFor();
      await tool('Puesta a punto rápida', 'Analizar');
      await orb(page, 'Limpiar').waitFor();
      await page.getByText('listos para limpiar').waitFor();
      await screenshot(page, 'tools-fresh-tuneup');
    });
  });
});

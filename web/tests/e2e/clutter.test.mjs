// Desorden in the preview: one analysis for large files and duplicates, the filters, a path
// ticked in both lists, and the move to the Recycle Bin.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, noting, openModule, orb, screenshot, serveDist, sidebar, startAndStop, withPage } from './pages-helpers.mjs';

serveDist();

describe('clutter', () => {
  it('finds large files and duplicates and moves the ticked ones to the bin', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Desorden');
      // Each step of the search redraws its line: the page notes one as it is drawn.
      const counted = await noting(page, /^(Revisando|Comparando) /);
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Buscando…' }).waitFor();
      });
      await counted();
      await orb(page, 'A la papelera').waitFor();
      await page.getByRole('tab', { name: 'Grandes y antiguos (7)' }).waitFor();
      // Every copy not kept starts ticked; no large file does.
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 0);
      await page.getByRole('tab', { name: 'Duplicados (3)' }).click();
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 5);
      assert.equal(await page.getByText('Se queda').count(), 3);
      await page.getByText('3 copias de 1,4 GB · 2,8 GB recuperables').waitFor();
      await assertNoEnglish(page);
      await screenshot(page, 'clutter-duplicates');

      await page.getByRole('tab', { name: 'Grandes y antiguos (7)' }).click();
      await page.getByRole('button', { name: 'Imágenes de disco' }).click();
      assert.equal(await page.locator('.clutter .list > .row').count(), 2);
      await page.getByRole('checkbox', { name: 'Win11_24H2_Spanish_x64.iso' }).check();
      await page.getByRole('button', { name: 'Todos' }).click();
      await page.getByRole('switch', { name: 'Sin abrir en más de un año' }).click();
      assert.equal(await page.locator('.clutter .list > .row').count(), 3);
      await screenshot(page, 'clutter-large');
      // The reveal button shows only while its row is hovered.
      const reveal = page.getByRole('button', { name: 'Mostrar Vacaciones 2023.mp4 en la carpeta' });
      const opacity = () => reveal.evaluate((el) => getComputedStyle(el).opacity);
      assert.equal(await opacity(), '0');
      await page.locator('.clutter .list > .row').first().hover();
      await page.waitForFunction((el) => getComputedStyle(el).opacity === '1', await reveal.elementHandle());
      await page.mouse.move(0, 0);
      const before = await page.locator('.clutter header').innerText();
      assert.match(before, /9,0\s*GB/);

      await holding(page, async () => {
        await orb(page, 'A la papelera').click();
        await page.getByRole('heading', { name: 'Ordenando…' }).waitFor();
      });
      await page.getByText('6 elementos en la papelera, por si los necesitas. El espacio vuelve cuando vacíes la papelera.').waitFor();
      // What went to the bin is still on the disk: the result says it moved, never that it was freed.
      await page.getByText('Movido a la papelera', { exact: true }).waitFor();
      assert.equal(await page.getByText('Liberaste').count(), 0);
      const moved = Number(await page.locator('.figure').first().getAttribute('data-bytes'));
      assert.ok(moved > 0);
      const history = await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.history')));
      assert.deepEqual([history[0].ids, history[0].freed_bytes, history[0].moved_bytes, history[0].removed],
        [['clutter'], 0, moved, 6]);
      await screenshot(page, 'clutter-done');
      // Actividad keeps the move apart from the bytes freed.
      const freedBefore = history.slice(1).reduce((s, r) => s + r.freed_bytes, 0);
      await sidebar(page, 'Actividad').click();
      const first = page.locator('.records li').first();
      await first.getByText('Ahora mismo').waitFor();
      assert.match(await first.locator('.value').innerText(), /^A la papelera: /);
      assert.equal(Number(await page.locator('.freed .figure').getAttribute('data-bytes')), freedBefore);
      await page.locator('.freed').getByText(/^Movido a la papelera: /).waitFor();
      await screenshot(page, 'clutter-activity');
      await sidebar(page, 'Desorden').click();
      await orb(page, 'Hecho').click();
      await orb(page, 'Analizar').click();
      await page.getByRole('tab', { name: 'Grandes y antiguos (6)' }).waitFor();
      await page.getByRole('tab', { name: 'Duplicados (0)' }).waitFor();
      // The switch keeps its position across analyses.
      assert.equal(await page.getByRole('switch', { name: 'Sin abrir en más de un año' }).getAttribute('aria-checked'), 'true');
    });
  });

  it('stops an analysis and returns to the intro at once', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Desorden');
      await startAndStop(page);
      await orb(page, 'Analizar').waitFor();
      await page.waitForTimeout(2500);
      assert.equal(await orb(page, 'Analizar').count(), 1);
    });
  });

  it('analyses again from its results, by the header link or by the orb once nothing is ticked', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Desorden');
      await orb(page, 'Analizar').click();
      await orb(page, 'A la papelera').waitFor();
      for (const [width, height] of [[1180, 760], [980, 640]]) {
        await page.setViewportSize({ width, height });
        await page.getByRole('button', { name: 'Volver a analizar' }).waitFor();
        await screenshot(page, `clutter-ready-${width}x${height}`);
      }
      await page.setViewportSize({ width: 1180, height: 760 });
      await holding(page, async () => {
        await page.locator('.clutter header').getByRole('button', { name: 'Volver a analizar' }).click();
        await page.getByRole('heading', { name: 'Buscando…' }).waitFor();
      });
      await orb(page, 'A la papelera').waitFor();

      // With every copy unticked the orb offers the fresh analysis itself.
      await page.getByRole('tab', { name: 'Duplicados (3)' }).click();
      const ticked = page.getByRole('checkbox', { checked: true });
      while ((await ticked.count()) > 0) await ticked.first().uncheck();
      await holding(page, async () => {
        await orb(page, 'Volver a analizar').click();
        await page.getByRole('heading', { name: 'Buscando…' }).waitFor();
      });
      await orb(page, 'A la papelera').waitFor();
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 0, 'the large files tab opens first');
    });
  });
});

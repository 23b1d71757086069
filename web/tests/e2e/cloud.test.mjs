// Nube in the preview: the scan with its progress, the provider filter, freeing the chosen copies.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, noting, openModule, orb, screenshot, serveDist, startAndStop, withPage } from './pages-helpers.mjs';

serveDist();

describe('cloud', () => {
  it('scans, filters by provider and frees the ticked local copies', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Nube');
      // Each step of the scan redraws its count: the page notes the line as it is drawn.
      const counted = await noting(page, /archivos revisados$/);
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Buscando…' }).waitFor();
      });
      await counted();
      await orb(page, 'Liberar').waitFor();
      await page.getByText('seleccionados para liberar de este equipo').waitFor();
      await page.getByText('18.240 solo en la nube').waitFor();
      // Files untouched for 180 days and not pinned start ticked.
      const ticked = page.getByRole('checkbox', { checked: true });
      assert.equal(await ticked.count(), 2);
      assert.equal(await page.getByRole('checkbox', { name: 'Fotos 2022.zip' }).isChecked(), false);
      await page.getByText('Dropbox · modificado hace 1 año · siempre en este equipo').or(page.getByText(/Dropbox · modificado .* · siempre en este equipo/)).first().waitFor();
      await assertNoEnglish(page);
      await screenshot(page, 'cloud-ready');

      await page.getByRole('button', { name: /^Dropbox/ }).click();
      assert.equal(await page.locator('.file').count(), 2);
      await page.getByRole('checkbox', { name: 'Diseños.psd' }).check();
      await page.getByRole('button', { name: /^Todas/ }).click();
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 3);
      await holding(page, async () => {
        await orb(page, 'Liberar').click();
        await page.getByText('Liberando 3 copias locales…').waitFor();
      });
      await page.getByText('3 archivos siguen en la nube, sin ocupar espacio en tu equipo.').waitFor();
      await page.getByText('Liberaste').waitFor();
      await screenshot(page, 'cloud-done');
      await orb(page, 'Hecho').click();
      await orb(page, 'Analizar').waitFor();
      await orb(page, 'Analizar').click();
      await orb(page, 'Liberar').waitFor();
      assert.equal(await page.locator('.file').count(), 4);
    });
  });

  it('stops a scan at once and explains Linux', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Nube');
      await startAndStop(page);
      await orb(page, 'Analizar').waitFor();
      await page.waitForTimeout(1500);
      assert.equal(await orb(page, 'Analizar').count(), 1, 'a stopped scan stays stopped');
    });
    await withPage(async (page) => {
      await openModule(page, 'Nube');
      await orb(page, 'Analizar').click();
      await page.getByRole('heading', { name: 'En Linux no hay copias de la nube que liberar' }).waitFor();
      const text = await page.locator('main').innerText();
      assert.ok(!/\bMac\b/.test(text), `no Mac program is promised: ${text}`);
      // A new search could only find the same nothing: the page offers no orb.
      await page.waitForTimeout(400);
      assert.equal(await page.locator('.dock button').count(), 0, 'no orb on Linux');
      await screenshot(page, 'cloud-linux');
    }, '?platform=linux');
  });
});

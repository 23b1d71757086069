// Mapa de espacio in the preview: the measure, drilling down with a folder measured on demand,
// back through the breadcrumbs and the core, and a move to the bin followed by a re-measure.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, openModule, orb, screenshot, serveDist, startAndStop, withPage } from './pages-helpers.mjs';

serveDist();

const crumbs = (page) => page.getByRole('navigation', { name: 'Ruta' }).getByRole('button').allInnerTexts();
const panel = (page) => page.getByRole('region', { name: 'Contenido' });

describe('space map', () => {
  it('drills down, comes back and moves a folder to the bin', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Mapa de espacio');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Midiendo…' }).waitFor();
        await page.getByText(/^[\d.]+ archivos revisados$/).waitFor();
      });
      await orb(page, 'Volver a medir').waitFor();
      await page.getByRole('img', { name: 'Mapa de Usuario: 9 elementos' }).waitFor();
      await panel(page).getByText('Otros (37)').waitFor();
      assert.equal(await panel(page).getByRole('checkbox', { name: 'Otros' }).isDisabled(), true);
      assert.ok((await page.locator('svg path').count()) > 9);
      await assertNoEnglish(page);
      await screenshot(page, 'spacemap-home');

      await panel(page).getByRole('button', { name: /^Videos/ }).click();
      await page.getByRole('img', { name: 'Mapa de Videos: 2 elementos' }).waitFor();
      assert.deepEqual(await crumbs(page), ['Tu carpeta', 'Videos']);
      await page.getByText('Clic en el centro para subir').waitFor();
      await panel(page).getByRole('button', { name: /^Películas/ }).click();
      await page.getByRole('img', { name: 'Mapa de Películas: 5 elementos' }).waitFor();
      assert.deepEqual(await crumbs(page), ['Tu carpeta', 'Videos', 'Películas']);
      await panel(page).getByText('Borradores').waitFor();
      await screenshot(page, 'spacemap-folder');

      await page.getByRole('navigation', { name: 'Ruta' }).getByRole('button', { name: 'Videos' }).click();
      assert.deepEqual(await crumbs(page), ['Tu carpeta', 'Videos']);
      await page.locator('circle.core').click();
      assert.deepEqual(await crumbs(page), ['Tu carpeta']);

      await panel(page).getByRole('checkbox', { name: 'Downloads' }).check();
      await panel(page).getByText('41,0 GB seleccionados').waitFor();
      // Inside a ticked folder everything shows ticked and goes with the folder.
      await panel(page).getByRole('button', { name: /^Downloads/ }).click();
      await page.getByRole('img', { name: 'Mapa de Downloads: 2 elementos' }).waitFor();
      for (const name of ['Instaladores', 'Comprimidos']) {
        const box = panel(page).getByRole('checkbox', { name });
        assert.equal(await box.isChecked(), true, `${name} shows ticked`);
        assert.equal(await box.isDisabled(), true, `${name} goes with its folder`);
        assert.equal(await box.getAttribute('title'), 'Marcado con la carpeta Downloads');
      }
      await panel(page).getByText('41,0 GB seleccionados').waitFor();
      await screenshot(page, 'spacemap-ticked-folder');
      await page.locator('circle.core').click();
      await orb(page, 'A la papelera').click();
      await panel(page).getByText('A la papelera: 41,0 GB').waitFor();
      await orb(page, 'Volver a medir').waitFor();
      await page.getByRole('img', { name: 'Mapa de Usuario: 8 elementos' }).waitFor();
      assert.equal(await panel(page).getByText('Downloads').count(), 0);
      await screenshot(page, 'spacemap-moved');
      // The move's report belongs to the folder it was asked from, not to the folders opened after.
      await panel(page).getByRole('button', { name: /^Videos/ }).click();
      await page.getByRole('img', { name: 'Mapa de Videos: 2 elementos' }).waitFor();
      assert.equal(await panel(page).getByText('A la papelera: 41,0 GB').count(), 0, 'no move report inside Videos');
      await page.locator('circle.core').click();
      await panel(page).getByText('A la papelera: 41,0 GB').waitFor();
    });
  });

  it('a stop during a re-measure keeps the map; during the first one it returns to the intro', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Mapa de espacio');
      await startAndStop(page);
      await orb(page, 'Analizar').waitFor();
      await orb(page, 'Analizar').click();
      await startAndStop(page, 'Volver a medir');
      await page.getByRole('img', { name: 'Mapa de Usuario: 9 elementos' }).waitFor();
    });
  });
});

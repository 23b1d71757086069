// Velocidad in the preview: the analysis, a run with a failing task, a startup entry taken out.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

describe('speed', () => {
  it('analyses, runs three tasks of which one fails, and removes a startup entry', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Velocidad');
      await orb(page, 'Analizar').click();
      await page.getByText('Tareas de mantenimiento y lo que se abre al iniciar').waitFor();
      await orb(page, 'Ejecutar').waitFor();
      await page.getByText('2 seleccionadas').waitFor();
      assert.equal(await page.getByRole('checkbox', { name: 'Limpiar componentes de Windows' }).isDisabled(), true);
      await page.getByText('Reinicia Norvel como administrador para ejecutarla.').waitFor();
      await page.getByRole('button', { name: 'Por qué' }).waitFor();
      await page.getByText('10 elementos · 9 se pueden quitar').waitFor();
      await assertNoEnglish(page);
      await screenshot(page, 'speed-ready');

      await page.getByRole('button', { name: 'Quitar' }).first().click();
      await page.getByText('Discord ya no se abrirá al iniciar.').waitFor();
      await page.getByText('9 elementos · 8 se pueden quitar').waitFor();

      await page.getByRole('checkbox', { name: 'Rehacer la caché de iconos' }).check();
      await holding(page, async () => {
        await orb(page, 'Ejecutar').click();
        await page.getByRole('heading', { name: 'Ejecutando…' }).waitFor();
      });
      await page.getByRole('heading', { name: 'Tareas completadas' }).waitFor();
      await page.getByText('2 de 3 hechas').waitFor();
      await page.getByText('No se pudo completar: un archivo estaba en uso o faltaban permisos.').waitFor();
      assert.equal(await page.getByRole('img', { name: 'Hecha' }).count(), 2);
      assert.equal(await page.getByRole('img', { name: 'No se pudo' }).count(), 1);
      await screenshot(page, 'speed-done');
      await orb(page, 'Hecho').click();
      await orb(page, 'Analizar').waitFor();
    });
  });

  it('on Linux, where the tasks are Windows ones, shows the startup list alone and can analyse again', async () => {
    await withPage(async (page) => {
      await page.setViewportSize({ width: 980, height: 640 });
      await openModule(page, 'Velocidad');
      await orb(page, 'Analizar').click();
      const startup = page.getByRole('heading', { name: 'Se abre al iniciar sesión' });
      await startup.waitFor();
      // No card stands for the Windows tasks, and nothing greyed stands as an action.
      assert.equal(await page.getByRole('region', { name: 'Tareas de mantenimiento' }).count(), 0);
      assert.equal(await page.getByText(/Windows/).count(), 0);
      assert.equal(await page.getByRole('checkbox').count(), 0, 'no greyed task is listed');
      assert.equal(await page.getByRole('heading', { name: 'Tareas recomendadas' }).count(), 0);
      const first = await page.locator('.row').first().boundingBox();
      // The page area ends 180 px above the window's bottom, where the orb sits.
      assert.ok(first.y + first.height <= 640 - 180, 'the first startup entry is in view at 980 × 640');
      await assertNoEnglish(page);
      await screenshot(page, 'speed-linux-min');
      // The orb reads the list afresh.
      await holding(page, async () => {
        await orb(page, 'Volver a analizar').click();
        await page.getByRole('heading', { name: 'Revisando…' }).waitFor();
        await page.getByText('Lo que se abre al iniciar sesión').waitFor();
        assert.equal(await page.getByText('Tareas de mantenimiento y lo que se abre al iniciar').count(), 0);
      });
      await orb(page, 'Volver a analizar').waitFor();
      await startup.waitFor();
    }, '?platform=linux');
  });
});

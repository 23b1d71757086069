// Protección in the preview: the check with its progress, the three cards, removing a risky entry,
// and a report that follows an entry taken out on Velocidad.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, noting, openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

describe('protection', () => {
  it('checks the machine and removes a risky startup entry', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Protección');
      // The first of the check's lines shows for 700 ms of the page's own clock.
      const firstLine = await noting(page, 'Comprobando las defensas de Windows…');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Revisando…' }).waitFor();
      });
      await firstLine();
      await page.getByRole('heading', { name: '3 cosas que revisar' }).waitFor();
      await page.getByText('5 de 6 activas').waitFor();
      assert.deepEqual(await page.locator('.cards h2').allInnerTexts(), ['Defensas de Windows', 'Se abre al iniciar sesión', 'Permisos sensibles']);
      await page.getByText('10 revisados').waitFor();
      await page.getByText('Permisos sensibles').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Abrir configuración' }).count(), 1);
      await page.getByText('El programa está en una carpeta oculta o temporal · El programa no está firmado por su desarrollador').waitFor();
      assert.equal(await page.getByRole('img', { name: '71 %' }).count(), 1);
      await page.getByText('Puntuación sobre 6 defensas y 10 programas de inicio.').waitFor();
      await assertNoEnglish(page);
      await screenshot(page, 'protection-report');

      await page.getByRole('button', { name: 'Quitar' }).first().click();
      await page.getByText('SyncHelper ya no se abrirá al iniciar.').waitFor();
      await page.getByRole('heading', { name: '2 cosas que revisar' }).waitFor();
      await page.getByText('10 revisados').waitFor();
      await page.locator('.cards').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await screenshot(page, 'protection-removed');

      // A new check runs again from the orb and clears the notice.
      await orb(page, 'Revisar').click();
      await page.getByRole('heading', { name: '2 cosas que revisar' }).waitFor();
      assert.equal(await page.getByText('SyncHelper ya no se abrirá al iniciar.').count(), 0);
    });
  });

  it('shows the Linux texts without a permissions card', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Protección');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByText('Revisando lo que se abre al iniciar…').waitFor();
        assert.equal(await page.getByText('Comprobando el cortafuegos…').count(), 0);
      });
      // The one risky startup entry is all there is to review, and all the score counts: no
      // Windows defence is listed, and the line under the title says what was checked.
      await page.getByRole('heading', { name: '1 cosa que revisar' }).waitFor();
      await page.getByText(/^Puntuación sobre \d+ programas de inicio\.$/).waitFor();
      assert.deepEqual(await page.locator('.cards h2').allInnerTexts(), ['Se abre al iniciar sesión']);
      for (const windows of ['Defensas de Windows', 'Firewall de Windows', 'SmartScreen', 'Windows Update', 'Es una defensa de Windows']) {
        assert.equal(await page.getByText(windows).count(), 0, `"${windows}" is listed on Linux`);
      }
      assert.equal(await page.getByRole('img', { name: 'Sin datos' }).count(), 0);
      assert.equal(await page.getByRole('img', { name: '0 %' }).count(), 1);
      assert.equal(await page.getByText('Permisos sensibles').count(), 0);
      await screenshot(page, 'protection-linux');
    }, '?platform=linux');
  });

  it('follows an entry taken out on Velocidad, as does the Actividad recommendation', async () => {
    await withPage(async (page) => {
      const shoot = async (name) => {
        for (const [width, height] of [[1180, 760], [980, 640]]) {
          await page.setViewportSize({ width, height });
          await screenshot(page, `${name}-${width}x${height}`);
        }
        await page.setViewportSize({ width: 1180, height: 760 });
      };
      await openModule(page, 'Protección');
      await orb(page, 'Analizar').click();
      await page.getByRole('heading', { name: '1 cosa que revisar' }).waitFor();
      await page.getByText('Updater helper').waitFor();
      await openModule(page, 'Actividad');
      await page.getByText('1 cosa que revisar en Protección').waitFor();

      await openModule(page, 'Velocidad');
      await orb(page, 'Analizar').click();
      const row = page.locator('.row', { hasText: 'Updater helper' });
      await row.getByRole('button', { name: 'Quitar' }).click();
      await page.getByText('Updater helper ya no se abrirá al iniciar.').waitFor();
      await shoot('speed-removed');

      // Protección checks again on its own: the entry is gone, and nothing is left to review.
      await openModule(page, 'Protección');
      // Nothing to review, but no defence was read: the title claims no protection.
      await page.getByRole('heading', { name: 'Nada que revisar' }).waitFor();
      assert.equal(await page.getByText('Tu equipo está bien protegido').count(), 0);
      assert.equal(await page.getByText('Updater helper').count(), 0);
      assert.equal(await page.getByRole('img', { name: '100 %' }).count(), 1);
      await shoot('protection-after-speed');
      // An analysis, and no clean yet: Actividad does not say the machine was never analysed.
      await openModule(page, 'Puesta a punto');
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await openModule(page, 'Actividad');
      await page.getByRole('heading', { name: 'Recomendaciones' }).waitFor();
      await page.getByText('Aún no has limpiado con Norvel.').waitFor();
      assert.equal(await page.getByText('Aún no has analizado este equipo.').count(), 0);
      assert.equal(await page.getByText(/cosas? que revisar en Protección/).count(), 0);
      await shoot('activity-after-speed');
    }, '?platform=linux&history=empty');
  });
});

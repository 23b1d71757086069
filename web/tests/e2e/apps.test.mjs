// Aplicaciones in the preview: the listing, a running app closed and rescanned, leftovers chosen,
// the confirmation and the uninstall of two apps with their results.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

describe('apps', () => {
  it('uninstalls two apps, one with a chosen leftover', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Aplicaciones');
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Buscando apps…' }).waitFor();
      });
      // Nothing ticked yet: the orb lists the apps again instead of a greyed "Desinstalar".
      await orb(page, 'Volver a analizar').waitFor();
      await page.getByText('6 apps · 9,4 GB en total').waitFor();
      const detail = page.getByRole('region', { name: 'Detalle' });
      await detail.getByRole('heading', { name: 'Estudio Foto Pro' }).waitFor();
      // On Windows no leftover starts ticked and "Se libera" is the app alone.
      assert.equal(await detail.getByRole('checkbox', { checked: true }).count(), 0);
      assert.equal(await detail.getByText('Coincide por nombre: revísalo').count(), 2);
      assert.equal(await page.getByRole('checkbox', { name: 'Spotify', exact: true }).isDisabled(), true);

      // The running app: close it, and it stays focused and becomes tickable.
      await page.getByRole('button', { name: /^Spotify/ }).click();
      await holding(page, async () => {
        await detail.getByRole('button', { name: 'Cerrar Spotify' }).click();
        await detail.getByRole('button', { name: 'Cerrando Spotify…' }).waitFor();
      });
      await page.getByText('Versión 1.2.40', { exact: true }).waitFor();
      await detail.getByRole('heading', { name: 'Spotify' }).waitFor();
      assert.equal(await page.getByRole('checkbox', { name: 'Spotify', exact: true }).isDisabled(), false);
      await assertNoEnglish(page);

      await page.getByRole('checkbox', { name: 'Zoom Workplace', exact: true }).check();
      await page.getByRole('button', { name: /^Estudio Foto Pro/ }).click();
      await detail.getByRole('checkbox').first().check();
      await page.getByRole('checkbox', { name: 'Estudio Foto Pro', exact: true }).check();
      await page.getByRole('heading', { name: '3,9 GB para desinstalar' }).waitFor();
      await screenshot(page, 'apps-ready');

      await page.getByRole('searchbox', { name: 'Buscar apps' }).fill('zzz');
      await page.getByText('Ninguna app coincide con «zzz».').waitFor();
      await page.getByRole('heading', { name: '3,9 GB para desinstalar' }).waitFor();
      await page.getByRole('searchbox', { name: 'Buscar apps' }).fill('');

      await orb(page, 'Desinstalar').click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('¿Desinstalar 2 apps?').waitFor();
      await dialog.getByText('Norvel abrirá el desinstalador de cada app, una tras otra. Windows puede pedirte permiso.').waitFor();
      await dialog.getByText('También se moverán 640 MB de restos a la Papelera de reciclaje.').waitFor();
      await screenshot(page, 'apps-confirm');
      await holding(page, async () => {
        await dialog.getByRole('button', { name: 'Desinstalar' }).click();
        await page.getByText('Esperando al desinstalador de Estudio Foto Pro…').waitFor();
      });
      await page.getByText('Las apps se desinstalaron y sus restos están en la Papelera de reciclaje.').waitFor();
      const rows = await page.locator('.outcomes li').allInnerTexts();
      assert.deepEqual(rows.map((r) => r.replace(/\s+/g, ' ').trim()), [
        'E Estudio Foto Pro Desinstalada', 'Z Zoom Workplace Desinstalada',
      ]);
      await screenshot(page, 'apps-done');
      await orb(page, 'Hecho').click();
      await orb(page, 'Analizar').click();
      await page.getByText('4 apps ·', { exact: false }).waitFor();
    });
  });

  it("analyses again from its results, and says a system package's leftovers were not measured", async () => {
    await withPage(async (page) => {
      await openModule(page, 'Aplicaciones');
      await orb(page, 'Analizar').click();
      await orb(page, 'Volver a analizar').waitFor();
      const detail = page.getByRole('region', { name: 'Detalle' });
      const system = page.locator('.row', { hasText: 'Paquete del sistema' }).first();
      await system.locator('button.focus').click();
      const figure = detail.locator('.figures div', { hasText: 'Restos' });
      assert.equal((await figure.innerText()).replace(/\s+/g, ' ').trim(), 'Restos Sin medir');
      await detail.getByText('Norvel no busca restos de los paquetes del sistema en tus carpetas de datos.').waitFor();
      for (const [width, height] of [[1180, 760], [980, 640]]) {
        await page.setViewportSize({ width, height });
        await screenshot(page, `apps-linux-system-${width}x${height}`);
      }
      await page.getByRole('checkbox', { name: 'Editor de notas', exact: true }).check();
      await orb(page, 'Desinstalar').waitFor();
      await page.getByRole('checkbox', { name: 'Editor de notas', exact: true }).uncheck();
      await holding(page, async () => {
        await orb(page, 'Volver a analizar').click();
        await page.getByRole('heading', { name: 'Buscando apps…' }).waitFor();
      });
      await orb(page, 'Volver a analizar').waitFor();
    }, '?platform=linux');
  });

  it('on Linux names the leftovers once in the confirmation', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Aplicaciones');
      await orb(page, 'Analizar').click();
      await orb(page, 'Volver a analizar').waitFor();
      await page.getByRole('checkbox', { name: 'Editor de notas', exact: true }).check();
      await orb(page, 'Desinstalar').click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('¿Desinstalar Editor de notas?').waitFor();
      const body = (await dialog.locator('.body').innerText()).replace(/\s+/g, ' ').trim();
      assert.equal(body.match(/restos/g)?.length, 1, `the leftovers are named once: ${body}`);
      assert.match(body, /^La app y sus [\d,]+ MB de restos irán a la papelera, por si los necesitas\.$/);
      await screenshot(page, 'apps-linux-confirm');
      await dialog.getByRole('button', { name: 'Cancelar' }).click();
    }, '?platform=linux');
  });
});

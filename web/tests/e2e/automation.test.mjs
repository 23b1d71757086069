// Automatización in the preview: analyse, apply with a restore point, undo, restore points; the
// Aligerar tab (Store apps out and back, startup switches); the Modo juego tab (stop and start).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoEnglish, holding, openModule, orb, screenshot, serveDist, withPage } from './pages-helpers.mjs';

serveDist();

const tab = (page, name) => page.getByRole('tab', { name });

describe('automation', () => {
  it('applies the suggested tweaks, undoes one and manages restore points', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Automatización');
      await page.getByRole('button', { name: 'Abrir Modo juego' }).waitFor();
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Reconociendo…' }).waitFor();
      });
      await orb(page, 'Aplicar').waitFor();
      await tab(page, 'Recomendados (9)').waitFor();
      await page.getByText('Sobremesa · AMD Ryzen 7 7700X 8-Core Processor').waitFor();
      await page.getByText('Windows 11 Pro · 32 GB · SSD').waitFor();
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 9);
      await assertNoEnglish(page);
      await screenshot(page, 'automation-recommended');

      await tab(page, 'Ajustes (25)').click();
      await page.getByText('Solo para discos duros mecánicos').waitFor();
      await page.getByText('1 de 4 aplicados').first().waitFor();
      await screenshot(page, 'automation-settings');

      await holding(page, async () => {
        await orb(page, 'Aplicar').click();
        await page.getByRole('heading', { name: 'Aplicando…' }).waitFor();
      });
      await page.getByRole('heading', { name: '8 ajustes aplicados' }).waitFor();
      await page.getByText('No se creó el punto de restauración: Windows pide permisos de administrador. Los cambios se pueden deshacer igualmente.').waitFor();
      await page.getByText('Algunos cambios se completan al reiniciar.').waitFor();
      await page.getByText('1 ajuste necesita permisos de administrador: Sin límite de red para multimedia.').waitFor();
      await screenshot(page, 'automation-applied');
      await orb(page, 'Hecho').click();
      await tab(page, 'Ajustes (25)').waitFor();
      assert.equal(await page.getByRole('tab', { selected: true }).innerText(), 'Ajustes (25)');
      assert.equal(await page.getByRole('checkbox', { checked: true }).count(), 0);

      await tab(page, 'Copias').click();
      await page.getByRole('heading', { name: 'Cambios de Norvel' }).waitFor();
      await page.getByText('Windows Update').waitFor();
      const first = page.locator('.entry').first();
      const title = await first.locator('.t-label').innerText();
      await first.getByRole('button', { name: 'Deshacer' }).click();
      await page.getByText('Ajuste deshecho: el valor de antes está de vuelta.').waitFor();
      assert.equal(await page.locator('.entry', { hasText: title }).count(), 0);

      await page.getByRole('button', { name: 'Crear ahora' }).click();
      await page.getByText('Antes se creó un punto de restauración del sistema.').waitFor();
      assert.equal(await page.locator('.points li').first().locator('.t-label').innerText(), 'Norvel');
      await page.getByRole('button', { name: 'Crear ahora' }).click();
      await page.getByText('La protección del sistema está apagada, así que no hay punto de restauración. Los cambios se pueden deshacer igualmente.').waitFor();
      await page.getByRole('button', { name: 'Activar protección del sistema' }).click();
      await page.getByText('Protección del sistema activada. Ya puedes crear puntos de restauración.').waitFor();
      await page.getByRole('button', { name: 'Crear ahora' }).waitFor();
      await screenshot(page, 'automation-backups');

      await page.getByRole('button', { name: 'Deshacer todo' }).click();
      await page.getByText('Todo está como antes de Norvel.').waitFor();
      await page.getByText('Norvel aún no ha cambiado ningún ajuste de este equipo.').waitFor();

      // The line belongs to Copias: no other tab shows it, and Modo juego shows its own line alone.
      const line = page.getByText('Todo está como antes de Norvel.');
      for (const name of [/^Recomendados/, /^Ajustes/, 'Modo juego', 'Aligerar']) {
        await tab(page, name).click();
        await page.getByRole('tab', { name, selected: true }).waitFor();
        assert.equal(await line.count(), 0, `the undo line shows on ${name}`);
      }
      await tab(page, 'Modo juego').click();
      await page.getByRole('button', { name: 'Terminar ahora' }).click();
      await page.getByText('Modo juego terminado: todo vuelve a como estaba.').waitFor();
      assert.equal(await page.locator('p.t-label.good, p.t-label.warn').count(), 1, 'one message line on Modo juego');
      await tab(page, 'Copias').click();
      await page.getByRole('heading', { name: 'Cambios de Norvel' }).waitFor();
      assert.equal(await line.count(), 0, 'a line read once does not come back');
      assert.equal(await page.getByText('Modo juego terminado: todo vuelve a como estaba.').count(), 0);
    });
  });

  it('removes and reinstalls Store apps and switches startup programs in Aligerar', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Automatización');
      await page.getByRole('button', { name: 'Abrir Modo juego' }).click();
      await tab(page, 'Aligerar').click();
      await page.getByRole('heading', { name: 'Apps preinstaladas' }).waitFor();
      await page.getByRole('button', { name: 'Quitar 6 apps' }).waitFor();
      await page.getByText('9 de 10 activos').waitFor();
      await page.getByText('Solo una vez').waitFor();
      await page.getByText('Marca los que no uses y pulsa Aplicar. Se pueden deshacer desde Copias.').waitFor();
      assert.equal(await orb(page, 'Aplicar').count(), 0, 'no orb on the Aligerar tab once the tweaks are read');
      await assertNoEnglish(page);
      await screenshot(page, 'lighten');

      await page.getByRole('checkbox', { name: 'Noticias' }).uncheck();
      await page.getByRole('button', { name: 'Quitar 5 apps' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('¿Quitar 5 apps?').waitFor();
      await dialog.getByRole('button', { name: 'Quitar' }).click();
      await page.getByText('El Tiempo: Quitada').waitFor();
      await page.getByRole('button', { name: 'Quitar 0 apps' }).waitFor();
      assert.equal(await page.getByRole('checkbox', { name: 'Noticias' }).isChecked(), false);

      const row = page.locator('.row', { hasText: 'El Tiempo' });
      await row.getByRole('button', { name: 'Volver a instalar' }).click();
      await page.getByText('El Tiempo: Instalada de nuevo').waitFor();

      const teams = page.getByRole('switch', { name: 'Microsoft Teams se abre al iniciar' });
      await teams.click();
      await page.getByText('No se abrirá la próxima vez; sigue instalado').waitFor();
      assert.equal(await teams.getAttribute('aria-checked'), 'false');
      await page.getByText('8 de 10 activos').waitFor();
      await screenshot(page, 'lighten-switched');

      await tab(page, 'Copias').click();
      await page.getByText('Microsoft Teams no se abre al iniciar').waitFor();
      await tab(page, 'Aligerar').click();
      await page.getByRole('switch', { name: 'Microsoft Teams se abre al iniciar' }).click();
      await page.getByText('Se abrirá al iniciar sesión otra vez').waitFor();
      await page.getByText('9 de 10 activos').waitFor();
    });
  });

  it('ends and starts game mode in Modo juego', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Automatización');
      await page.getByRole('button', { name: 'Abrir Modo juego' }).click();
      await page.getByRole('heading', { name: 'Jugando a Horizonte Final' }).waitFor();
      await page.getByText('Plan Norvel · Juego activo').waitFor();
      await page.getByText(/^Desde las \d{2}:\d{2}$/).waitFor();
      await page.getByText('Ábrelo una vez para activarla').first().waitFor();
      assert.equal(await page.getByRole('switch', { name: 'Prioridad de red para Reinos de Piedra' }).isDisabled(), true);
      await orb(page, 'Analizar').waitFor();
      await assertNoEnglish(page);
      await screenshot(page, 'gamemode-session');

      await page.getByRole('button', { name: 'Terminar ahora' }).click();
      await page.getByText('Modo juego terminado: todo vuelve a como estaba.').waitFor();
      await page.getByRole('heading', { name: 'Horizonte Final está en marcha' }).waitFor();

      await page.getByRole('checkbox', { name: /Plan de energía de juego/ }).uncheck();
      await page.getByRole('button', { name: 'Activar modo juego' }).click();
      await page.getByRole('heading', { name: 'Jugando a Horizonte Final' }).waitFor();
      await page.getByText('Plan Norvel · Juego: desactivado en las opciones').waitFor();

      await page.getByRole('switch', { name: 'Prioridad de red para Liga de Pilotos' }).click();
      await page.getByText('Prioridad de red para Liga de Pilotos: se aplica al reiniciar.').waitFor();
      await screenshot(page, 'gamemode-restarted');

      await openModule(page, 'Actividad');
      await page.getByText('Horizonte Final').first().waitFor();
    });
  });

  it('shows the Linux texts of Modo juego, Aligerar and Copias', async () => {
    await withPage(async (page) => {
      await openModule(page, 'Automatización');
      await page.getByRole('button', { name: 'Abrir Modo juego' }).click();
      await page.getByText('La prioridad de red por juego es de Windows: marca el tráfico de cada juego con una directiva del sistema. Linux no tiene una forma estándar de hacerlo para una sola app.').waitFor();
      await page.getByText('Perfil de energía Rendimiento').waitFor();
      await page.getByText('Registrar en GameMode de Feral').waitFor();
      await tab(page, 'Aligerar').click();
      await page.getByRole('button', { name: 'Ir a Aplicaciones' }).waitFor();
      await tab(page, 'Copias').click();
      await page.getByText(/^Linux no tiene puntos de restauración estándar\./).waitFor();
      await screenshot(page, 'automation-linux-backups');
      await tab(page, 'Aligerar').click();
      await page.getByRole('button', { name: 'Ir a Aplicaciones' }).click();
      await page.getByRole('heading', { name: 'Aplicaciones' }).waitFor();
    }, '?platform=linux');
  });
});

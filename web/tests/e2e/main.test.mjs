// The main window played in the browser preview: onboarding, the tune-up road, the cleanup page
// with choices, the activity record, the platform switch and a stop in mid-scan.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, skipOnboarding } from './harness.mjs';
import { holding, holdingOnceShown, openModule, orb, serveDist, sidebar, site, startAndStop } from './pages-helpers.mjs';

serveDist();

async function withPage(fn, { onboarding = false } = {}) {
  const b = await openBrowser();
  if (!onboarding) await skipOnboarding(b.context);
  try {
    await fn(b.page, b);
    assert.deepEqual(b.errors, [], 'the page logged errors');
  } finally {
    await b.close();
  }
}

const bytesOf = async (locator) => Number(await locator.getAttribute('data-bytes'));

/** The page is dark, set in Inter and nothing spills out of the window. */
async function assertLook(page) {
  const look = await page.evaluate(async () => {
    await document.fonts.ready;
    return {
      inter: document.fonts.check('14px "Inter Variable"'),
      family: getComputedStyle(document.body).fontFamily,
      background: getComputedStyle(document.body).backgroundColor,
      lang: document.documentElement.lang,
      wide: document.documentElement.scrollWidth > window.innerWidth,
      tall: document.documentElement.scrollHeight > window.innerHeight,
    };
  });
  assert.equal(look.inter, true, 'Inter is loaded');
  assert.match(look.family, /^"Inter Variable"/);
  assert.equal(look.background, 'rgb(7, 11, 30)');
  assert.equal(look.lang, 'es');
  assert.equal(look.wide, false, 'nothing spills out sideways');
  assert.equal(look.tall, false, 'nothing spills out below');
}

describe('main window', () => {
  it('walks the first-run onboarding and remembers it', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/?onboarding=1`);
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Te damos la bienvenida a Norvel').waitFor();
      await screenshot(page, 'onboarding-welcome');
      assert.equal(await dialog.locator('.dots span').count(), 4);
      await dialog.getByRole('button', { name: 'Empezar' }).click();
      await dialog.getByText('Zonas del sistema').waitFor();
      await dialog.getByText('Sin permisos de administrador').waitFor();
      await dialog.getByRole('button', { name: 'Reiniciar como administrador' }).click();
      await dialog.getByText('En la vista previa no se puede reiniciar.').waitFor();
      await screenshot(page, 'onboarding-system-areas');
      await dialog.getByRole('button', { name: 'Ahora no' }).click();
      await dialog.getByText('Avisos útiles, no ruido').waitFor();
      await dialog.getByText('Aún no permitidos').waitFor();
      await dialog.getByRole('button', { name: 'Permitir avisos' }).click();
      await dialog.getByText('Permitidos', { exact: true }).waitFor();
      await dialog.getByRole('button', { name: 'Continuar' }).click();
      await dialog.getByText('Norvel en tu bandeja del sistema').waitFor();
      const tray = dialog.getByRole('switch', { name: 'Mostrar en la bandeja del sistema' });
      assert.equal(await tray.getAttribute('aria-checked'), 'true');
      await tray.click();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('norvel.settings') ?? '{}').tray === false);
      const login = dialog.getByRole('switch', { name: 'Abrir Norvel al iniciar sesión' });
      await login.click();
      await page.waitForFunction(() =>
        document.querySelector('[aria-label="Abrir Norvel al iniciar sesión"]')?.getAttribute('aria-checked') === 'true');
      await screenshot(page, 'onboarding-tray');
      await dialog.getByRole('button', { name: 'Empezar a usar Norvel' }).click();
      await dialog.waitFor({ state: 'detached' });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.settings')));
      assert.deepEqual(stored, { onboarding_done: true, tray: false });
      await screenshot(page, 'tuneup-intro');
    }, { onboarding: true });
  });

  it('plays the tune-up road: analyse, results, clean, confirm, done, and the record in Actividad', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await page.getByRole('heading', { name: 'Puesta a punto' }).waitFor();
      // Before any scan the junk is not measured: the chip claims no verdict.
      await page.getByText('Salud: sin analizar').waitFor();
      assert.equal(await page.getByText(/^Salud: (Excelente|Buena|Aceptable)$/).count(), 0);
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await page.getByRole('heading', { name: 'Analizando…' }).waitFor();
        await page.getByText(/de 12 comprobaciones/).waitFor();
        await screenshot(page, 'tuneup-scanning');
      });
      await orb(page, 'Limpiar').waitFor();
      await page.getByText('listos para limpiar').waitFor();
      await page.getByText(/^Salud: (Excelente|Buena|Aceptable|Requiere atención|Crítica)$/).waitFor();
      await page.getByText('Revísalo antes de borrarlo').waitFor();
      await page.getByText('Cierra Google Chrome para limpiar esto').waitFor();
      await assertLook(page);
      await screenshot(page, 'tuneup-results');
      const ready = await bytesOf(page.locator('.figure').first());
      assert.ok(ready > 0);
      await orb(page, 'Limpiar').click();
      const confirm = page.getByRole('dialog');
      await confirm.getByRole('heading', { name: /^¿Limpiar .+\?$/ }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancelar');
      await screenshot(page, 'tuneup-confirm');
      await holding(page, async () => {
        await confirm.getByRole('button', { name: 'Limpiar' }).click();
        await page.getByRole('heading', { name: 'Limpiando…' }).waitFor();
      });
      await orb(page, 'Hecho').waitFor();
      await page.getByText('Liberaste').waitFor();
      await page.getByText('No se pudo borrar 1 elemento porque estaba en uso o sin permiso:').waitFor();
      await screenshot(page, 'tuneup-done');
      const freed = await bytesOf(page.locator('.figure').first());
      // One demo file always fails, so the freed bytes fall short of the selection by its size.
      assert.equal(freed, ready - 12_000_000);
      const shown = (await page.locator('.figure').first().innerText()).replace(/\s+/g, ' ').trim();
      await sidebar(page, 'Actividad').click();
      await page.getByRole('heading', { name: 'Actividad' }).waitFor();
      const first = page.locator('.records li').first();
      await first.getByText('Ahora mismo').waitFor();
      assert.match(await first.textContent(), /\d+ elementos/);
      assert.equal((await first.locator('.value').innerText()).trim(), shown);
      await assertLook(page);
      await screenshot(page, 'activity');
      const history = await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.history')));
      assert.equal(history.length, 7);
      assert.equal(history[0].freed_bytes, freed);
      await orb(page, 'Hecho').count().then((n) => assert.equal(n, 0, 'dashboards have no orb'));
    });
  });

  it('cleans with a rule unticked and a path excluded on the Limpieza page', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await sidebar(page, 'Limpieza').click();
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await page.getByRole('heading', { name: 'Limpieza' }).waitFor();
      const before = await page.evaluate(() => document.querySelector('header strong')?.textContent);
      // Untick the crash dumps rule (470 MB) and exclude the largest temporary item (412 MB).
      await page.getByRole('checkbox', { name: 'Limpiar Volcados de errores' }).click();
      await page.getByRole('button', { name: 'Archivos temporales', exact: true }).click();
      const item = page.getByRole('checkbox', { name: 'chrome_installer_cache' });
      await item.click();
      assert.equal(await item.isChecked(), false);
      assert.equal(await page.getByRole('checkbox', { name: 'Limpiar Archivos temporales' }).evaluate((e) => e.indeterminate), true);
      const after = await page.evaluate(() => document.querySelector('header strong')?.textContent);
      assert.notEqual(before, after);
      assert.equal(after, '3,5 GB');
      await page.getByRole('button', { name: 'Temporales de Windows', exact: true }).click();
      await page.getByText('Sin permiso para leer esta carpeta.').waitFor();
      await page.getByText('No se pudo leer esta carpeta.').waitFor();
      await page.getByRole('button', { name: 'Caché de Google Chrome', exact: true }).click();
      await page.getByRole('button', { name: 'Cerrar Google Chrome' }).waitFor();
      await page.getByRole('button', { name: 'Archivos temporales', exact: true }).click();
      await assertLook(page);
      await screenshot(page, 'cleanup-results');
      await orb(page, 'Limpiar').click();
      const confirm = page.getByRole('dialog');
      await confirm.getByText('Se borrarán 15 elementos de 5 categorías.').waitFor();
      await screenshot(page, 'cleanup-confirm');
      await confirm.getByRole('button', { name: 'Limpiar' }).click();
      await orb(page, 'Hecho').waitFor();
      const freed = await bytesOf(page.locator('.figure').first());
      // 4 342,2 MB selected by default − 470 MB − 412 MB − the 12 MB file that always fails.
      const history = await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.history')));
      assert.equal(history[0].freed_bytes, freed);
      assert.deepEqual(history[0].ids, ['system.temp', 'system.thumbnails', 'browser.edge', 'browser.firefox', 'dev.npm']);
      assert.equal(freed, 3_448_200_000);
      await screenshot(page, 'cleanup-done');
      await orb(page, 'Hecho').click();
      await page.getByRole('heading', { name: 'Limpieza' }).waitFor();
    });
  });

  it('closes a running program from the results and rescans with its rule chosen', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await sidebar(page, 'Limpieza').click();
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await page.getByRole('button', { name: 'Caché de Google Chrome', exact: true }).click();
      const box = page.getByRole('checkbox', { name: 'Limpiar Caché de Google Chrome' });
      assert.equal(await box.isDisabled(), true);
      // Both views are brief: the closing, then the scan it starts once the program has closed.
      await holdingOnceShown(page, 'Analizando…', async () => {
        await holding(page, async () => {
          await page.getByRole('button', { name: 'Cerrar Google Chrome' }).click();
          await page.getByRole('button', { name: 'Cerrando Google Chrome…' }).waitFor();
        });
        await page.getByRole('heading', { name: 'Analizando…' }).waitFor();
      });
      await orb(page, 'Limpiar').waitFor();
      assert.equal(await page.getByRole('checkbox', { name: 'Limpiar Caché de Google Chrome' }).isChecked(), true);
      assert.equal(await page.getByRole('button', { name: 'Caché de Google Chrome', exact: true }).getAttribute('aria-pressed'), 'true');
    });
  });

  it('drops the late events of a stopped scan', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await startAndStop(page, 'Analizar', /\b([4-9]|1[01]) de 12 comprobaciones/);
      await page.getByRole('heading', { name: 'Puesta a punto' }).waitFor();
      // The stopped demo scan runs on; had its events got through, the count would jump ahead.
      // Every count the new scan shows is recorded as the page changes, from before its start, so
      // that a slow machine neither misses the first count nor samples too few.
      await page.evaluate(() => {
        window.__counts = [];
        new MutationObserver(() => {
          const m = document.body.textContent.match(/(\d+) de 12 comprobaciones/);
          if (m && window.__counts.at(-1) !== Number(m[1])) window.__counts.push(Number(m[1]));
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      const seen = await page.evaluate(() => window.__counts);
      assert.ok(seen.length > 10, `counts shown: ${seen.join(',')}`);
      for (let k = 1; k < seen.length; k++) assert.ok(seen[k] >= seen[k - 1], `count went back: ${seen.join(',')}`);
      assert.ok(seen[0] <= 1, `the new scan started from ${seen[0]}`);
    });
  });

  it('moves through the modules with the arrow keys and shows their intro screens', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      const first = sidebar(page, 'Puesta a punto');
      await first.focus();
      await page.keyboard.press('ArrowUp');
      assert.equal(await first.getAttribute('aria-current'), 'page');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      const protection = sidebar(page, 'Protección');
      assert.equal(await protection.getAttribute('aria-current'), 'page');
      assert.equal(await protection.getAttribute('tabindex'), '0');
      assert.equal(await first.getAttribute('tabindex'), '-1');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Protección');
      await page.getByRole('heading', { name: 'Protección' }).waitFor();
      for (let k = 0; k < 12; k++) await page.keyboard.press('ArrowDown');
      assert.equal(await sidebar(page, 'Actividad').getAttribute('aria-current'), 'page');
      await sidebar(page, 'Desorden').click();
      await page.getByText('Encuentra archivos repetidos y archivos grandes olvidados, y los lleva a la papelera.').waitFor();
      await screenshot(page, 'clutter-intro');
    });
  });

  it('honours the reduced-motion setting', async () => {
    const durations = async (reducedMotion) => {
      const b = await openBrowser({ reducedMotion });
      await skipOnboarding(b.context);
      try {
        await b.page.goto(`${site.base}/`);
        await b.page.locator('.aura').waitFor();
        return await b.page.evaluate(() => ({
          aura: getComputedStyle(document.querySelector('.aura')).animationDuration,
          world: getComputedStyle(document.querySelector('.world')).transitionDuration,
        }));
      } finally {
        await b.close();
      }
    };
    assert.deepEqual(await durations('no-preference'), { aura: '18s', world: '0.6s' });
    assert.deepEqual(await durations('reduce'), { aura: '1e-05s', world: '1e-05s' });
  });

  it('says on each intro only what the module does on the running system', async () => {
    // [platform query, module, words its intro must not hold]
    const cases = [
      ['?platform=linux', 'Protección', ['cámara', 'micrófono', 'Permisos de apps', 'Defensas']],
      // Linux has no rule for logs.
      ['?platform=linux', 'Limpieza', ['registros', 'Registros']],
      ['?platform=linux', 'Automatización', ['punto de restauración', 'Punto de restauración']],
      ['?platform=linux', 'Nube', ['OneDrive', 'iCloud', 'Dropbox, iCloud Drive, Box']],
      ['?platform=linux', 'Velocidad', ['tareas de mantenimiento', 'Tareas de mantenimiento', 'Memoria']],
      ['', 'Desorden', ['Fotos similares', 'fotos parecidas']],
      ['?platform=linux', 'Desorden', ['Fotos similares', 'fotos parecidas']],
      ['', 'Aplicaciones', ['mantenlas al día', 'Actualizaciones']],
      ['?platform=linux', 'Aplicaciones', ['mantenlas al día', 'Actualizaciones']],
    ];
    for (const [query, name, banned] of cases) {
      await withPage(async (page) => {
        await page.goto(`${site.base}/${query}`);
        await openModule(page, name);
        await page.getByRole('heading', { name, exact: true }).waitFor();
        const text = await page.locator('.hero-text').innerText();
        for (const word of banned) assert.ok(!text.includes(word), `${name} (${query || 'Windows'}) promises "${word}": ${text}`);
        assert.equal(await page.locator('.hero-text .features li').count(), 3, `${name} keeps three features`);
      });
    }
    // Windows keeps its own wording.
    await withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await openModule(page, 'Protección');
      await page.getByText('qué apps usan tu cámara o tu micrófono', { exact: false }).waitFor();
    });
  });

  it('keeps the keyboard inside the onboarding card', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/?onboarding=1`);
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Te damos la bienvenida a Norvel').waitFor();
      const inside = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"], dialog'));
      for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Tab']) {
        await page.keyboard.press(key);
        assert.equal(await inside(), true, `after ${key} the focus is on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))}`);
      }
      // Enter presses the card's own button, never the orb behind it.
      await page.keyboard.press('Enter');
      await dialog.getByText('Zonas del sistema').waitFor();
      assert.equal(await inside(), true, 'the next step holds the focus');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Reiniciar como administrador');
      for (let k = 0; k < 6; k++) {
        await page.keyboard.press('Tab');
        assert.equal(await inside(), true, 'Tab stays on the second step');
      }
      // Escape does not close the first-run sequence.
      await page.keyboard.press('Escape');
      await page.waitForTimeout(200);
      assert.equal(await dialog.getByText('Zonas del sistema').isVisible(), true);
      assert.equal(await page.getByText('Analizando', { exact: false }).count(), 0, 'no scan started behind the card');
    }, { onboarding: true });
  });

  it('plays a Linux machine with ?platform=linux', async () => {
    await withPage(async (page) => {
      await page.goto(`${site.base}/?platform=linux&onboarding=1`);
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Te damos la bienvenida a Norvel').waitFor();
      assert.equal(await dialog.locator('.dots span').count(), 3);
      await dialog.getByRole('button', { name: 'Empezar' }).click();
      await dialog.getByText('Avisos útiles, no ruido').waitFor();
      await dialog.getByRole('button', { name: 'Ahora no' }).click();
      await dialog.getByRole('button', { name: 'Empezar a usar Norvel' }).click();
      await sidebar(page, 'Limpieza').click();
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await page.getByRole('button', { name: 'Temporales de Windows', exact: true }).click();
      await page.getByRole('button', { name: 'Por qué' }).click();
      await dialog.getByText('Carpetas protegidas').waitFor();
      await dialog.getByText('Esta carpeta pertenece al sistema o a otro usuario.', { exact: false }).waitFor();
      assert.equal(await dialog.getByText('Sin permisos de administrador').count(), 0);
      await screenshot(page, 'linux-protected-folders');
      await dialog.getByRole('button', { name: 'Entendido' }).click();
      await dialog.waitFor({ state: 'detached' });
    }, { onboarding: true });
  });

  it('drops a navigation that a later one overtook while the page was busy drawing', async () => {
    await withPage(async (page, b) => {
      await page.goto(`${site.base}/`);
      await page.getByRole('heading', { name: 'Puesta a punto' }).waitFor();
      // Every page the stage mounts is counted, and each costs 300 ms of work, as on a loaded
      // machine: clicks made meanwhile queue up behind it.
      await page.evaluate(() => {
        window.__mounted = [];
        new MutationObserver((records) => {
          for (const r of records) for (const n of r.addedNodes) {
            if (n instanceof HTMLElement && n.classList.contains('view')) {
              window.__mounted.push(document.querySelector('[aria-current=page]')?.textContent.trim());
              const until = performance.now() + 300;
              while (performance.now() < until);
            }
          }
        }).observe(document.querySelector('.stage .page'), { childList: true });
      });
      const rows = ['Limpieza', 'Protección', 'Velocidad', 'Aplicaciones', 'Desorden', 'Mapa de espacio', 'Nube', 'Actividad'];
      const points = [];
      for (const name of rows) {
        const box = await page.getByRole('navigation', { name: 'Módulos' }).getByRole('button', { name, exact: true }).boundingBox();
        points.push([box.x + box.width / 2, box.y + box.height / 2]);
      }
      // Twenty-four clicks, three rounds over the rows, sent without waiting for the page.
      const session = await b.context.newCDPSession(page);
      const clicks = [];
      for (let round = 0; round < 3; round++) {
        for (const [x, y] of points) {
          clicks.push(session.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 }));
          clicks.push(session.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 }));
        }
      }
      await Promise.all(clicks);
      await page.waitForFunction(() => document.querySelector('[aria-current=page]')?.textContent.trim() === 'Actividad');
      await page.getByRole('heading', { name: 'Actividad' }).waitFor();
      await page.waitForTimeout(1000);
      const mounted = await page.evaluate(() => window.__mounted);
      // The last click wins, and the clicks made while a page was drawing are not replayed one by one.
      assert.equal(mounted.at(-1), 'Actividad', JSON.stringify(mounted));
      assert.ok(mounted.length <= 6, `${mounted.length} pages drawn for 24 clicks: ${JSON.stringify(mounted)}`);
    });
  });
});

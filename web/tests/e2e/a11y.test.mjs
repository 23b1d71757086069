// Every page and state of the preview checked with axe-core against the WCAG 2.1 A and AA rules:
// each module's intro, its busy screen, its results, the dialogs, the tabs, the onboarding's steps,
// the status window and its views. One browser per platform; axe runs once per state with only
// those rules' tags, so the whole walk stays short.
//
// axe cannot judge text over the window's moving world (gradients and drifting lights) and leaves
// it undecided. So the walk lays the world flat first: each world becomes its base gradient's
// lightest colour, the one text sits on, and the gradient buttons (the orb, the pills) become the
// colour at their middle, under their label. Then every text gets a definite verdict.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import AxeBuilder from '@axe-core/playwright';
import { openBrowser, skipOnboarding } from './harness.mjs';
import { holding, orb, serveDist, sidebar, site } from './pages-helpers.mjs';

serveDist();

const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

const FLAT = `
  .canvas .field, .canvas .light, .canvas .grain, .canvas .shade { display: none !important; }
  .canvas .world { background: var(--top) !important; transition: none !important; }
  .panel { background: var(--world-tuneup-canvas-top) !important; }
  .orb .button, .pill { background: color-mix(in srgb, var(--from), var(--to)) !important; }
  .orb .button { background-image: linear-gradient(var(--orb-shade), var(--orb-shade)) !important; }
  .pill { background-image: linear-gradient(var(--pill-shade), var(--pill-shade)) !important; }
`;

async function flatten(context) {
  await context.addInitScript((css) => {
    document.addEventListener('DOMContentLoaded', () => {
      const style = document.createElement('style');
      style.textContent = css;
      document.head.append(style);
    });
  }, FLAT);
}

/** Runs axe over the page as it stands; collects what it found under `label`. */
async function check(page, label, found) {
  // Entrances have played (reduced motion) and the fonts are in: what axe sees is what shows.
  await page.evaluate(() => document.fonts.ready);
  const result = await new AxeBuilder({ page }).withTags(TAGS).analyze();
  for (const v of result.violations) {
    found.push(`${label}: ${v.id} (${v.help}) at ${v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')} [${n.failureSummary?.split('\n')[1]?.trim() ?? ''}]`).join('; ')}`);
  }
  const headings = await page.evaluate(() =>
    [...document.querySelectorAll('h1')].filter((h) => h.getClientRects().length > 0 && !h.closest('[inert]')).length);
  if (headings < 1) found.push(`${label}: no visible h1`);
}

async function withWalk(query, fn) {
  const b = await openBrowser();
  await skipOnboarding(b.context);
  await flatten(b.context);
  const found = [];
  try {
    await b.page.goto(`${site.base}/${query}`);
    await fn(b.page, (label) => check(b.page, label, found));
    assert.deepEqual(b.errors, [], 'the page logged errors');
  } finally {
    await b.close();
  }
  assert.deepEqual(found, [], found.join('\n'));
}

const dockLabel = (page) => page.locator('.dock button').textContent().then((t) => t?.trim() ?? '');
const settled = (page) =>
  page.waitForFunction(() => {
    const b = document.querySelector('.dock button');
    return !b || b.getAttribute('aria-busy') !== 'true';
  });

/**
 * The intro, the busy screen (held) and the results of a module whose orb starts with "Analizar".
 * The busy screens are the same on both platforms: `busy` false leaves them out.
 */
async function analyse(page, run, name, label, busy) {
  await sidebar(page, name).click();
  await page.getByRole('heading', { name, exact: true }).waitFor();
  await run(`${label} intro`);
  if (busy) {
    await holding(page, async () => {
      await orb(page, 'Analizar').click();
      await page.waitForFunction(() => document.querySelector('.dock button')?.getAttribute('aria-busy') === 'true');
      await run(`${label} busy`);
    });
  } else {
    await orb(page, 'Analizar').click();
  }
  await settled(page);
  await run(`${label} results`);
}

async function walkMain(page, run, platform) {
  const linux = platform === 'linux';
  await page.getByRole('navigation', { name: 'Módulos' }).waitFor();

  // Puesta a punto: intro, scan, results, the confirmation, the clean and its done view.
  await analyse(page, run, 'Puesta a punto', `${platform} tuneup`, !linux);
  await orb(page, 'Limpiar').click();
  await page.getByRole('dialog').waitFor();
  await run(`${platform} tuneup confirm`);
  if (linux) {
    await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
  } else {
    await holding(page, async () => {
      await page.getByRole('dialog').getByRole('button', { name: 'Limpiar' }).click();
      await page.getByRole('heading', { name: 'Limpiando…' }).waitFor();
      await run(`${platform} tuneup cleaning`);
    });
  }
  await orb(page, 'Hecho').waitFor();
  await run(`${platform} tuneup done`);
  await orb(page, 'Hecho').click();

  await sidebar(page, 'Limpieza').click();
  await orb(page, 'Analizar').click();
  await orb(page, 'Limpiar').waitFor();
  await run(`${platform} cleanup results`);

  await analyse(page, run, 'Protección', `${platform} protection`, !linux);
  await analyse(page, run, 'Velocidad', `${platform} speed`, !linux);

  await analyse(page, run, 'Automatización', `${platform} automation`, !linux);
  for (const tab of await page.getByRole('tab').all()) {
    const name = (await tab.textContent())?.trim() ?? '';
    if ((await tab.getAttribute('aria-selected')) !== 'true') {
      await tab.click();
      await page.getByRole('tab', { name, selected: true }).waitFor();
      await settled(page);
    }
    await run(`${platform} automation tab ${name}`);
  }

  await analyse(page, run, 'Aplicaciones', `${platform} apps`, !linux);
  await page.locator('.stage input[type="checkbox"]:not(:disabled)').first().check();
  await orb(page, 'Desinstalar').click();
  await page.getByRole('dialog').waitFor();
  await run(`${platform} apps confirm`);
  await page.getByRole('dialog').getByRole('button', { name: 'Cancelar' }).click();

  await analyse(page, run, 'Desorden', `${platform} clutter`, !linux);
  for (const tab of await page.getByRole('tab').all()) {
    await tab.click();
    await run(`${platform} clutter tab ${(await tab.textContent())?.trim()}`);
  }

  await analyse(page, run, 'Mapa de espacio', `${platform} spacemap`, !linux);
  // One folder down: the centre then says how to go back up.
  await page.locator('.rows button.open:not(:disabled)').first().click();
  await page.getByText('Clic en el centro para subir').waitFor();
  await run(`${platform} spacemap folder`);
  await analyse(page, run, 'Nube', `${platform} cloud`, !linux);
  if (!linux && (await dockLabel(page)) === 'Liberar') await run(`${platform} cloud choices`);

  await sidebar(page, 'Herramientas').click();
  await page.getByRole('heading', { name: 'Herramientas' }).waitFor();
  await run(`${platform} tools`);
  await sidebar(page, 'Actividad').click();
  await page.getByRole('heading', { name: 'Actividad' }).waitFor();
  await run(`${platform} activity`);
}

describe('accessibility (axe-core, WCAG 2.1 A and AA)', () => {
  it('finds no violation on any page or state of the Windows preview', async () => {
    await withWalk('', (page, run) => walkMain(page, run, 'windows'));
  });

  it('finds no violation on any page or state of the Linux preview', async () => {
    await withWalk('?platform=linux', (page, run) => walkMain(page, run, 'linux'));
  });

  it('finds no violation in the onboarding and the status window', async () => {
    await withWalk('?onboarding=1', async (page, run) => {
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Te damos la bienvenida a Norvel').waitFor();
      await run('onboarding welcome');
      await dialog.getByRole('button', { name: 'Empezar' }).click();
      await dialog.getByText('Zonas del sistema').waitFor();
      await run('onboarding system areas');
      await dialog.getByRole('button', { name: 'Ahora no' }).click();
      await dialog.getByText('Avisos útiles, no ruido').waitFor();
      await run('onboarding notifications');
      await dialog.getByRole('button', { name: 'Permitir avisos' }).click();
      await dialog.getByRole('button', { name: 'Continuar' }).click();
      await dialog.getByText('Norvel en tu bandeja del sistema').waitFor();
      await run('onboarding tray');

      await page.setViewportSize({ width: 380, height: 520 });
      await page.goto(`${site.base}/index.html#status`);
      await page.getByText('Puntuación 80 de 100').waitFor();
      await run('status overview');
      for (const [tile, title] of [[/Memoria/, 'Apps que más memoria usan'], [/Procesador/, 'Apps que más procesador usan']]) {
        await page.getByRole('button', { name: tile }).click();
        await page.getByText(title).waitFor();
        await page.locator('.apps li .app-text').first().waitFor();
        await run(`status ${title}`);
        await page.getByRole('button', { name: 'Resumen' }).click();
        await page.getByText('Estado del equipo').waitFor();
      }
    });
  });
});

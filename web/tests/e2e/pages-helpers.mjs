// Helpers shared by the module flows: one fresh browser per flow over the built page in the
// preview, the orb and sidebar lookups, and the check that the page logged no errors.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { openBrowser, screenshot, skipOnboarding, startServer } from './harness.mjs';

export { screenshot };

let server;
export const site = { base: '' };

export function serveDist() {
  before(async () => {
    server = await startServer();
    site.base = `http://127.0.0.1:${server.address().port}`;
  });
  after(() => server.close());
}

/** Runs `fn` on a fresh page of the main window at `query`, with the onboarding already done. */
export async function withPage(fn, query = '') {
  const b = await openBrowser();
  await skipOnboarding(b.context);
  try {
    await b.page.goto(`${site.base}/${query}`);
    await fn(b.page, b);
    assert.deepEqual(b.errors, [], 'the page logged errors');
  } finally {
    await b.close();
  }
}

export const orb = (page, name) => page.locator('.dock').getByRole('button', { name, exact: true });
export const sidebar = (page, name) =>
  page.getByRole('navigation', { name: 'Módulos' }).getByRole('button', { name, exact: true });

/**
 * Starts a task with the orb's `start` and stops it with its "Detener", once `until` (a pattern of
 * the page's text) holds when given. Both clicks happen in the page, the second in the same turn
 * as the change that shows "Detener" (or that makes `until` hold): the demo task, which runs on
 * timers, cannot end in between however slow the machine. Clicked from outside, a slow machine
 * could let it end first, and the click would land on the orb's next action.
 */
export async function startAndStop(page, start = 'Analizar', until = null) {
  await orb(page, start).waitFor();
  await page.evaluate(([start, until]) => new Promise((done, fail) => {
    const button = (name) => [...document.querySelectorAll('.dock button')].find((b) => b.textContent.trim() === name);
    const ready = () => button('Detener') && (!until || new RegExp(until).test(document.body.textContent ?? ''));
    const watch = new MutationObserver(() => stop());
    const limit = setTimeout(() => { watch.disconnect(); fail(new Error(`no "Detener" after "${start}"`)); }, 60_000);
    function stop() {
      if (!ready()) return false;
      watch.disconnect();
      clearTimeout(limit);
      button('Detener').click();
      done();
      return true;
    }
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    button(start).click();
    stop();
  }), [start, until?.source ?? null]);
}

/**
 * Runs `fn` with the preview's demo tasks held: every demo wait that runs its time meanwhile stays
 * pending until `fn` has ended, so a progress view the demo shows only briefly is still there for
 * `fn` to check, however slow the machine. The tasks then go on.
 */
export async function holding(page, fn) {
  await page.evaluate(() => {
    let release;
    window.__norvelPreviewHold = new Promise((resolve) => { release = resolve; });
    window.__norvelPreviewRelease = () => { window.__norvelPreviewHold = null; release(); };
  });
  try {
    await fn();
  } finally {
    await page.evaluate(() => window.__norvelPreviewRelease());
  }
}

/**
 * Runs `fn` with the preview's demo tasks held from the moment `text` shows in the page, as
 * `holding` does from the start: for a brief view that comes after a step `fn` must first let run
 * (a program closed, then the scan it starts). The page starts the hold in the same turn as it
 * draws `text`, before any demo wait of that view can end, however slow the machine.
 */
export async function holdingOnceShown(page, text, fn) {
  await whenShown(page, text, 'hold');
  try {
    await fn();
  } finally {
    await page.evaluate(() => window.__norvelPreviewReleaseShown());
  }
}

/**
 * Starts noting, in the page, whether `text` ever shows; the returned function waits until it has.
 * `text` is a string the page's text contains, or a pattern one of its lines matches. For a line
 * that a view shows only briefly by its own clock, or that a demo step draws and the next replaces,
 * with no demo wait to hold: the page notes the line in the same turn as it is drawn, before its
 * next timer can replace it, however slow the machine. A look from outside could come after the
 * line has gone.
 */
export async function noting(page, text) {
  const key = await whenShown(page, text, 'note');
  return () => page.waitForFunction((key) => window.__norvelSeen[key], key);
}

/**
 * Watches the page until `text` shows (a string its text contains, or a pattern one of its lines
 * matches) and, in the same turn as it is drawn, notes it in `window.__norvelSeen` and, when `then`
 * is 'hold', starts holding the demo's tasks until `window.__norvelPreviewReleaseShown()`. Returns
 * the key it is noted under.
 */
async function whenShown(page, text, then) {
  const key = String(text);
  const pattern = text instanceof RegExp ? [text.source, text.flags.replace('m', '') + 'm'] : null;
  await page.evaluate(([key, text, pattern, then]) => {
    const seen = (window.__norvelSeen ??= {});
    seen[key] = false;
    const shows = pattern ? (all) => new RegExp(...pattern).test(all) : (all) => all.includes(text);
    let release;
    const hold = new Promise((resolve) => { release = resolve; });
    const look = () => {
      if (!shows(document.body.innerText)) return;
      watch.disconnect();
      seen[key] = true;
      if (then === 'hold') window.__norvelPreviewHold = hold;
    };
    const watch = new MutationObserver(look);
    if (then === 'hold') {
      window.__norvelPreviewReleaseShown = () => {
        watch.disconnect();
        if (window.__norvelPreviewHold === hold) window.__norvelPreviewHold = null;
        release();
      };
    }
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    look();
  }, [key, pattern ? null : text, pattern, then]);
  return key;
}

/** Opens a module from the sidebar. */
export async function openModule(page, name) {
  await sidebar(page, name).click();
}

/** The texts of the page that are not Spanish words of the demo: a crude check for English left in place. */
export async function assertNoEnglish(page) {
  const text = await page.locator('main').innerText();
  for (const word of [' the ', 'Loading', 'Error', 'undefined', 'NaN', '[object']) {
    assert.ok(!text.includes(word), `the page shows "${word}"`);
  }
}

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

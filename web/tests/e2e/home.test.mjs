// The page tests' browser keeps out of the home of whoever runs them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeBrowser, openBrowser } from './harness.mjs';
import { serveDist, site } from './pages-helpers.mjs';

serveDist();

describe('browser under test', () => {
  it('writes nothing into the home or XDG folders of the person running the tests', async () => {
    const home = mkdtempSync(join(tmpdir(), 'norvel-web-home-'));
    // The browser starts under this home, and has ended (with whatever it writes on the way out)
    // before the home is looked at.
    await closeBrowser();
    const saved = { HOME: process.env.HOME, XDG_CONFIG_HOME: process.env.XDG_CONFIG_HOME, XDG_CACHE_HOME: process.env.XDG_CACHE_HOME };
    process.env.HOME = home;
    delete process.env.XDG_CONFIG_HOME;
    delete process.env.XDG_CACHE_HOME;
    try {
      const b = await openBrowser();
      try {
        await b.page.goto(`${site.base}/index.html`);
        await b.page.waitForLoadState('load');
      } finally {
        await b.close();
        await closeBrowser();
      }
      assert.deepEqual(readdirSync(home), []);
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
      rmSync(home, { recursive: true, force: true });
    }
  });
});

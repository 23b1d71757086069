// Shared set-up of the page tests: a static server over the built dist/ and Debian's Chromium
// driven headless through playwright-core, each test in a fresh profile.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const dist = resolve(here, '..', '..', '..', 'dist');
export const shots = resolve(here, '..', '..', 'test-results', 'screens');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.json': 'application/json',
};

// The same policy the desktop shell sends, so a page that breaks it fails here too.
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc:";

export function startServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, '');
    let file = join(dist, path);
    if (!file.startsWith(dist)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!path || statSync(file).isDirectory()) file = join(dist, 'index.html');
    } catch {
      file = join(dist, 'index.html');
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers = { 'content-type': type };
    if (type.startsWith('text/html')) headers['content-security-policy'] = CSP;
    res.writeHead(200, headers).end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// Chromium writes beside its profile too (crash reports under the configuration folder, dconf's
// cache): a home and XDG folders of its own inside the test's temporary folder keep it out of the
// home of whoever runs the tests.
function browserEnv(folder) {
  const env = { ...process.env };
  env.HOME = join(folder, 'home');
  for (const [name, sub] of [['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_DATA_HOME', 'data']]) {
    env[name] = join(folder, sub);
  }
  for (const sub of ['home', 'config', 'cache', 'data']) mkdirSync(join(folder, sub), { recursive: true });
  return env;
}

// One Chromium per test file, started by the first test that needs it and closed after the file's
// last: a start costs seconds on a loaded machine, a new context a fraction of that. Each test still
// gets a context of its own, which is a fresh profile (no storage, cookies or cache of another test).
let launched = null;

function browser() {
  if (!launched) {
    const folder = mkdtempSync(join(tmpdir(), 'norvel-web-'));
    const start = chromium.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
      env: browserEnv(folder),
    });
    launched = { folder, start };
    // A browser that went away (a crash) is started again by the next test.
    const gone = () => {
      if (launched?.start === start) launched = null;
      rmSync(folder, { recursive: true, force: true });
    };
    start.then((b) => b.on('disconnected', gone), gone);
  }
  return launched.start;
}

/** Closes the file's browser, if one is up; the next test that opens a page starts another. */
export async function closeBrowser() {
  const current = launched;
  launched = null;
  if (!current) return;
  const b = await current.start.catch(() => null);
  await b?.close();
  rmSync(current.folder, { recursive: true, force: true });
}

after(closeBrowser);

/** Opens a fresh browser profile (a new context of the file's browser) with one page at 1180 × 760. */
export async function openBrowser({ reducedMotion = 'reduce' } = {}) {
  const context = await (await browser()).newContext({
    viewport: { width: 1180, height: 760 },
    reducedMotion,
    locale: 'es-ES',
    timezoneId: 'Europe/Madrid',
  });
  // Every wait is for an outcome (a text, a state), never for a time: the limit is generous so that
  // a loaded machine does not fail a test, and a passing wait returns the moment its outcome is there.
  context.setDefaultTimeout(60_000);
  const page = await context.newPage();
  page.setDefaultTimeout(60_000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
    },
  };
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

/** Marks the onboarding as done before the page loads (the preview keeps settings in local storage). */
export async function skipOnboarding(context) {
  await context.addInitScript(() => {
    if (!localStorage.getItem('norvel.settings')) {
      localStorage.setItem('norvel.settings', JSON.stringify({ onboarding_done: true, tray: true }));
    }
  });
}

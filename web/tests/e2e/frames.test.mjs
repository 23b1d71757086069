// The window's frames and what it keeps alive: the frame (sidebar and window buttons) shows before
// any command answers; no frame of a scan start or of an onboarding step change lacks the window
// buttons or shows the step dots twice; the window under the onboarding rests while it is up;
// visiting every module many times leaves the listeners, timers, animations and elements where they
// were; the endless loops rest when nothing moves.
// The counting is done by this test's own init script and the browser's devtools counters: the
// page ships nothing for it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, skipOnboarding } from './harness.mjs';
import { holding, orb, serveDist, sidebar, site } from './pages-helpers.mjs';

serveDist();

const MODULES = ['Puesta a punto', 'Limpieza', 'Protección', 'Velocidad', 'Automatización', 'Aplicaciones',
  'Desorden', 'Mapa de espacio', 'Nube', 'Herramientas', 'Actividad'];
const BUTTONS = ['Minimizar', 'Maximizar', 'Cerrar'];

async function withPage(fn, { motion = false, onboarding = false, init = null } = {}) {
  const b = await openBrowser({ reducedMotion: motion ? 'no-preference' : 'reduce' });
  if (!onboarding) await skipOnboarding(b.context);
  if (init) await b.context.addInitScript(init);
  try {
    await fn(b.page, b);
    assert.deepEqual(b.errors, [], 'the page logged errors');
  } finally {
    await b.close();
  }
}

// Samples the page every 10 ms (and every animation frame) into window.__frames until stopped:
// per sample, how many title-bar buttons are drawn and on top at their centre, how many rows of
// step dots and dialogs exist.
function startSampling() {
  window.__frames = [];
  window.__sampling = true;
  // Why a button is not drawn: '' when it is.
  const missing = (el) => {
    if (!el) return 'absent';
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return 'no size';
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) < 0.99) return `hidden by ${e.tagName}.${e.className}`;
    }
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!top) return `outside the view at ${Math.round(r.left)},${Math.round(r.top)} (page scrolled to ${scrollX},${scrollY}; ${document.scrollingElement.scrollTop})`;
    return top !== el && !el.contains(top) ? `covered by ${top.tagName}.${top.className}` : '';
  };
  const look = () => {
    if (!window.__sampling) return;
    const why = ['Minimizar', 'Maximizar', 'Cerrar']
      .map((l) => missing(document.querySelector(`button[aria-label="${l}"]`)));
    window.__frames.push({
      buttons: why.filter((w) => !w).length,
      why: why.filter((w) => w).join('; '),
      dots: document.querySelectorAll('.dots').length,
      dialogs: document.querySelectorAll('[role="dialog"]').length,
    });
  };
  const frame = () => { look(); if (window.__sampling) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const tick = () => { look(); if (window.__sampling) setTimeout(tick, 10); };
  tick();
}

// Test-only bookkeeping installed before the page runs: live timers, intervals, animation frames
// and event listeners, counted as the page adds and removes them.
function countLiveWork() {
  const live = { timeouts: new Set(), intervals: new Set(), frames: new Set(), listeners: new Map() };
  window.__live = () => ({
    timeouts: live.timeouts.size,
    intervals: live.intervals.size,
    frames: live.frames.size,
    listeners: [...live.listeners.values()].reduce((n, set) => n + set.size, 0),
  });
  window.__counting = true;
  const { setTimeout: st, clearTimeout: ct, setInterval: si, clearInterval: ci } = window;
  const raf = window.requestAnimationFrame.bind(window), caf = window.cancelAnimationFrame.bind(window);
  window.setTimeout = function (fn, ms, ...rest) {
    const id = st(function () { live.timeouts.delete(id); if (typeof fn === 'function') fn.apply(this, rest); }, ms);
    live.timeouts.add(id);
    return id;
  };
  window.clearTimeout = (id) => { live.timeouts.delete(id); ct(id); };
  window.setInterval = function (...args) { const id = si(...args); live.intervals.add(id); return id; };
  window.clearInterval = (id) => { live.intervals.delete(id); ci(id); };
  window.requestAnimationFrame = (fn) => { const id = raf((t) => { live.frames.delete(id); fn(t); }); live.frames.add(id); return id; };
  window.cancelAnimationFrame = (id) => { live.frames.delete(id); caf(id); };
  const add = EventTarget.prototype.addEventListener, remove = EventTarget.prototype.removeEventListener;
  const key = (type, fn, options) => `${type}|${typeof options === 'boolean' ? options : !!options?.capture}`;
  const held = new WeakMap();  // listener -> id, so one function counts once per target, type and phase
  let next = 0;
  const idOf = (fn) => { if (!held.has(fn)) held.set(fn, ++next); return held.get(fn); };
  EventTarget.prototype.addEventListener = function (type, fn, options) {
    if (fn && window.__counting) {
      if (!live.listeners.has(this)) live.listeners.set(this, new Set());
      live.listeners.get(this).add(`${key(type, fn, options)}|${idOf(fn)}`);
    }
    return add.call(this, type, fn, options);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, options) {
    if (fn) live.listeners.get(this)?.delete(`${key(type, fn, options)}|${idOf(fn)}`);
    return remove.call(this, type, fn, options);
  };
  // Listeners on nodes that left the document die with them.
  window.__prune = () => {
    for (const target of [...live.listeners.keys()]) {
      if (target instanceof Node && !target.isConnected) live.listeners.delete(target);
    }
  };
}

// Waits until the page rests (the loops paused, no finite animation left running) and, when
// `limit` is given, until the live counts have come back to it (a loaded machine only delays
// that); then reads the counts.
async function settled(page, cdp, limit = null) {
  await page.waitForFunction((limit) => {
    if (!document.documentElement.classList.contains('still')) return false;
    const finite = document.getAnimations().filter((a) => a.playState === 'running'
      && (a.effect?.getComputedTiming().iterations ?? 1) !== Infinity);
    if (finite.length) return false;
    window.__prune();
    if (!limit) return true;
    const live = window.__live();
    return Object.keys(live).every((k) => live[k] <= limit[k]);
  }, limit, { polling: 100 }).catch(() => {});
  await page.evaluate(() => window.__prune());
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const page_ = await page.evaluate(() => {
    return { ...window.__live(), animations: document.getAnimations().length, elements: document.getElementsByTagName('*').length };
  });
  return { ...page_, nodes: dom.nodes, jsEventListeners: dom.jsEventListeners, documents: dom.documents };
}

describe('the window frame', () => {
  it('shows the sidebar, the window buttons and the stage while no command has answered', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      // Inside the shell with a bridge that never answers: every command stays pending.
      const nav = page.getByRole('navigation', { name: 'Módulos' });
      await nav.getByRole('button').first().waitFor();
      assert.equal(await nav.getByRole('button').count(), MODULES.length);
      for (const label of BUTTONS) assert.ok(await page.getByRole('button', { name: label, exact: true }).isVisible(), label);
      assert.ok(await page.getByRole('heading', { name: 'Puesta a punto' }).isVisible(), 'the intro is drawn');
      assert.ok(await orb(page, 'Analizar').isVisible(), 'the orb is drawn');
      const posted = await page.evaluate(() => window.__posted.length);
      assert.ok(posted > 0, 'the page did ask the shell for its data');
    }, {
      init: () => {
        window.__posted = [];
        window.__NORVEL__ = { post(text) { window.__posted.push(text); } };
      },
    }));

  it('keeps the window buttons drawn on every frame while a scan starts', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await orb(page, 'Analizar').waitFor();
      await page.evaluate(startSampling);
      // The scan is held so its page stays for the whole entrance, however slow the machine.
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await orb(page, 'Detener').waitFor();
        // The new page's entrance, sampled to its end.
        await page.waitForFunction(() => window.__frames.length > 60 && !document.getAnimations()
          .some((a) => a.playState === 'running' && (a.effect?.getComputedTiming().iterations ?? 1) !== Infinity));
      });
      const frames = await page.evaluate(() => { window.__sampling = false; return window.__frames; });
      assert.ok(frames.length > 20, `enough frames sampled (${frames.length})`);
      const missing = frames.filter((f) => f.buttons !== 3);
      assert.deepEqual(missing.slice(0, 3), [], `${missing.length} of ${frames.length} frames without all three window buttons`);
    }, { motion: true }));

  it('shows the page, and a busy screen with its art, in every frame of a page change', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await orb(page, 'Analizar').waitFor();
      // Per frame: how much of the stage's page is drawn (its opacity, times its parents'), and
      // whether a busy screen's art is loaded and drawn whole.
      await page.evaluate(() => {
        window.__pages = [];
        window.__sampling = true;
        const shown = (el) => {
          let o = 1;
          for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
          return o;
        };
        const look = () => {
          if (!window.__sampling) return;
          const view = document.querySelector('.stage .view');
          const hero = view?.querySelector('.hero-split .hero');
          const img = hero?.querySelector('img');
          window.__pages.push({
            page: view ? Math.round(shown(view) * 100) / 100 : 0,
            busy: !!hero,
            art: hero ? Math.round(Number(getComputedStyle(hero).opacity) * 100) / 100 : null,
            loaded: img ? img.complete && img.naturalWidth > 0 : null,
          });
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
      await holding(page, async () => {
        await orb(page, 'Analizar').click();
        await orb(page, 'Detener').waitFor();
        await page.waitForFunction(() => window.__pages.length > 40 && !document.getAnimations()
          .some((a) => a.playState === 'running' && (a.effect?.getComputedTiming().iterations ?? 1) !== Infinity));
      });
      const frames = await page.evaluate(() => { window.__sampling = false; return window.__pages; });
      const empty = frames.filter((f) => f.page < 0.45);
      assert.deepEqual(empty.slice(0, 3), [], `${empty.length} of ${frames.length} frames with the stage all but empty`);
      const busy = frames.filter((f) => f.busy);
      assert.ok(busy.length > 10, `the busy screen was sampled (${busy.length} frames)`);
      const bare = busy.filter((f) => f.art < 0.99 || !f.loaded);
      assert.deepEqual(bare.slice(0, 3), [], `${bare.length} of ${busy.length} busy frames without their art`);
    }, { motion: true }));

  it('draws the step dots once through every onboarding step change', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await page.getByRole('button', { name: 'Empezar', exact: true }).waitFor();
      await page.evaluate(startSampling);
      await page.getByRole('button', { name: 'Empezar', exact: true }).click();
      await page.getByRole('heading', { name: 'Te damos la bienvenida a Norvel' }).waitFor({ state: 'detached' });
      await page.waitForFunction(() => window.__frames.length > 60 && !document.getAnimations()
        .some((a) => a.playState === 'running' && (a.effect?.getComputedTiming().iterations ?? 1) !== Infinity));
      const frames = await page.evaluate(() => { window.__sampling = false; return window.__frames; });
      assert.ok(frames.length > 20, `enough frames sampled (${frames.length})`);
      const doubled = frames.filter((f) => f.dots !== 1 || f.dialogs !== 1);
      assert.deepEqual(doubled.slice(0, 3), [], `${doubled.length} of ${frames.length} frames with the dots or the card drawn twice (or not at all)`);
      assert.ok(await page.locator('.dots span').count() >= 3, 'one dot per step');
      assert.equal(await page.locator('.dots span.on').count(), 1, 'one highlighted dot');
    }, { motion: true, onboarding: true }));

  it('rests the window under the onboarding while it is up and resumes it after', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await page.getByRole('button', { name: 'Empezar', exact: true }).waitFor();
      // The running animations inside and outside the onboarding's backdrop.
      const running = () => page.evaluate(() => {
        const all = document.getAnimations().filter((a) => a.playState === 'running');
        const inside = all.filter((a) => a.effect?.target?.closest('.backdrop'));
        return { inside: inside.length, outside: all.length - inside.length };
      });
      await page.mouse.move(300, 300);
      const up = await running();
      assert.equal(up.outside, 0, 'nothing below the dialog moves');
      assert.ok(up.inside > 0, 'the card\'s art moves');
      for (const label of ['Empezar', 'Ahora no', 'Ahora no', 'Empezar a usar Norvel']) {
        await page.getByRole('dialog').getByRole('button', { name: label, exact: true }).click();
      }
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      await page.mouse.move(310, 300);
      assert.ok((await running()).outside > 0, 'the window moves again');
    }, { motion: true, onboarding: true }));
});

describe('module visits', () => {
  it('leave listeners, timers, animations and elements where they were', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      const cdp = await page.context().newCDPSession(page);
      await sidebar(page, MODULES[0]).waitFor();
      for (const name of MODULES) await sidebar(page, name).click();  // every page once
      await sidebar(page, MODULES[0]).click();
      const before = await settled(page, cdp);
      for (let round = 0; round < 3; round++) {
        for (const name of MODULES) await sidebar(page, name).click();
      }
      await sidebar(page, MODULES[0]).click();
      const after = await settled(page, cdp, before);
      assert.equal(after.documents, before.documents, 'documents');
      for (const what of ['timeouts', 'intervals', 'frames', 'listeners', 'animations', 'elements']) {
        assert.ok(after[what] <= before[what], `${what}: ${before[what]} before, ${after[what]} after 33 visits`);
      }
      // Detached elements kept alive by something would show in the heap's node count.
      assert.ok(after.nodes <= before.nodes + 20, `nodes: ${before.nodes} before, ${after.nodes} after`);
      assert.ok(after.jsEventListeners <= before.jsEventListeners, `listeners: ${before.jsEventListeners} before, ${after.jsEventListeners} after`);
    }, { init: countLiveWork }));

  // WebKitGTK keeps every element a script animation (`element.animate`) ever moved, with all below
  // it, after the page drops it: Chromium frees them, so only counting the calls shows the fault.
  it('enter with the stylesheet\'s animations and start no script animation', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await sidebar(page, MODULES[0]).waitFor();
      // The entrances that started since the last call.
      const entering = () => page.evaluate(() => window.__entered.splice(0));
      for (const name of [...MODULES.slice(1), MODULES[0]]) {  // the first page is up already
        await entering();
        await sidebar(page, name).click();
        await page.waitForFunction(() => window.__entered.includes('entrance-page'));
        assert.ok((await entering()).includes('entrance-page'), `${name}: the page fades in`);
      }
      // A scan's pages and its results, whose rows enter one after another.
      await orb(page, 'Analizar').click();
      await orb(page, 'Limpiar').waitFor();
      await page.waitForFunction(() => window.__entered.includes('entrance-fly'));
      assert.deepEqual(await page.evaluate(() => window.__scripted), [], 'script animations started');
    }, { motion: true, init: () => {
      window.__scripted = [];
      window.__entered = [];
      document.addEventListener('animationstart', (e) => window.__entered.push(e.animationName), true);
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (...args) {
        window.__scripted.push(`${this.tagName}.${this.className}`);
        return animate.apply(this, args);
      };
    } }));

  it('play an entrance that starts while the window rests', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await sidebar(page, MODULES[0]).waitFor();
      await page.waitForFunction(() => document.documentElement.classList.contains('still'), null);
      // A click from the page itself: no input event reaches the window, so it stays at rest, as
      // when a scan ends and its results appear with nobody at the machine.
      const states = await page.evaluate(([name]) => {
        const row = [...document.querySelectorAll('nav[aria-label="Módulos"] button')]
          .find((b) => b.textContent.trim() === name);
        row.click();
        return new Promise((done) => requestAnimationFrame(() => done({
          still: document.documentElement.classList.contains('still'),
          entrances: document.getAnimations().filter((a) => a.effect?.target?.hasAttribute('data-entrance'))
            .map((a) => `${a.animationName} ${a.playState}`),
        })));
      }, [MODULES[1]]);
      assert.equal(states.still, true);
      assert.ok(states.entrances.length > 0, 'the new page enters');
      assert.ok(states.entrances.every((s) => s.endsWith(' running')), `entrances: ${states.entrances}`);
    }, { motion: true }));

  it('the endless loops rest a few seconds after the last input and resume on the next', () =>
    withPage(async (page) => {
      await page.goto(`${site.base}/`);
      await orb(page, 'Analizar').waitFor();
      await page.mouse.move(300, 300);
      const state = () => page.evaluate(() => {
        const running = document.getAnimations().filter((a) => a.playState === 'running'
          && (a.effect?.getComputedTiming().iterations ?? 1) === Infinity).length;
        return { still: document.documentElement.classList.contains('still'), running };
      });
      const moving = await state();
      assert.equal(moving.still, false);
      assert.ok(moving.running > 0, 'the background and the orb move');
      // No input from here on: the page comes to rest by itself.
      await page.waitForFunction(() => document.documentElement.classList.contains('still'), null);
      assert.deepEqual(await state(), { still: true, running: 0 }, 'everything endless rests');
      await page.mouse.move(320, 310);
      const again = await state();
      assert.equal(again.still, false);
      assert.ok(again.running > 0, 'and moves again');
    }, { motion: true }));
});

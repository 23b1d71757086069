// The window's store: the start-up read, the first-run sequence, and the moves to the tune-up and
// cleanup pages. The native commands are replaced by the command fake.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);

const { flush, report, rule, scanQueue, scanWith, resetCommands } = await import('./cleanup-fixtures');
const calls = fake.calls;
const { appStore, AppStore, OVERTAKE_MS } = await import('../../src/stores/app.svelte');
const { cleanupStore } = await import('../../src/stores/cleanup.svelte');
const commands = await import('../../src/lib/commands');

beforeEach(() => {
  resetCommands(fake);
  cleanupStore.finish();
  appStore.module = 'tuneup';
  cleanupStore.error = null;
  appStore.onboarding = null;
});

describe('load', () => {
  it('reads platform, settings, rules and system, and opens the onboarding when it is not done', async () => {
    await appStore.load();
    expect(appStore.platform?.os).toBe('windows');
    expect(appStore.onboarding).toBe('welcome');
    expect(appStore.onboardingSingle).toBe(false);
    expect(cleanupStore.rules).toHaveLength(1);
    expect(calls).toContainEqual({ name: 'system_info', args: [null] });
  });
});

describe('a failed load', () => {
  it('stops at the first failure, keeps its text and opens no onboarding before the settings', async () => {
    cleanupStore.rules = [];
    vi.mocked(commands.get_settings).mockRejectedValueOnce('No se pudo leer.');
    await appStore.load();
    expect(cleanupStore.error).toBe('No se pudo leer.');
    expect(appStore.onboarding).toBeNull();
    expect(cleanupStore.rules).toEqual([]);
  });
});

describe('review', () => {
  it('review focuses the first rule of a category on the cleanup page', async () => {
    await scanWith([rule('a'), rule('b', { category: 'browser' })]);
    appStore.review('browser');
    expect(cleanupStore.focusRule).toBe('b');
    expect(appStore.module).toBe('cleanup');
  });
});

describe('tray scan', () => {
  it('starts a tune-up scan from the intro and from a finished clean', async () => {
    appStore.module = 'activity';
    appStore.trayScan();
    expect(appStore.module).toBe('tuneup');
    expect(cleanupStore.phase).toBe('scanning');
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a')]));
    await flush();
    cleanupStore.phase = 'done';
    appStore.trayScan();
    expect(scanQueue).toHaveLength(1);
  });

  it('analyses afresh while the results of an earlier scan are on screen', async () => {
    // Results read before a clean elsewhere emptied what they list are no answer to a new scan.
    await scanWith([rule('a')]);
    appStore.module = 'cleanup';
    cleanupStore.confirmOpen = true;
    appStore.trayScan();
    expect(appStore.module).toBe('tuneup');
    expect(cleanupStore.phase).toBe('scanning');
    expect(cleanupStore.confirmOpen).toBe(false);
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('b')]));
    await flush();
    expect(cleanupStore.phase).toBe('ready');
    expect(cleanupStore.report?.rules.map((r) => r.rule_id)).toEqual(['b']);
  });

  it('starts no second scan while one runs, and lets a clean under way finish', async () => {
    void cleanupStore.startScan();
    appStore.trayScan();
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a')]));
    await flush();
    void cleanupStore.startClean();
    appStore.trayScan();
    expect(cleanupStore.phase).toBe('cleaning');
    expect(scanQueue).toHaveLength(0);
  });
});

describe('onboarding', () => {
  it('brings the last step back with the reason when the end of the sequence cannot be saved', async () => {
    appStore.platform = { os: 'windows', elevated: true, can_elevate: true };
    appStore.onboardingSingle = false;
    appStore.onboarding = 'tray';
    vi.mocked(commands.set_settings).mockRejectedValueOnce('No se encontró la carpeta de configuración.');
    appStore.advanceOnboarding();
    expect(appStore.onboarding).toBeNull();
    await flush();
    expect(appStore.onboarding).toBe('tray');
    expect(appStore.onboardingSingle).toBe(false);
    expect(appStore.onboardingError).toBe('No se encontró la carpeta de configuración.');
    appStore.advanceOnboarding();
    expect(appStore.onboardingError).toBeNull();
    await flush();
    expect(appStore.onboarding).toBeNull();
    expect(appStore.onboardingError).toBeNull();
  });

  it('walks the four Windows steps and saves onboarding_done at the end', async () => {
    appStore.platform = { os: 'windows', elevated: false, can_elevate: true };
    appStore.onboardingSingle = false;
    appStore.onboarding = 'welcome';
    const seen: string[] = [];
    while (appStore.onboarding) {
      seen.push(appStore.onboarding);
      appStore.advanceOnboarding();
    }
    expect(seen).toEqual(['welcome', 'systemAreas', 'notifications', 'tray']);
    await flush();
    expect(calls).toContainEqual({ name: 'set_settings', args: [{ onboarding_done: true, tray: true }] });
  });

  it('has three steps when elevated or off Windows', () => {
    appStore.platform = { os: 'windows', elevated: true, can_elevate: true };
    expect(appStore.onboardingSteps).toEqual(['welcome', 'notifications', 'tray']);
    appStore.platform = { os: 'linux', elevated: false, can_elevate: false };
    expect(appStore.onboardingSteps).toEqual(['welcome', 'notifications', 'tray']);
  });

  it('a single step closes without saving', async () => {
    appStore.showPermission('systemAreas');
    expect(appStore.onboardingSingle).toBe(true);
    appStore.advanceOnboarding();
    expect(appStore.onboarding).toBeNull();
    await flush();
    expect(calls.some((c) => c.name === 'set_settings')).toBe(false);
  });
});

describe('navigation', () => {
  it('shows a module asked for once the page was drawn at once, and drops one a later request overtook', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
    try {
      const store = new AppStore();
      const shown: string[] = [];
      const set = vi.spyOn(store, 'module', 'set');
      const record = () => shown.push(...set.mock.calls.splice(0).map(([m]) => m));
      const settle = async () => {
        await vi.advanceTimersByTimeAsync(50);
        await Promise.resolve();
      };
      await settle();
      // A click made after the last page was drawn: shown at once.
      store.go('cleanup', performance.now());
      await settle();
      expect(store.module).toBe('cleanup');
      // Three clicks made while that page was still being drawn reach the page afterwards, one
      // after the other: only the last one is shown, once.
      const before = performance.now() - 40;
      store.go('apps', before);
      store.go('clutter', before + 1);
      store.go('speed', before + 2);
      expect(store.module).toBe('cleanup');
      await vi.advanceTimersByTimeAsync(OVERTAKE_MS);
      await settle();
      expect(store.module).toBe('speed');
      // A fresh click after that one is shown at once again, and cancels nothing it should not.
      store.go('tools', performance.now());
      await settle();
      expect(store.module).toBe('tools');
      record();
      expect(shown).toEqual(['cleanup', 'speed', 'tools']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('drops the overtaken clicks of a burst that reach the page further apart than OVERTAKE_MS', async () => {
    // A machine so busy that the clicks queued behind a slow page reach it 400 ms apart, each later
    // than the last: only the last one is shown, once.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
    try {
      const store = new AppStore();
      const set = vi.spyOn(store, 'module', 'set');
      const settle = async () => {
        await vi.advanceTimersByTimeAsync(50);
        await Promise.resolve();
      };
      await settle();
      const clicked = performance.now();
      store.go('cleanup', clicked);
      await settle();
      expect(store.module).toBe('cleanup');
      await vi.advanceTimersByTimeAsync(500);
      for (const [i, id] of (['apps', 'clutter', 'speed'] as const).entries()) {
        store.go(id, clicked + 1 + i);
        await vi.advanceTimersByTimeAsync(400);
      }
      await vi.advanceTimersByTimeAsync(10_000);
      await settle();
      expect(store.module).toBe('speed');
      expect(set.mock.calls.map(([m]) => m)).toEqual(['cleanup', 'speed']);
    } finally {
      vi.useRealTimers();
    }
  });
});

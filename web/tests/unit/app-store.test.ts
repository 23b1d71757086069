// The cleanup flow's store: selection arithmetic, the stale-run guard, the clean request and
// the onboarding steps. The native commands are replaced by controllable fakes.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanReport, EventHandler, RuleReport, ScanReport } from '../../src/lib/types';

const calls: { name: string; args: unknown[] }[] = [];
let scanQueue: { handler: EventHandler; resolve: (r: ScanReport) => void; reject: (e: unknown) => void }[] = [];
let cleanQueue: { handler: EventHandler; resolve: (r: CleanReport) => void; reject: (e: unknown) => void; args: unknown[] }[] = [];

vi.mock('../../src/lib/commands', () => ({
  platform_info: vi.fn(async () => ({ os: 'windows', elevated: false, can_elevate: true })),
  get_settings: vi.fn(async () => ({ onboarding_done: false, tray: true })),
  set_settings: vi.fn(async (s: unknown) => {
    calls.push({ name: 'set_settings', args: [s] });
    return s;
  }),
  list_rules: vi.fn(async () => [{ id: 'a', title: { es: 'Regla A', en: 'A' } }]),
  system_info: vi.fn(async (j: unknown) => {
    calls.push({ name: 'system_info', args: [j] });
    return { system: { host_name: 'x', disk_total: 10, disk_available: 5 }, health: { status: 'good', score: 80, reasons: [] } };
  }),
  scan: vi.fn((handler: EventHandler) => new Promise((resolve, reject) => scanQueue.push({ handler, resolve, reject }))),
  clean: vi.fn((...args: unknown[]) =>
    new Promise((resolve, reject) => cleanQueue.push({ handler: args[2] as EventHandler, resolve, reject, args }))),
  cancel: vi.fn(async (task?: string) => {
    calls.push({ name: 'cancel', args: task === undefined ? [] : [task] });
  }),
  close_app: vi.fn(async (name: string) => {
    calls.push({ name: 'close_app', args: [name] });
    return 1;
  }),
  history_record: vi.fn(async (...args: unknown[]) => {
    calls.push({ name: 'history_record', args });
    return [];
  }),
  history_list: vi.fn(async () => []),
}));

const { appStore, appDisplayName, ruleBlockHint, skipReasonText } = await import('../../src/stores/app.svelte');
const { historyStore } = await import('../../src/stores/history.svelte');
const commands = await import('../../src/lib/commands');

function rule(id: string, p: Partial<RuleReport> = {}): RuleReport {
  const items = p.items ?? [
    { path: `C:\\${id}\\one`, name: 'one', bytes: 100, files: 1, is_dir: false, modified: null },
    { path: `C:\\${id}\\two`, name: 'two', bytes: 50, files: 1, is_dir: false, modified: null },
  ];
  return {
    rule_id: id, category: 'system_junk', title: { es: `Regla ${id}`, en: id }, description: { es: '', en: '' },
    safety: 'safe', default_selected: true, disposal: 'delete', bytes: items.reduce((s, i) => s + i.bytes, 0) + 25,
    files: 3, item_count: items.length + 1, items, items_truncated: true, running_apps: [], blocked: null, ...p,
  };
}

function report(rules: RuleReport[]): ScanReport {
  return {
    platform: 'windows', total_bytes: rules.reduce((s, r) => s + r.bytes, 0), selected_bytes: 0, duration_ms: 1,
    rules, cancelled: false,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

async function scanWith(rules: RuleReport[], focus: string | null = null) {
  const run = appStore.startScan(focus);
  const job = scanQueue.shift()!;
  job.resolve(report(rules));
  await run;
}

beforeEach(() => {
  calls.length = 0;
  scanQueue = [];
  cleanQueue = [];
  appStore.finish();
  appStore.module = 'tuneup';
  appStore.error = null;
  appStore.onboarding = null;
});

describe('load', () => {
  it('reads platform, settings, rules and system, and opens the onboarding when it is not done', async () => {
    await appStore.load();
    expect(appStore.platform?.os).toBe('windows');
    expect(appStore.onboarding).toBe('welcome');
    expect(appStore.onboardingSingle).toBe(false);
    expect(appStore.rules).toHaveLength(1);
    expect(calls).toContainEqual({ name: 'system_info', args: [null] });
  });
});

describe('a failed load', () => {
  it('stops at the first failure, keeps its text and opens no onboarding before the settings', async () => {
    appStore.rules = [];
    vi.mocked(commands.get_settings).mockRejectedValueOnce('No se pudo leer.');
    await appStore.load();
    expect(appStore.error).toBe('No se pudo leer.');
    expect(appStore.onboarding).toBeNull();
    expect(appStore.rules).toEqual([]);
  });
});

describe('selection', () => {
  it('preselects default rules that can be cleaned and keeps the others visible', async () => {
    await scanWith([
      rule('a'),
      rule('b', { default_selected: false }),
      rule('c', { running_apps: ['chrome'], items: [], bytes: 0 }),
      rule('d', { items: [], bytes: 0 }),
      rule('e', { items: [], bytes: 0, blocked: { kind: 'permission_denied', path: 'C:\\e' } }),
    ]);
    expect(appStore.phase).toBe('results');
    expect([...appStore.selected]).toEqual(['a']);
    expect(appStore.visibleRules.map((r) => r.rule_id)).toEqual(['a', 'b', 'c', 'e']);
    expect(appStore.focusRule).toBe('a');
    appStore.toggleRule(appStore.visibleRules[2]);
    expect(appStore.selected.has('c')).toBe(false);
    expect(calls).toContainEqual({ name: 'system_info', args: [350] });
  });

  it('unticking items lowers the selected bytes by exactly their size and keeps unlisted bytes', async () => {
    await scanWith([rule('a'), rule('b')]);
    expect(appStore.selectedBytes).toBe(350);
    expect(appStore.selectedItems).toBe(6);
    appStore.toggleItem('C:\\a\\one');
    appStore.toggleItem('C:\\a\\two');
    expect(appStore.selected.has('a')).toBe(true);
    expect(appStore.ruleSelectedBytes(appStore.visibleRules[0])).toBe(25);
    expect(appStore.selectedBytes).toBe(350 - 150);
    expect(appStore.selectedItems).toBe(4);
  });

  it('toggles a category group by its quick rules', async () => {
    await scanWith([rule('a'), rule('b'), rule('c', { default_selected: false })]);
    const [group] = appStore.groups;
    expect(group.quickRules.map((r) => r.rule_id)).toEqual(['a', 'b']);
    appStore.toggleGroup(group);
    expect(appStore.selected.size).toBe(0);
    appStore.toggleRule(group.rules[2]);
    appStore.toggleGroup(appStore.groups[0]);
    expect([...appStore.selected].sort()).toEqual(['a', 'b', 'c']);
  });

  it('review focuses the first rule of a category on the cleanup page', async () => {
    await scanWith([rule('a'), rule('b', { category: 'browser' })]);
    appStore.review('browser');
    expect(appStore.focusRule).toBe('b');
    expect(appStore.module).toBe('cleanup');
  });
});

describe('stale runs', () => {
  it('drops the events and the reply of a stopped scan', async () => {
    const first = appStore.startScan();
    const old = scanQueue.shift()!;
    old.handler({ event: 'rule_finished', rule_id: 'a', index: 0, total: 3, bytes: 100, item_count: 1 });
    expect(appStore.foundBytes).toBe(100);
    appStore.stopScan();
    expect(appStore.phase).toBe('intro');
    expect(calls).toContainEqual({ name: 'cancel', args: [] });
    const second = appStore.startScan();
    const fresh = scanQueue.shift()!;
    old.handler({ event: 'rule_finished', rule_id: 'b', index: 2, total: 3, bytes: 999, item_count: 1 });
    old.resolve(report([rule('old')]));
    await first;
    expect(appStore.foundBytes).toBe(0);
    expect(appStore.scanProgress.finished).toBe(0);
    expect(appStore.phase).toBe('scanning');
    fresh.handler({ event: 'rule_started', rule_id: 'a', index: 0, total: 3 });
    fresh.handler({ event: 'rule_finished', rule_id: 'a', index: 0, total: 3, bytes: 7, item_count: 1 });
    expect(appStore.scanProgress).toEqual({ index: 0, total: 3, ruleId: 'a', finished: 1 });
    fresh.resolve(report([rule('new')]));
    await second;
    expect(appStore.report?.rules[0].rule_id).toBe('new');
  });

  it('a failed scan returns to the intro with its text', async () => {
    const run = appStore.startScan();
    scanQueue.shift()!.reject('task 3 panicked');
    await run;
    expect(appStore.phase).toBe('intro');
    expect(appStore.error).toBe('task 3 panicked');
  });
});

describe('clean', () => {
  it('sends the selected rules and every excluded path, records the run and asks for the system with 0', async () => {
    await scanWith([rule('a'), rule('b', { default_selected: false })]);
    appStore.toggleItem('C:\\b\\one'); // excluded in a rule that is not selected
    appStore.toggleItem('C:\\a\\two');
    appStore.confirmOpen = true;
    const run = appStore.startClean();
    expect(appStore.confirmOpen).toBe(false);
    expect(appStore.phase).toBe('cleaning');
    expect(appStore.cleanProgress).toEqual({ done: 0, total: 2 });
    const job = cleanQueue.shift()!;
    expect(job.args.slice(0, 2)).toEqual([['a'], ['C:\\b\\one', 'C:\\a\\two']]);
    job.handler({ event: 'item_removed', rule_id: 'a', path: 'C:\\a\\one', bytes: 100 });
    job.handler({ event: 'item_failed', rule_id: 'a', path: 'C:\\a\\x', error: 'e' });
    expect(appStore.cleanProgress.done).toBe(2);
    calls.length = 0;
    job.resolve({ dry_run: false, freed_bytes: 125, removed: 2, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await run;
    await flush();
    expect(appStore.phase).toBe('done');
    expect(calls).toContainEqual({ name: 'history_record', args: [125, 2, ['a']] });
    expect(calls).toContainEqual({ name: 'system_info', args: [0] });
  });

  it('records nothing when nothing was freed or removed', async () => {
    await scanWith([rule('a')]);
    const run = appStore.startClean();
    calls.length = 0;
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 0, removed: 0, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await run;
    await flush();
    expect(calls.some((c) => c.name === 'history_record')).toBe(false);
  });

  it('a failed clean returns to the results with the selection as it was', async () => {
    await scanWith([rule('a')]);
    const run = appStore.startClean();
    cleanQueue.shift()!.reject('Acceso denegado. (os error 5)');
    await run;
    expect(appStore.phase).toBe('results');
    expect(appStore.error).toBe('Acceso denegado. (os error 5)');
    expect([...appStore.selected]).toEqual(['a']);
  });

  it('a failed try does not outlive the next clean, so the intro shows no old failure', async () => {
    await scanWith([rule('a')]);
    const first = appStore.startClean();
    cleanQueue.shift()!.reject('Acceso denegado. (os error 5)');
    await first;
    expect(appStore.error).toBe('Acceso denegado. (os error 5)');
    const second = appStore.startClean();
    expect(appStore.error).toBeNull();
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 125, removed: 2, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await second;
    appStore.finish();
    expect(appStore.phase).toBe('intro');
    expect(appStore.error).toBeNull();
  });

  it('stopping a clean clears the report and ignores the late reply', async () => {
    await scanWith([rule('a')]);
    const run = appStore.startClean();
    appStore.stopClean();
    expect(appStore.phase).toBe('intro');
    expect(appStore.report).toBeNull();
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 5, removed: 1, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await run;
    expect(appStore.phase).toBe('intro');
    expect(appStore.cleanReport).toBeNull();
  });
});

describe('close and rescan', () => {
  it('closes the program and scans again with the same rule focused and now selected', async () => {
    await scanWith([rule('a'), rule('c', { default_selected: false, running_apps: ['chrome.exe'] })]);
    appStore.focusRule = 'c';
    const run = appStore.closeAppAndRescan('chrome.exe');
    expect(appStore.closing).toBe('chrome.exe');
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1));
    expect(appStore.closing).toBeNull();
    scanQueue.shift()!.resolve(report([rule('a'), rule('c', { default_selected: false })]));
    await run;
    expect(calls).toContainEqual({ name: 'close_app', args: ['chrome.exe'] });
    expect(appStore.focusRule).toBe('c');
    expect(appStore.selected.has('c')).toBe(true);
  });
});

describe('tray scan', () => {
  it('starts a tune-up scan from the intro and from a finished clean', async () => {
    appStore.module = 'activity';
    appStore.trayScan();
    expect(appStore.module).toBe('tuneup');
    expect(appStore.phase).toBe('scanning');
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a')]));
    await flush();
    appStore.phase = 'done';
    appStore.trayScan();
    expect(scanQueue).toHaveLength(1);
  });

  it('only switches to the tune-up while results are on screen', async () => {
    await scanWith([rule('a')]);
    appStore.module = 'cleanup';
    appStore.trayScan();
    expect(appStore.module).toBe('tuneup');
    expect(appStore.phase).toBe('results');
    expect(scanQueue).toHaveLength(0);
  });
});

describe('failures that would otherwise pass silently', () => {
  it('keeps why a program could not be closed, and clears it on the next try', async () => {
    await scanWith([rule('c', { running_apps: ['chrome'] })]);
    vi.mocked(commands.close_app).mockRejectedValueOnce('Acceso denegado. (os error 5)');
    const run = appStore.closeAppAndRescan('chrome');
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1));
    scanQueue.shift()!.resolve(report([rule('c', { running_apps: ['chrome'] })]));
    await run;
    expect(appStore.closeError).toEqual({ name: 'chrome', text: 'Acceso denegado. (os error 5)' });
    const again = appStore.closeAppAndRescan('chrome');
    expect(appStore.closeError).toBeNull();
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1));
    scanQueue.shift()!.resolve(report([rule('c')]));
    await again;
  });

  it('says when a finished run could not be recorded, and keeps the list', async () => {
    historyStore.records = [{ date: 1, freed_bytes: 1, removed: 1, ids: ['x'] }];
    vi.mocked(commands.history_record).mockRejectedValueOnce('No se encontró la carpeta de datos.');
    await historyStore.record(10, 1, ['system.temp']);
    expect(historyStore.error).toBe('No se encontró la carpeta de datos.');
    expect(historyStore.failedWrite).toBe(true);
    expect(historyStore.records).toHaveLength(1);
    // The next run's record owns the line: one that is skipped (nothing freed) shows no old failure.
    await historyStore.record(0, 0, ['nothing']);
    expect(historyStore.error).toBeNull();
    vi.mocked(commands.history_record).mockRejectedValueOnce('No se encontró la carpeta de datos.');
    await historyStore.record(10, 1, ['system.temp']);
    await historyStore.record(5, 1, ['system.temp']);
    expect(historyStore.error).toBeNull();
  });

  it('a skipped record leaves a failed history read on the Activity page', async () => {
    vi.mocked(commands.history_list).mockRejectedValueOnce('boom');
    await historyStore.load();
    await historyStore.record(0, 0, ['nothing']);
    expect(historyStore.error).toBe('boom');
    expect(historyStore.failedWrite).toBe(false);
  });

  it('reads a failed history as empty and says so', async () => {
    vi.mocked(commands.history_list).mockRejectedValueOnce('boom');
    await historyStore.load();
    expect(historyStore.records).toEqual([]);
    expect(historyStore.loaded).toBe(true);
    expect(historyStore.error).toBe('boom');
    expect(historyStore.failedWrite).toBe(false);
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

describe('texts', () => {
  it.each([
    ['chrome.exe', 'Google Chrome'],
    ['MSEDGE.EXE', 'Microsoft Edge'],
    ['lm-studio', 'LM Studio'],
    ['Spotify.exe', 'Spotify'],
  ])('%s is shown as %s', (name, text) => expect(appDisplayName(name)).toBe(text));

  it('explains blocked rules and skipped ones', () => {
    expect(ruleBlockHint(rule('x', { running_apps: ['firefox'] }))).toBe('Cierra Firefox para limpiar esto');
    expect(ruleBlockHint(rule('x', { blocked: { kind: 'permission_denied', path: 'p' } }))).toBe('Sin permiso para leer esta carpeta');
    expect(ruleBlockHint(rule('x', { blocked: { kind: 'symlink', path: 'p' } }))).toBe('Omitido: hay un enlace simbólico en la ruta');
    expect(ruleBlockHint(rule('x'))).toBeNull();
    expect(skipReasonText('app_running:chrome,msedge')).toBe('Google Chrome, Microsoft Edge estaba abierto');
    expect(skipReasonText('other')).toBe('no se pudo ejecutar');
  });
});

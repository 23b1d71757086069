// The cleanup flow's store: selection arithmetic, the stale-run guard, the clean request, the
// close-and-rescan and the texts of blocked rules. The native commands are replaced by the command fake.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);

const { cleanQueue, flush, report, rule, scanQueue, scanWith, resetCommands } = await import('./cleanup-fixtures');
const calls = fake.calls;
const { appDisplayName, cleanupStore, resultsAgeText, ruleBlockHint, skipReasonText, trashNote } = await import('../../src/stores/cleanup.svelte');
const { historyStore } = await import('../../src/stores/history.svelte');
const commands = await import('../../src/lib/commands');

beforeEach(() => {
  resetCommands(fake);
  cleanupStore.finish();
  cleanupStore.error = null;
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
    expect(cleanupStore.phase).toBe('ready');
    expect([...cleanupStore.selected]).toEqual(['a']);
    expect(cleanupStore.visibleRules.map((r) => r.rule_id)).toEqual(['a', 'b', 'c', 'e']);
    expect(cleanupStore.focusRule).toBe('a');
    cleanupStore.toggleRule(cleanupStore.visibleRules[2]);
    expect(cleanupStore.selected.has('c')).toBe(false);
    expect(calls).toContainEqual({ name: 'system_info', args: [350] });
  });

  it('unticking items lowers the selected bytes by exactly their size and keeps unlisted bytes', async () => {
    await scanWith([rule('a'), rule('b')]);
    expect(cleanupStore.selectedBytes).toBe(350);
    expect(cleanupStore.selectedItems).toBe(6);
    cleanupStore.toggleItem('C:\\a\\one');
    cleanupStore.toggleItem('C:\\a\\two');
    expect(cleanupStore.selected.has('a')).toBe(true);
    expect(cleanupStore.ruleSelectedBytes(cleanupStore.visibleRules[0])).toBe(25);
    expect(cleanupStore.selectedBytes).toBe(350 - 150);
    expect(cleanupStore.selectedItems).toBe(4);
  });

  it('toggles a category group by its quick rules', async () => {
    await scanWith([rule('a'), rule('b'), rule('c', { default_selected: false })]);
    const [group] = cleanupStore.groups;
    expect(group.quickRules.map((r) => r.rule_id)).toEqual(['a', 'b']);
    cleanupStore.toggleGroup(group);
    expect(cleanupStore.selected.size).toBe(0);
    cleanupStore.toggleRule(group.rules[2]);
    cleanupStore.toggleGroup(cleanupStore.groups[0]);
    expect([...cleanupStore.selected].sort()).toEqual(['a', 'b', 'c']);
  });
});

describe('stale runs', () => {
  it('drops the events and the reply of a stopped scan', async () => {
    const first = cleanupStore.startScan();
    const old = scanQueue.shift()!;
    old.handler({ event: 'rule_finished', rule_id: 'a', index: 0, total: 3, bytes: 100, item_count: 1 });
    expect(cleanupStore.foundBytes).toBe(100);
    cleanupStore.stopScan();
    expect(cleanupStore.phase).toBe('idle');
    expect(calls).toContainEqual({ name: 'cancel', args: [undefined] });
    const second = cleanupStore.startScan();
    const fresh = scanQueue.shift()!;
    old.handler({ event: 'rule_finished', rule_id: 'b', index: 2, total: 3, bytes: 999, item_count: 1 });
    old.resolve(report([rule('old')]));
    await first;
    expect(cleanupStore.foundBytes).toBe(0);
    expect(cleanupStore.scanProgress.finished).toBe(0);
    expect(cleanupStore.phase).toBe('scanning');
    fresh.handler({ event: 'rule_started', rule_id: 'a', index: 0, total: 3 });
    fresh.handler({ event: 'rule_finished', rule_id: 'a', index: 0, total: 3, bytes: 7, item_count: 1 });
    expect(cleanupStore.scanProgress).toEqual({ index: 0, total: 3, ruleId: 'a', finished: 1 });
    fresh.resolve(report([rule('new')]));
    await second;
    expect(cleanupStore.report?.rules[0].rule_id).toBe('new');
  });

  it('a failed scan returns to the intro with its text', async () => {
    const run = cleanupStore.startScan();
    scanQueue.shift()!.reject('task 3 panicked');
    await run;
    expect(cleanupStore.phase).toBe('idle');
    expect(cleanupStore.error).toBe('task 3 panicked');
  });
});

describe('clean', () => {
  it('sends the selected rules and every excluded path, reads the record the shell made and asks for the system with 0', async () => {
    await scanWith([rule('a'), rule('b', { default_selected: false })]);
    cleanupStore.toggleItem('C:\\b\\one'); // excluded in a rule that is not selected
    cleanupStore.toggleItem('C:\\a\\two');
    cleanupStore.confirmOpen = true;
    const run = cleanupStore.startClean();
    expect(cleanupStore.confirmOpen).toBe(false);
    expect(cleanupStore.phase).toBe('cleaning');
    expect(cleanupStore.cleanProgress).toEqual({ done: 0, total: 2, inner: 0 });
    const job = cleanQueue.shift()!;
    expect(job.args.slice(0, 2)).toEqual([['a'], ['C:\\b\\one', 'C:\\a\\two']]);
    // The analysis it confirms: when it began, the chosen rules' shown items left ticked, and the
    // chosen rules whose list was cut.
    expect(job.args[2]).toEqual({ started: 1_700_000_000_000, items: [{ path: 'C:\\a\\one', is_dir: false }], cut: ['a'] });
    job.handler({ event: 'item_removed', rule_id: 'a', path: 'C:\\a\\one', bytes: 100 });
    job.handler({ event: 'item_failed', rule_id: 'a', path: 'C:\\a\\x', error: 'e' });
    expect(cleanupStore.cleanProgress.done).toBe(2);
    calls.length = 0;
    vi.mocked(commands.history_list).mockClear();
    job.resolve({ dry_run: false, freed_bytes: 125, removed: 2, rules: [], failures: [], duration_ms: 1, cancelled: false, history_error: null });
    await run;
    await flush();
    expect(cleanupStore.phase).toBe('done');
    // The shell records the clean itself: the page records nothing more and reads the list again.
    expect(calls.some((c) => c.name === 'history_record')).toBe(false);
    expect(commands.history_list).toHaveBeenCalledTimes(1);
    expect(calls).toContainEqual({ name: 'system_info', args: [0] });
  });

  it('confirms a cut rule\'s smaller items only while its summary item stays ticked', async () => {
    const others = { count: 1, bytes: 25, files: 1 };
    await scanWith([rule('a', { others }), rule('b', { others })]);
    cleanupStore.toggleOthers('b');
    expect(cleanupStore.selectedBytes).toBe(175 + 150);
    expect(cleanupStore.selectedItems).toBe(3 + 2);
    const run = cleanupStore.startClean();
    const job = cleanQueue.shift()!;
    expect(job.args[2]).toMatchObject({ cut: ['a'] });
    job.resolve({ dry_run: false, freed_bytes: 0, removed: 0, rules: [], failures: [], duration_ms: 1, cancelled: false, history_error: null });
    await run;
    // A new analysis ticks every summary item again.
    await scanWith([rule('b', { others })]);
    expect(cleanupStore.othersExcluded.size).toBe(0);
  });

  it('leaves what the analysis showed as held, and confirms no cut rule whose held list was cut', async () => {
    const others = { count: 1, bytes: 25, files: 1 };
    const held = (path: string) => ({ path, name: path, bytes: 5, files: 1, is_dir: false, modified: null, held: { kind: 'app_running' as const, reason: 'firefox', path } });
    await scanWith([
      rule('a', { others, held_count: 1, held_items: [held('C:\\a\\lock')] }),
      rule('b', { others, held_count: 2, held_items: [held('C:\\b\\lock')] }),
    ]);
    cleanupStore.toggleItem('C:\\a\\two');
    const run = cleanupStore.startClean();
    const job = cleanQueue.shift()!;
    expect(job.args[1]).toEqual(['C:\\a\\two', 'C:\\a\\lock', 'C:\\b\\lock']);
    expect(job.args[2]).toMatchObject({ cut: ['a'] });
    job.resolve({ dry_run: false, freed_bytes: 0, removed: 0, rules: [], failures: [], duration_ms: 1, cancelled: false, history_error: null });
    await run;
  });

  it('moves the bar inside a large item as its files go', async () => {
    await scanWith([rule('a', { items_truncated: false, item_count: 2 }), rule('b', { items_truncated: false, item_count: 2 })]);
    const run = cleanupStore.startClean();
    const job = cleanQueue.shift()!;
    expect(job.args[2]).toMatchObject({ cut: [] });
    expect(cleanupStore.cleanFraction).toBe(0);
    job.handler({ event: 'progress', task: 'clean', done: 1024, total: 4096, detail: 'C:\\a\\one' });
    expect(cleanupStore.cleanFraction).toBeCloseTo(0.25 / 4);
    job.handler({ event: 'progress', task: 'clean', done: 3072, total: 4096, detail: 'C:\\a\\one' });
    expect(cleanupStore.cleanFraction).toBeCloseTo(0.75 / 4);
    job.handler({ event: 'progress', task: 'scan', done: 9, total: null, detail: null });
    expect(cleanupStore.cleanFraction).toBeCloseTo(0.75 / 4);
    job.handler({ event: 'item_removed', rule_id: 'a', path: 'C:\\a\\one', bytes: 100 });
    expect(cleanupStore.cleanFraction).toBeCloseTo(1 / 4);
    job.resolve({ dry_run: false, freed_bytes: 100, removed: 1, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await run;
  });

  it('a record the shell could not write is said on the result', async () => {
    await scanWith([rule('a')]);
    const run = cleanupStore.startClean();
    cleanQueue.shift()!.resolve({
      dry_run: false, freed_bytes: 5, removed: 1, rules: [], failures: [], duration_ms: 1, cancelled: false,
      history_error: 'No se encontró la carpeta de datos.',
    });
    await run;
    await flush();
    expect(calls.some((c) => c.name === 'history_record')).toBe(false);
    expect(historyStore.error).toBe('No se encontró la carpeta de datos.');
    expect(historyStore.failedWrite).toBe(true);
  });

  it('a failed clean returns to the results with the selection as it was', async () => {
    await scanWith([rule('a')]);
    const run = cleanupStore.startClean();
    cleanQueue.shift()!.reject('Acceso denegado. (os error 5)');
    await run;
    expect(cleanupStore.phase).toBe('ready');
    expect(cleanupStore.error).toBe('Acceso denegado. (os error 5)');
    expect([...cleanupStore.selected]).toEqual(['a']);
  });

  it('a failed try does not outlive the next clean, so the intro shows no old failure', async () => {
    await scanWith([rule('a')]);
    const first = cleanupStore.startClean();
    cleanQueue.shift()!.reject('Acceso denegado. (os error 5)');
    await first;
    expect(cleanupStore.error).toBe('Acceso denegado. (os error 5)');
    const second = cleanupStore.startClean();
    expect(cleanupStore.error).toBeNull();
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 125, removed: 2, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await second;
    cleanupStore.finish();
    expect(cleanupStore.phase).toBe('idle');
    expect(cleanupStore.error).toBeNull();
  });

  it('stopping a clean clears the report and ignores the late reply', async () => {
    await scanWith([rule('a')]);
    const run = cleanupStore.startClean();
    cleanupStore.stopClean();
    expect(cleanupStore.phase).toBe('idle');
    expect(cleanupStore.report).toBeNull();
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 5, removed: 1, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await run;
    expect(cleanupStore.phase).toBe('idle');
    expect(cleanupStore.cleanReport).toBeNull();
  });
});

describe('a scan asked for from outside the flow', () => {
  it('after a clean and the results of the next scan, scans again and opens on the rule asked for', async () => {
    // Scan, clean, then "Vaciar la papelera": fresh results. Later the Recycle Bin fills up again
    // (files sent there from another page) and "Analizar" or "Abrir" is pressed once more.
    await scanWith([rule('a'), rule('trash', { category: 'trash' })]);
    void cleanupStore.startClean();
    cleanQueue.shift()!.resolve({ dry_run: false, freed_bytes: 350, removed: 4, rules: [], failures: [], duration_ms: 1, cancelled: false });
    await flush();
    expect(cleanupStore.phase).toBe('done');
    cleanupStore.analyse('trash');
    scanQueue.shift()!.resolve(report([rule('a', { items: [], bytes: 0 }), rule('trash', { category: 'trash', items: [], bytes: 0 })]));
    await flush();
    expect(cleanupStore.phase).toBe('ready');
    expect(cleanupStore.selectedBytes).toBe(0);

    cleanupStore.analyse('trash');
    expect(cleanupStore.phase).toBe('scanning');
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a', { items: [], bytes: 0 }), rule('trash', { category: 'trash' })]));
    await flush();
    expect(cleanupStore.phase).toBe('ready');
    expect(cleanupStore.focusRule).toBe('trash');
    expect(cleanupStore.selectedBytes).toBe(175);
  });

  it('for a one-rule tool, ticks that rule alone, also when asked while a scan runs', async () => {
    await scanWith([rule('a'), rule('trash', { category: 'trash' })]);
    cleanupStore.analyseOnly('trash');
    scanQueue.shift()!.resolve(report([rule('a'), rule('trash', { category: 'trash' })]));
    await flush();
    expect([...cleanupStore.selected]).toEqual(['trash']);
    expect(cleanupStore.focusRule).toBe('trash');

    void cleanupStore.startScan();
    cleanupStore.analyseOnly('trash');
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a'), rule('trash', { category: 'trash' })]));
    await flush();
    expect([...cleanupStore.selected]).toEqual(['trash']);

    // A full analysis asked for afterwards ticks the default rules again.
    cleanupStore.analyseOnly('trash');
    cleanupStore.analyse();
    scanQueue.shift()!.resolve(report([rule('a'), rule('trash', { category: 'trash' })]));
    await flush();
    expect([...cleanupStore.selected].sort()).toEqual(['a', 'trash']);
  });

  it('while a scan runs, opens its results on the rule asked for without a second scan', async () => {
    void cleanupStore.startScan();
    cleanupStore.analyse('b');
    expect(scanQueue).toHaveLength(1);
    scanQueue.shift()!.resolve(report([rule('a'), rule('b')]));
    await flush();
    expect(cleanupStore.focusRule).toBe('b');
  });
});

describe('close and rescan', () => {
  it('closes the program and scans again with the same rule focused and now selected', async () => {
    await scanWith([rule('a'), rule('c', { default_selected: false, running_apps: ['chrome.exe'] })]);
    cleanupStore.focusRule = 'c';
    const run = cleanupStore.closeAppAndRescan('chrome.exe');
    expect(cleanupStore.closing).toBe('chrome.exe');
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1), { timeout: 30_000 });
    expect(cleanupStore.closing).toBeNull();
    scanQueue.shift()!.resolve(report([rule('a'), rule('c', { default_selected: false })]));
    await run;
    expect(calls).toContainEqual({ name: 'close_app', args: ['chrome.exe'] });
    expect(cleanupStore.focusRule).toBe('c');
    expect(cleanupStore.selected.has('c')).toBe(true);
  });
});

describe('failures that would otherwise pass silently', () => {
  it('keeps why a program could not be closed, and clears it on the next try', async () => {
    await scanWith([rule('c', { running_apps: ['chrome'] })]);
    vi.mocked(commands.close_app).mockRejectedValueOnce('Acceso denegado. (os error 5)');
    const run = cleanupStore.closeAppAndRescan('chrome');
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1), { timeout: 30_000 });
    scanQueue.shift()!.resolve(report([rule('c', { running_apps: ['chrome'] })]));
    await run;
    expect(cleanupStore.closeError).toEqual({ name: 'chrome', text: 'Acceso denegado. (os error 5)' });
    const again = cleanupStore.closeAppAndRescan('chrome');
    expect(cleanupStore.closeError).toBeNull();
    await vi.waitFor(() => expect(scanQueue).toHaveLength(1), { timeout: 30_000 });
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

  it.each([
    ['entry', null],
    ['orphan_file', 'sin datos de la papelera, no se puede restaurar'],
    ['orphan_info', 'datos de la papelera sin su archivo'],
    [null, null],
  ] as const)('a Trash item of kind %s says %s', (trash, text) => {
    expect(trashNote({ path: '/t', name: 't', bytes: 1, files: 1, is_dir: false, modified: null, trash })).toBe(text);
  });

  it.each([
    [0, null],
    [4 * 60_000 + 59_999, null],
    [5 * 60_000, 'Análisis de hace 5 minutos'],
    [59 * 60_000, 'Análisis de hace 59 minutos'],
    [60 * 60_000, 'Análisis de hace 1 hora'],
    [3 * 3_600_000 + 5, 'Análisis de hace 3 horas'],
  ])('results %i ms old say %s', (age, text) => {
    expect(resultsAgeText(1_000_000, 1_000_000 + age)).toBe(text);
  });
});

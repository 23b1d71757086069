// The browser preview's demo answers and the state they carry between calls.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sentPath } from '../../src/lib/entry';
import { createPreview, previewHealth } from '../../src/lib/preview';
import type { ProgressEvent } from '../../src/lib/types';

const GB = 1e9;
const windows = { linux: false, onboarding: false, emptyHistory: false };

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Runs a preview call to its end under fake timers. */
async function settle<T>(promise: Promise<T>): Promise<T> {
  let done = false;
  let value: T;
  let error: unknown;
  let failed = false;
  promise.then((v) => ((value = v), (done = true)), (e) => ((error = e), (failed = done = true)));
  while (!done) await vi.advanceTimersByTimeAsync(50);
  if (failed) throw error;
  return value!;
}

describe('previewHealth', () => {
  it.each([
    ['plenty of space, no junk', 400 * GB, 512 * GB, 0, 100, 'excellent', []],
    ['under 30 % free', 120 * GB, 512 * GB, 0, 92, 'excellent', []],
    ['under 20 % free', 61 * GB, 512 * GB, 0, 80, 'good', ['low_disk']],
    ['under 10 % free', 40 * GB, 512 * GB, 0, 60, 'fair', ['very_low_disk']],
    ['junk over 5 GB', 61 * GB, 512 * GB, 6 * GB, 68, 'fair', ['low_disk', 'junk']],
    ['junk over 20 GB', 40 * GB, 512 * GB, 21 * GB, 40, 'attention', ['very_low_disk', 'junk']],
    ['junk just over 1 GB', 400 * GB, 512 * GB, 1.5 * GB, 95, 'excellent', []],
    ['no disk at all', 0, 0, 30 * GB, 40, 'attention', ['very_low_disk', 'junk']],
  ])('%s', (_n, f, d, j, score, status, reasons) => {
    expect(previewHealth(f, d, j)).toEqual({ score, status, reasons });
  });
  it.each([
    ['a processor under its limit', 84.9, 80, 'good', ['low_disk']],
    ['a processor at its limit', 85, 65, 'fair', ['low_disk', 'high_cpu']],
  ])('live: %s', (_n, cpu, score, status, reasons) => {
    expect(previewHealth(61 * GB, 512 * GB, 0, cpu)).toEqual({ score, status, reasons });
  });
});

describe('cleanup demo', () => {
  it('scans twelve rules with ordered events and counts only selectable default rules', async () => {
    const p = createPreview(windows);
    const events: ProgressEvent[] = [];
    const report = await settle(p.scan({ ruleIds: null }, (e) => events.push(e)));
    expect(report.rules).toHaveLength(12);
    expect(events).toHaveLength(24);
    expect(events[0]).toMatchObject({ event: 'rule_started', index: 0, total: 12 });
    expect(events[1]).toMatchObject({ event: 'rule_finished', index: 0, total: 12 });
    const chrome = report.rules.find((r) => r.running_apps.length)!;
    expect(chrome.running_apps).toEqual(['chrome']);
    const denied = report.rules.find((r) => r.blocked)!;
    expect(denied.blocked!.kind).toBe('permission_denied');
    expect(denied.items).toEqual([]);
    const expected = report.rules
      .filter((r) => r.default_selected && r.running_apps.length === 0 && r.bytes > 0)
      .reduce((s, r) => s + r.bytes, 0);
    expect(report.selected_bytes).toBe(expected);
    expect(report.total_bytes).toBe(report.rules.reduce((s, r) => s + r.bytes, 0));
    for (const r of report.rules) {
      const sizes = r.items.map((i) => i.bytes);
      expect(sizes).toEqual([...sizes].sort((a, b) => b - a));
    }
  });

  it('carries the Spanish text in both languages of every two-language demo text', async () => {
    const p = createPreview(windows);
    const texts = [
      ...(await p.list_rules()).flatMap((r) => [r.title, r.description]),
      ...(await settle(p.scan({ ruleIds: null }, () => {}))).rules.flatMap((r) => [r.title, r.description]),
      ...(await settle(p.tweaks_status())).flatMap((t) => [t.title, t.description]),
      ...(await settle(p.preinstalled_report())).apps.flatMap((a) => [a.title, a.note]),
    ];
    expect(texts.length).toBeGreaterThan(50);
    for (const t of texts) expect(t.en).toBe(t.es);
  });

  it('cleans what was asked, skips running apps, fails the locked file and raises the free space', async () => {
    const p = createPreview(windows);
    const report = await settle(p.scan({ ruleIds: null }, () => {}));
    const before = await settle(p.system_info({ junkBytes: null }));
    expect(before.health.score).toBe(75); // low disk and a few GB of junk
    const temp = report.rules.find((r) => r.rule_id === 'system.temp')!;
    const excluded = temp.items[0];
    const events: ProgressEvent[] = [];
    // The analysis confirmed: every shown item, less one of the temporary files that it never listed.
    const unlisted = temp.items[1];
    const analysis = {
      started: report.started,
      items: report.rules.flatMap((r) => r.items).filter((i) => i.path !== unlisted.path).map((i) => ({ path: i.path, is_dir: i.is_dir })),
      cut: [],
    };
    const clean = await settle(p.clean({ ruleIds: ['browser.chrome', 'system.temp', 'nope'], exclude: [excluded.path], analysis }, (e) => events.push(e)));
    expect(clean.rules.map((r) => r.rule_id)).toEqual(['system.temp', 'browser.chrome']);
    expect(clean.rules[1].skipped).toBe('app_running:chrome');
    expect(clean.failures).toHaveLength(1);
    expect(clean.failures[0].error).toContain('(os error 32)');
    const removable = temp.items.filter((i) => i.path !== excluded.path && i.path !== unlisted.path && !i.name.startsWith('~'));
    expect(clean.removed).toBe(removable.length);
    expect(clean.freed_bytes).toBe(removable.reduce((s, i) => s + i.bytes, 0));
    expect(events.filter((e) => e.event === 'item_removed')).toHaveLength(removable.length);
    expect(events.some((e) => e.event === 'item_removed' && e.path === excluded.path)).toBe(false);
    const after = await settle(p.system_info({ junkBytes: 0 }));
    expect(after.system.disk_available).toBe(before.system.disk_available + clean.freed_bytes);
    expect(after.health.score).toBe(80);
    const nullJunk = await settle(p.system_info({ junkBytes: null }));
    expect(nullJunk.health.score).toBe(80); // the clean reset the remembered junk
  });

  it('lets a closed program be cleaned on the next scan', async () => {
    const p = createPreview(windows);
    expect(await settle(p.close_app({ name: 'chrome.exe' }))).toBe(1);
    const report = await settle(p.scan({ ruleIds: null }, () => {}));
    expect(report.rules.every((r) => r.running_apps.length === 0)).toBe(true);
  });
});

describe('settings and history', () => {
  it('merges stored settings over the defaults and falls back when unreadable', async () => {
    const p = createPreview(windows);
    expect(await p.get_settings()).toEqual({ onboarding_done: false, tray: true });
    localStorage.setItem('norvel.settings', JSON.stringify({ tray: false }));
    expect(await p.get_settings()).toEqual({ onboarding_done: false, tray: false });
    localStorage.setItem('norvel.settings', '{not json');
    expect(await p.get_settings()).toEqual({ onboarding_done: false, tray: true });
    await p.set_settings({ settings: { onboarding_done: true, tray: true } });
    expect(await p.get_settings()).toEqual({ onboarding_done: true, tray: true });
  });

  it('forgets the settings on every read with the onboarding switch', async () => {
    const p = createPreview({ ...windows, onboarding: true });
    await p.set_settings({ settings: { onboarding_done: true, tray: false } });
    expect(await p.get_settings()).toEqual({ onboarding_done: false, tray: true });
  });

  it('starts from six demo records and prepends new ones', async () => {
    const p = createPreview(windows);
    const demo = await p.history_list();
    expect(demo.map((r) => r.ids[0])).toEqual(['tuneup', 'clutter', 'apps', 'cleanup', 'cleanup', 'cloud']);
    const list = await p.history_record({ freedBytes: 10, removed: 1, ids: ['system.temp'] });
    expect(list).toHaveLength(7);
    expect(list[0]).toMatchObject({ freed_bytes: 10, removed: 1, ids: ['system.temp'] });
    expect(await p.history_list()).toEqual(list);
  });

  it('with the empty-history switch stores only the new record and keeps listing nothing', async () => {
    const p = createPreview({ ...windows, emptyHistory: true });
    const list = await p.history_record({ freedBytes: 5, removed: 1, ids: ['x'] });
    expect(list).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem('norvel.history')!)).toHaveLength(1);
    expect(await p.history_list()).toEqual([]);
  });

  it('keeps at most 500 records', async () => {
    localStorage.setItem('norvel.history', JSON.stringify(Array.from({ length: 500 }, (_, k) => ({ date: k, freed_bytes: 1, removed: 1, ids: ['x'] }))));
    const p = createPreview(windows);
    const list = await p.history_record({ freedBytes: 2, removed: 2, ids: ['new'] });
    expect(list).toHaveLength(500);
    expect(list[0].ids).toEqual(['new']);
    expect(list[499].date).toBe(498);
  });
});

describe('other demo state', () => {
  it('switching a startup entry twice returns it to its first state', async () => {
    const p = createPreview(windows);
    const items = (await settle(p.startup())).items;
    const entry = items.find((i) => i.toggleable && i.enabled)!;
    const first = await settle(p.startup_toggle({ id: entry.id, enabled: false }));
    expect(first.outcomes[0]).toEqual({ id: `startup:${entry.id}`, status: 'applied' });
    expect(first.reboot).toBe('logoff');
    expect((await settle(p.startup())).items.find((i) => i.id === entry.id)!.enabled).toBe(false);
    const second = await settle(p.startup_toggle({ id: entry.id, enabled: true }));
    expect(second.outcomes[0].status).toBe('undone');
    expect((await settle(p.startup())).items.find((i) => i.id === entry.id)!.enabled).toBe(true);
    const once = items.find((i) => !i.toggleable)!;
    expect((await settle(p.startup_toggle({ id: once.id, enabled: false }))).outcomes[0].status).toBe('not_applicable');
    expect((await settle(p.startup_toggle({ id: 'nope', enabled: false }))).outcomes[0].status).toBe('unknown_tweak');
  });

  it('undoing with no ids undoes the whole journal, newest first', async () => {
    const p = createPreview(windows);
    const journal = await p.tweak_journal();
    expect(journal.entries).toHaveLength(3);
    const report = await settle(p.tweak_undo({ ids: [] }, () => {}));
    expect(report.outcomes.map((o) => o.id)).toEqual(journal.entries.map((e) => e.tweak_id).reverse());
    expect(report.outcomes.every((o) => o.status === 'undone')).toBe(true);
    expect((await p.tweak_journal()).entries).toEqual([]);
    expect((await settle(p.tweak_undo({ ids: ['x'] }, () => {}))).outcomes[0].status).toBe('not_in_journal');
  });

  it('applies tweaks by the demo rules and reports the strongest reboot', async () => {
    const p = createPreview(windows);
    const status = await settle(p.tweaks_status());
    expect(status).toHaveLength(25);
    expect(status.filter((t) => t.misfit).map((t) => t.misfit).sort()).toEqual(['Solo para Windows 10', 'Solo para discos duros mecánicos']);
    const report = await settle(
      p.tweak_apply({ ids: ['gaming.game_dvr', 'startup.startup_delay', 'gaming.game_mode', 'interface.win10_search', 'power.hibernation', 'zzz'], restorePoint: true }, () => {}),
    );
    expect(report.outcomes.map((o) => o.status)).toEqual(['applied', 'applied', 'already_applied', 'not_applicable', 'needs_admin', 'unknown_tweak']);
    expect(report.reboot).toBe('restart');
    expect(report.restore_point).toEqual({ kind: 'system_restore', status: 'needs_admin' });
  });

  it('creates one restore point until protection is switched on again', async () => {
    const p = createPreview(windows);
    expect((await settle(p.restore_point_create({ description: 'Norvel' }))).status).toBe('created');
    expect((await settle(p.restore_point_create({ description: 'Norvel' }))).status).toBe('disabled');
    await settle(p.restore_point_enable());
    expect((await settle(p.restore_point_create({ description: 'Norvel' }))).status).toBe('created');
    expect((await p.restore_points()).points.map((x) => x.id)).toEqual(['41', '42', '43', '43']);
  });

  it('moves files to the bin and leaves them out of later answers', async () => {
    const p = createPreview(windows);
    const large = await settle(p.large_files({ minMb: 50 }, () => {}));
    expect(large.files).toHaveLength(7);
    const trash = await settle(p.trash_files({ paths: [sentPath(large.files[0]), { path: 'C:\\unknown', path_bytes: null }] }));
    expect(trash.moved_bytes).toBe(large.files[0].bytes + 50e6);
    expect((await settle(p.large_files({ minMb: 50 }, () => {}))).files).toHaveLength(6);
    const dupes = await settle(p.duplicates({ minKb: 1024 }, () => {}));
    expect(dupes.groups).toHaveLength(3);
    expect(dupes.groups.every((g) => g.files.filter((f) => f.keep).length === 1 && g.files[0].keep)).toBe(true);
  });

  it('counts the size of a lens node moved to the bin as moved, also one of a measured folder', async () => {
    const p = createPreview(windows);
    const home = (await settle(p.lens({ path: null }, () => {}))).root;
    const top = home.children![0];
    const folder = (await settle(p.lens({ path: sentPath(top.children![0]) }, () => {}))).root;
    const sub = folder.children![0];
    expect(sub.bytes).toBe(Math.round(6e9 * 0.42));
    const trash = await settle(p.trash_files({ paths: [sentPath(top), sentPath(sub)] }));
    expect(trash.moved_bytes).toBe(top.bytes + sub.bytes);
    expect((await settle(p.lens({ path: sentPath(top.children![0]) }, () => {}))).root.children!.map((c) => c.path)).not.toContain(sub.path);
  });

  it('plays a Linux machine with the platform switch', async () => {
    const p = createPreview({ ...windows, linux: true });
    expect(await p.platform_info()).toEqual({ os: 'linux', elevated: false, can_elevate: false });
    expect((await settle(p.preinstalled_report())).apps).toEqual([]);
    expect((await settle(p.cloud_scan({}, () => {}))).supported).toBe(false);
    expect((await settle(p.protection_check())).permissions).toBeNull();
    expect((await p.system_live()).devices[0].mount.startsWith('/media/')).toBe(true);
    expect((await settle(p.startup())).items.every((s) => s.path === s.id)).toBe(true);
  });

  it('refuses the elevated restart with its Spanish text', async () => {
    await expect(createPreview(windows).relaunch_elevated()).rejects.toBe('En la vista previa no se puede reiniciar.');
  });

  it('ends a game session into the history', async () => {
    const p = createPreview(windows);
    const report = await settle(p.games_report());
    expect(report.report.session?.game.name).toBeTruthy();
    const stop = await settle(p.game_mode_stop());
    expect(stop.steps).toEqual([{ id: 'power', status: 'done' }]);
    const history = await p.history_list();
    expect(history[0]).toMatchObject({ ids: ['game_mode'], freed_bytes: 0, removed: 0 });
    expect(history[0].duration_secs).toBeGreaterThanOrEqual(47 * 60);
    const net = await settle(p.game_network({ process: 'LigaPilotos.exe', name: 'Liga de Pilotos', on: true }));
    expect(net).toEqual({ outcomes: [{ id: 'qos:ligapilotos.exe', status: 'applied' }], reboot: 'restart' });
  });
});

describe('demo progress of the walking tasks', () => {
  type Run = (p: ReturnType<typeof createPreview>, h: (e: ProgressEvent) => void) => Promise<unknown>;
  const cases: [string, Run, number][] = [
    ['lens', (p, h) => p.lens({ path: null }, h), 12],
    ['large_files', (p, h) => p.large_files({ minMb: 50 }, h), 6],
    ['duplicates', (p, h) => p.duplicates({ minKb: 1024 }, h), 8],
    ['apps', (p, h) => p.apps({}, h), 5],
    ['cloud', (p, h) => p.cloud_scan({}, h), 6],
  ];
  it.each(cases)('%s plays its steps of 140 ms, 2400 entries each, with no total', async (task, run, steps) => {
    const events: ProgressEvent[] = [];
    const done = run(createPreview(windows), (e) => events.push(e));
    await vi.advanceTimersByTimeAsync(140 * steps - 1);
    expect(events).toHaveLength(steps - 1);
    await settle(done);
    expect(events.map((e) => (e.event === 'progress' ? [e.task, e.done, e.total] : e))).toEqual(
      Array.from({ length: steps }, (_, k) => [task, (k + 1) * 2400, null]),
    );
    if (task !== 'cloud') expect(events.every((e) => e.event === 'progress' && e.detail === null)).toBe(true);
  });
});

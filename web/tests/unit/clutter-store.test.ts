// The Desorden store: the last-use filter, the shared selection counted once, the duplicates'
// preselection and tab choice, the progress line, the stale-run guard and the move to the bin.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DupGroup, DupesReport, EventHandler, LargeFile, LargeFilesReport } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { ClutterStore, lastUse, YEAR_SECS } = await import('../../src/stores/clutter.svelte');

const NOW = 1_800_000_000;
const big = (name: string, p: Partial<LargeFile> = {}): LargeFile => ({
  path: `C:\\u\\${name}`, path_bytes: null, name, bytes: 100, modified: NOW - 10, accessed: NOW - 10, kind: 'video', is_package: false, ...p,
});
const group = (hash: string, bytes: number, paths: string[], keep = 0): DupGroup => ({
  hash, bytes, wasted: bytes * (paths.length - 1),
  files: paths.map((path, k) => ({ path, path_bytes: null, name: path, modified: null, in_downloads: false, keep: k === keep })),
});
const large = (files: LargeFile[]): LargeFilesReport => ({ files, total_count: files.length, total_bytes: 0, scanned_files: 0, duration_ms: 0, cancelled: false });
const dupes = (groups: DupGroup[]): DupesReport => ({ groups, group_count: groups.length, wasted_bytes: 0, scanned_files: 0, hashed_files: 0, duration_ms: 0, cancelled: false });

beforeEach(() => {
  fake.reset();
  fake.reply('history_record', []);
  vi.spyOn(Date, 'now').mockReturnValue(NOW * 1000);
});
afterEach(() => vi.restoreAllMocks());

describe('clutter filters', () => {
  it.each([
    ['both null', { modified: null, accessed: null }, null, false],
    ['accessed last week, modified years ago', { modified: NOW - 5 * YEAR_SECS, accessed: NOW - 7 * 86400 }, NOW - 7 * 86400, false],
    ['both over a year ago', { modified: NOW - 2 * YEAR_SECS, accessed: NOW - YEAR_SECS - 1 }, NOW - YEAR_SECS - 1, true],
    ['only modified, over a year ago', { modified: NOW - 2 * YEAR_SECS, accessed: null }, NOW - 2 * YEAR_SECS, true],
  ])('a file with %s', async (_n, p, used, old) => {
    const s = new ClutterStore();
    const f = big('a', p);
    expect(lastUse(f)).toBe(used);
    fake.reply('large_files', large([f]));
    fake.reply('duplicates', dupes([]));
    await s.scan();
    s.onlyOld = true;
    expect(s.visibleLarge.length).toBe(old ? 1 : 0);
  });

  it('filters by kind; hidden ticked files stay ticked and are sent', async () => {
    const s = new ClutterStore();
    fake.reply('large_files', large([big('v'), big('i', { kind: 'image' }), big('z', { kind: 'archive', bytes: 7 })]));
    fake.reply('duplicates', dupes([]));
    await s.scan();
    expect(s.presentKinds.map((k) => k.kind)).toEqual(['video', 'image', 'archive']);
    s.toggle('C:\\u\\z');
    s.kindFilter = 'video';
    expect(s.visibleLarge.map((f) => f.name)).toEqual(['v']);
    expect(s.selectedBytes).toBe(7);
    fake.reply('trash_files', { removed: ['C:\\u\\z'], failures: [], moved_bytes: 7 });
    await s.trashSelected();
    expect(fake.last('trash_files').args).toEqual([[{ path: 'C:\\u\\z', path_bytes: null }]]);
  });
});

describe('clutter analysis', () => {
  it('ticks every copy not kept, counts a path in both lists once and sends it once', async () => {
    const s = new ClutterStore();
    const shared = 'C:\\u\\shared.mkv';
    fake.reply('large_files', large([big('shared.mkv', { bytes: 500 })]));
    fake.reply('duplicates', dupes([group('h1', 500, ['C:\\u\\keep.mkv', shared]), group('h2', 3, ['C:\\b', 'C:\\a', 'C:\\c'], 1)]));
    s.kindFilter = 'image';
    s.onlyOld = true;
    await s.scan();
    expect([...s.selection].sort()).toEqual(['C:\\b', 'C:\\c', shared].sort());
    expect(s.selectedBytes).toBe(500 + 3 + 3);
    expect([s.tab, s.kindFilter, s.onlyOld]).toEqual(['large', null, true]);
    fake.reply('trash_files', { removed: [shared, 'C:\\b', 'C:\\c'], failures: [{ path: 'x', error: 'not_allowed' }], moved_bytes: 506 });
    await s.trashSelected();
    await settle();
    expect(fake.last('trash_files').args).toEqual([[{ path: 'C:\\b', path_bytes: null }, { path: 'C:\\c', path_bytes: null }, { path: shared, path_bytes: null }]]);
    // A move to the bin frees nothing yet: the bytes are recorded as moved.
    expect(fake.last('history_record').args).toEqual([0, 3, ['clutter'], 506]);
    expect(s.phase).toBe('done');
    s.reset();
    expect([s.phase, s.large, s.selection.size]).toEqual(['idle', null, 0]);
  });

  it.each([
    ['no large files and some groups', [], [group('h', 1, ['a', 'b'])], 'duplicates'],
    ['no large files and no groups', [], [], 'large'],
    ['large files and groups', [big('a')], [group('h', 1, ['a', 'b'])], 'large'],
  ])('opens on the right tab with %s', async (_n, files, groups, tab) => {
    const s = new ClutterStore();
    fake.reply('large_files', large(files));
    fake.reply('duplicates', dupes(groups));
    await s.scan();
    expect(s.tab).toBe(tab);
  });

  it('shows the duplicates progress and drops everything of a stopped run', async () => {
    const s = new ClutterStore();
    const run = s.scan();
    const onDupes = fake.last('duplicates').args[0] as EventHandler;
    onDupes({ event: 'progress', task: 'duplicates', done: 12000, total: null, detail: 'walk' });
    expect(s.status).toBe('Revisando 12.000 archivos');
    onDupes({ event: 'progress', task: 'duplicates', done: 40, total: 1200, detail: 'partial' });
    expect(s.status).toBe('Comparando el principio de 40 de 1200 posibles copias');
    s.cancel();
    expect([s.phase, fake.last('cancel').args]).toEqual(['idle', ['clutter']]);
    onDupes({ event: 'progress', task: 'duplicates', done: 41, total: 1200, detail: 'full' });
    expect(s.status).toBe('Comparando el principio de 40 de 1200 posibles copias');
    fake.last('large_files').resolve(large([big('late')]));
    fake.last('duplicates').resolve(dupes([]));
    await run;
    expect([s.phase, s.large]).toEqual(['idle', null]);
  });

  it('names the two comparing phases apart and fills the bar once a total is known', async () => {
    const s = new ClutterStore();
    const run = s.scan();
    const onDupes = fake.last('duplicates').args[0] as EventHandler;
    const seen: [string, number | null][] = [];
    const events: [number, number | null, string][] = [
      [3000, null, 'walk'], [2247, 3211, 'partial'], [3211, 3211, 'partial'], [0, 2659, 'full'], [2222, 2659, 'full'],
    ];
    for (const [done, total, detail] of events) {
      onDupes({ event: 'progress', task: 'duplicates', done, total, detail });
      seen.push([s.status, s.fraction === null ? null : Math.round(s.fraction * 1000) / 1000]);
    }
    expect(seen).toEqual([
      ['Revisando 3000 archivos', null],
      ['Comparando el principio de 2247 de 3211 posibles copias', 0.7],
      ['Comparando el principio de 3211 de 3211 posibles copias', 1],
      ['Comparando por completo 0 de 2659 copias probables', 0],
      ['Comparando por completo 2222 de 2659 copias probables', 0.836],
    ]);
    fake.last('large_files').resolve(large([]));
    fake.last('duplicates').resolve(dupes([]));
    await run;
    void s.scan();
    expect(s.fraction).toBeNull();
    s.cancel();
  });

  it('fails when either command fails and a failed move keeps the lists', async () => {
    const s = new ClutterStore();
    fake.reply('large_files', large([big('a')]));
    fake.fail('duplicates', 'Sin permiso.');
    await s.scan();
    expect([s.phase, s.error]).toEqual(['failed', 'Sin permiso.']);
    fake.reply('duplicates', dupes([]));
    await s.scan();
    s.toggle('C:\\u\\a');
    fake.fail('trash_files', 'La papelera no responde.');
    await s.trashSelected();
    expect([s.phase, s.error, s.selection.size, s.large?.files.length]).toEqual(['failed', 'La papelera no responde.', 1, 1]);
  });
});

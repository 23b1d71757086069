// The Nube store: preselection by age, the provider filter, the stale-run guard and the free run.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudFile, CloudReport, EventHandler } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { CloudStore, PRESELECT_AGE_SECS } = await import('../../src/stores/cloud.svelte');

const NOW = 1_800_000_000;
const file = (name: string, p: Partial<CloudFile> = {}): CloudFile => ({
  path: `C:\\OneDrive\\${name}`, name, bytes: 10_000_000, provider_id: 'C:\\OneDrive', modified: NOW - 10, pinned: false, ...p,
});
const report = (files: CloudFile[], summaries = 2): CloudReport => ({
  supported: true,
  summaries: Array.from({ length: summaries }, (_, k) => ({
    provider: { id: k === 0 ? 'C:\\OneDrive' : `C:\\P${k}`, name: k === 0 ? 'OneDrive' : `P${k}` },
    local_bytes: 1000 * (k + 1), local_files: 3, cloud_only_files: 5,
  })),
  files,
  cancelled: false,
});

beforeEach(() => {
  fake.reset();
  vi.spyOn(Date, 'now').mockReturnValue(NOW * 1000);
  fake.reply('history_record', []);
});
afterEach(() => vi.restoreAllMocks());

describe('cloud scan', () => {
  it.each([
    ['older than 180 days', { modified: NOW - PRESELECT_AGE_SECS - 1 }, true],
    ['exactly 180 days', { modified: NOW - PRESELECT_AGE_SECS }, false],
    ['recent', { modified: NOW - 60 }, false],
    ['old but pinned', { modified: NOW - 2 * PRESELECT_AGE_SECS, pinned: true }, false],
    ['without a modified time', { modified: null }, false],
  ])('a file %s is preselected: %s', async (_name, p, ticked) => {
    const s = new CloudStore();
    fake.reply('cloud_scan', report([file('a', p)]));
    await s.scan();
    expect(s.phase).toBe('ready');
    expect(s.selection.has('C:\\OneDrive\\a')).toBe(ticked);
  });

  it('shows the progress of its own run and drops a cancelled run', async () => {
    const s = new CloudStore();
    const first = s.scan();
    const handler = fake.last('cloud_scan').args[0] as EventHandler;
    handler({ event: 'progress', task: 'cloud', done: 12500, total: null, detail: 'OneDrive' });
    expect(s.status).toBe('OneDrive: 12.500 archivos revisados');
    handler({ event: 'progress', task: 'cloud', done: 3, total: null, detail: null });
    expect(s.status).toBe('OneDrive: 12.500 archivos revisados');
    s.cancel();
    expect(s.phase).toBe('idle');
    expect(fake.last('cancel').args).toEqual(['cloud']);
    handler({ event: 'progress', task: 'cloud', done: 99, total: null, detail: 'Dropbox' });
    expect(s.status).toBe('OneDrive: 12.500 archivos revisados');
    fake.last('cloud_scan').resolve(report([file('late')]));
    await first;
    expect(s.report).toBeNull();
    expect(s.phase).toBe('idle');

    // A new scan may start before the old one ended; the old one's failure is dropped too.
    const second = s.scan();
    fake.calls.filter((c) => c.name === 'cloud_scan')[0].reject('tarde');
    fake.last('cloud_scan').resolve(report([file('b')]));
    await second;
    expect(s.phase).toBe('ready');
    expect(s.error).toBeNull();
  });

  it('fails with the error text and keeps the old report', async () => {
    const s = new CloudStore();
    fake.reply('cloud_scan', report([file('a')]));
    await s.scan();
    fake.fail('cloud_scan', 'No se encontró la carpeta.');
    await s.scan();
    expect(s.phase).toBe('failed');
    expect(s.error).toBe('No se encontró la carpeta.');
    expect(s.report?.files).toHaveLength(1);
  });
});

describe('cloud derived values', () => {
  it('filters by provider, keeps hidden ticks in the selected bytes and names providers', async () => {
    const s = new CloudStore();
    const files = [file('a', { bytes: 7 }), file('b', { bytes: 5, provider_id: 'C:\\P1', path: 'C:\\P1\\b' })];
    fake.reply('cloud_scan', report(files, 5));
    await s.scan();
    s.toggle('C:\\OneDrive\\a');
    s.toggle('C:\\P1\\b');
    s.provider = 'C:\\P1';
    expect(s.visibleFiles.map((f) => f.name)).toEqual(['b']);
    expect(s.selectedBytes).toBe(12);
    expect(s.localBytes).toBe(1000 + 2000 + 3000 + 4000 + 5000);
    expect(s.providerName('C:\\P4')).toBe('P4');
    expect(s.providerName('nada')).toBe('');
    expect(s.empty).toBe(false);
  });

  it.each([
    ['no summaries', { supported: true, summaries: 0 }, true],
    ['unsupported', { supported: false, summaries: 1 }, true],
    ['one provider', { supported: true, summaries: 1 }, false],
  ])('a report with %s is empty: %s', async (_n, p, empty) => {
    const s = new CloudStore();
    fake.reply('cloud_scan', { ...report([], p.summaries), supported: p.supported });
    await s.scan();
    expect(s.empty).toBe(empty);
  });
});

describe('cloud reveal', () => {
  it('shows why a file could not be shown, and clears it on the next try', async () => {
    const s = new CloudStore();
    fake.fail('reveal_path', 'El sistema no puede encontrar el archivo especificado. (os error 2)');
    await s.reveal('C:\\OneDrive\\a');
    expect(s.revealError).toBe('El sistema no puede encontrar el archivo especificado. (os error 2)');
    fake.reply('reveal_path', null);
    await s.reveal('C:\\OneDrive\\a');
    expect(s.revealError).toBeNull();
  });
});

describe('cloud free', () => {
  it('sends every ticked path in report order, records and finishes', async () => {
    const s = new CloudStore();
    const files = [file('a'), file('b', { provider_id: 'C:\\P1', path: 'C:\\P1\\b' }), file('c')];
    fake.reply('cloud_scan', report(files));
    await s.scan();
    s.toggle('C:\\OneDrive\\c');
    s.toggle('C:\\OneDrive\\a');
    s.provider = 'C:\\OneDrive';
    s.toggle('C:\\P1\\b');
    const run = s.freeSelected();
    expect(s.phase).toBe('freeing');
    expect(s.status).toBe('Liberando 3 copias locales…');
    const call = fake.last('cloud_free');
    expect(call.args).toEqual([['C:\\OneDrive\\a', 'C:\\P1\\b', 'C:\\OneDrive\\c']]);
    call.resolve({ freed_bytes: 30, freed: ['C:\\OneDrive\\a', 'C:\\P1\\b'], failures: ['C:\\OneDrive\\c'] });
    await run;
    await settle();
    expect(s.phase).toBe('done');
    expect(s.selection.size).toBe(0);
    expect(fake.last('history_record').args).toEqual([30, 2, ['cloud']]);
    s.reset();
    expect(s.phase).toBe('idle');
    expect(s.report).toBeNull();
  });

  it('says "1 copia local" for one path and does nothing without a selection', async () => {
    const s = new CloudStore();
    fake.reply('cloud_scan', report([file('a')]));
    await s.scan();
    await s.freeSelected();
    expect(fake.of('cloud_free')).toHaveLength(0);
    s.toggle('C:\\OneDrive\\a');
    void s.freeSelected();
    expect(s.status).toBe('Liberando 1 copia local…');
    fake.last('cloud_free').reject('El archivo está abierto.');
    await settle();
    expect(s.phase).toBe('failed');
    expect(s.error).toBe('El archivo está abierto.');
  });
});

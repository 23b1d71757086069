// The Aplicaciones store: what can be ticked, the leftovers chosen after a listing, the stale-run
// guard, close-and-rescan focus, the uninstall run in report order and the result texts.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppInfo, AppsReport, EventHandler, UninstallReport } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { AppsStore, appStatusLine, canRemove, doneCaption, leftoverKindLabel, outcomeText } = await import('../../src/stores/apps.svelte');

const app = (id: string, p: Partial<AppInfo> = {}): AppInfo => ({
  id, name: id, bundle_id: null, version: '1.0', publisher: 'Pub', path: `C:\\Program Files\\${id}`, bytes: 100,
  is_running: false, is_system: false, removable: true,
  leftovers: [
    { path: `C:\\Users\\u\\AppData\\Roaming\\${id}`, kind: 'application_data', bytes: 10, matched_by: 'name' },
    { path: `C:\\Users\\u\\AppData\\Local\\${id}`, kind: 'local_data', bytes: 20, matched_by: 'bundle_id' },
  ],
  leftovers_bytes: 30, leftovers_searched: true, uninstall_command: '"u.exe"', source: 'registry', ...p,
});
const report = (apps: AppInfo[]): AppsReport => ({ apps, total_bytes: 0, duration_ms: 1, cancelled: false });
const removed = (freed: number, failures = 0, moved = 0): UninstallReport => ({
  status: 'removed', reason: null, failures: Array.from({ length: failures }, (_, k) => ({ path: `p${k}`, error: 'e' })), freed_bytes: freed,
  moved_bytes: moved,
});

beforeEach(() => {
  fake.reset();
  fake.reply('history_record', []);
});

describe('apps rules', () => {
  it.each([
    ['a removable registry app', {}, true],
    ['a running app', { is_running: true }, false],
    ['a system package', { is_system: true }, false],
    ['a flatpak', { source: 'flatpak' as const }, false],
    ['an app without an uninstaller', { removable: false }, false],
  ])('%s can be ticked: %s', (_n, p, ok) => expect(canRemove(app('a', p))).toBe(ok));

  it.each([
    [{ source: 'flatpak' as const, version: '2' }, 'Flatpak · versión 2', false],
    [{ source: 'flatpak' as const, version: null }, 'Flatpak', false],
    [{ is_system: true }, 'Paquete del sistema', false],
    [{ is_running: true }, 'Abierta: ciérrala para desinstalar', true],
    [{ source: 'desktop' as const, removable: false }, 'Acceso directo a un programa del sistema', false],
    [{ version: '3.1' }, 'Versión 3.1', false],
    [{ source: 'desktop' as const, version: null }, 'Instalada para tu usuario', false],
    [{ version: null }, 'Sin versión', false],
  ])('status line of %j', (p, text, warn) => expect(appStatusLine(app('a', p))).toEqual({ text, warn }));

  it.each([
    [null, 'No se pudo desinstalar'],
    [removed(5, 2), 'Desinstalada, 2 restos quedaron'],
    [removed(5), 'Desinstalada'],
    [{ status: 'use_package_manager', reason: null }, 'Quítala con el gestor de paquetes'],
    [{ status: 'use_system_uninstaller', reason: 'still_installed' }, 'Sigue instalada: termina su desinstalador'],
    [{ status: 'use_system_uninstaller', reason: null }, 'Usa su desinstalador'],
    [{ status: 'refused', reason: 'running' }, 'Estaba abierta'],
    [{ status: 'refused', reason: 'system_app' }, 'Viene con el sistema'],
    [{ status: 'refused', reason: 'cancelled' }, 'Cancelaste el permiso de Windows'],
    [{ status: 'refused', reason: 'uninstaller_failed' }, 'Su desinstalador no se pudo abrir'],
    [{ status: 'refused', reason: 'not_found' }, 'No permitido'],
  ])('outcome %j reads %s', (r, text) =>
    expect(outcomeText(r === null ? null : ({ failures: [], freed_bytes: 0, moved_bytes: 0, ...r } as UninstallReport))).toBe(text));

  it('a failed uninstall call shows its error', () => {
    expect(outcomeText(null, 'Acceso denegado. (os error 5)')).toBe('No se pudo desinstalar: Acceso denegado. (os error 5)');
  });

  const refused: UninstallReport = { status: 'refused', reason: 'running', failures: [], freed_bytes: 0, moved_bytes: 0 };
  it.each([
    ['one removed', [removed(5)], false, 'La app se desinstaló y sus restos están en la Papelera de reciclaje.'],
    ['two removed', [removed(5), removed(6)], false, 'Las apps se desinstalaron y sus restos están en la Papelera de reciclaje.'],
    ['one of two removed', [removed(5), refused], false, 'La app se desinstaló y sus restos están en la Papelera de reciclaje.'],
    ['nothing removed', [refused, null], false, 'No se desinstaló ninguna app.'],
    ['one removed on Linux', [removed(5)], true, 'La app y sus restos están en la papelera.'],
    ['two removed on Linux', [removed(5), removed(1)], true, 'Las apps y sus restos están en la papelera.'],
    ['nothing removed on Linux', [refused], true, 'No se desinstaló ninguna app.'],
  ])('the result caption with %s', (_n, reports, linux, text) => {
    const outcomes = reports.map((report, k) => ({ app: app(`a${k}`), report, error: null }));
    expect(doneCaption(outcomes, linux)).toBe(text);
  });

  it('labels leftover kinds, unknown kinds as themselves', () => {
    expect(['application_data', 'local_data', 'config', 'caches', 'data', 'state', 'raro'].map(leftoverKindLabel)).toEqual([
      'Datos de la app', 'Datos locales', 'Configuración', 'Caché', 'Datos', 'Estado guardado', 'raro',
    ]);
  });
});

describe('apps listing', () => {
  it('chooses only leftovers not matched by name and focuses the first removable app', async () => {
    const s = new AppsStore();
    fake.reply('apps', report([app('run', { is_running: true }), app('a'), app('b')]));
    await s.scan();
    expect(s.phase).toBe('ready');
    expect(s.focusedId).toBe('a');
    const a = s.report!.apps[1];
    expect(s.bytesOf(a)).toBe(120);
    s.toggleLeftover(a, a.leftovers[0].path);
    expect(s.bytesOf(a)).toBe(130);
    s.toggle(s.report!.apps[0]);
    expect(s.selected.size).toBe(0);
    s.toggle(a);
    expect(s.selectedBytes).toBe(130);
    s.query = '  B ';
    expect(s.visibleApps.map((x) => x.id)).toEqual(['b']);
    expect(s.selectedApps.map((x) => x.id)).toEqual(['a']);
  });

  it('reports progress, and a stopped listing drops its reply', async () => {
    const s = new AppsStore();
    const run = s.scan();
    expect(s.status).toBe('Buscando aplicaciones…');
    const handler = fake.last('apps').args[0] as EventHandler;
    handler({ event: 'progress', task: 'apps', done: 7, total: null, detail: null });
    expect(s.status).toBe('7 apps revisadas');
    handler({ event: 'progress', task: 'apps', done: 8, total: null, detail: 'Zoom' });
    expect(s.status).toBe('Midiendo Zoom');
    s.cancel();
    expect(fake.last('cancel').args).toEqual(['apps']);
    fake.last('apps').resolve({ ...report([app('x')]), cancelled: true });
    await run;
    expect(s.phase).toBe('idle');
    expect(s.report).toBeNull();
  });

  it('keeps the closed app focused after the new listing', async () => {
    const s = new AppsStore();
    fake.reply('apps', report([app('a'), app('run', { is_running: true })]));
    await s.scan();
    fake.fail('close_app_by_id', 'Esa app ya no está instalada.');
    fake.reply('apps', report([app('a'), app('run')]));
    await s.closeAndRescan(s.report!.apps[1]);
    expect(s.closeError).toEqual({ id: 'run', text: 'Esa app ya no está instalada.' });
    expect(s.focusedId).toBe('run');
    expect(s.closing).toBeNull();
    expect(canRemove(s.focused!)).toBe(true);
  });
});

describe('apps uninstall', () => {
  it('runs in report order with each chosen leftover set, records and ends done', async () => {
    const s = new AppsStore();
    fake.reply('apps', report([app('big'), app('small')]));
    await s.scan();
    const [big, small] = s.report!.apps;
    s.toggle(small);
    s.toggle(big);
    s.toggleLeftover(small, small.leftovers[1].path);
    s.confirmOpen = true;
    const run = s.uninstallSelected();
    expect(s.confirmOpen).toBe(false);
    expect(s.status).toBe('Esperando al desinstalador de big…');
    expect(fake.last('uninstall_app').args).toEqual(['big', [big.leftovers[1].path]]);
    fake.last('uninstall_app').reject('boom');
    await settle();
    expect(fake.last('uninstall_app').args).toEqual(['small', []]);
    fake.last('uninstall_app').resolve(removed(100, 0, 20));
    await run;
    await settle();
    expect(s.outcomes.map((o) => [o.app.id, o.report?.status ?? null, o.error])).toEqual([
      ['big', null, 'boom'], ['small', 'removed', null],
    ]);
    // The uninstaller's bytes left the disk; the leftovers' went to the bin and are kept apart.
    expect(fake.last('history_record').args).toEqual([100, 1, ['apps'], 20]);
    expect(s.phase).toBe('done');
    s.reset();
    expect(s.phase).toBe('idle');
  });

  it('does nothing without a selection', async () => {
    const s = new AppsStore();
    fake.reply('apps', report([app('a')]));
    await s.scan();
    await s.uninstallSelected();
    expect(fake.of('uninstall_app')).toHaveLength(0);
    expect(s.phase).toBe('ready');
  });
});

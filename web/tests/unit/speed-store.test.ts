// The Velocidad store (shared with the tools page): the minimum busy time, the preselection, a run
// with a failed task, startup removals, single tool runs; and the tools page's favourites.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MaintenanceTask, StartupItem } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { SpeedStore, speedSourceLabel, ANALYZE_MIN_MS } = await import('../../src/stores/speed.svelte');
const favorites = await import('../../src/pages/tools/favorites');

const task = (id: string, p: Partial<MaintenanceTask> = {}): MaintenanceTask => ({
  id, title: `Tarea ${id}`, detail: `Detalle ${id}`, needs_admin: false, available: true, note: null, recommended: true, ...p,
});
const item = (id: string, p: Partial<StartupItem> = {}): StartupItem => ({
  id, name: id, label: null, program: null, path: null, location: 'registry_user_run', removable: true, needs_admin: false,
  run_at_load: null, keep_alive: null, enabled: true, owner_app: null, toggleable: true, ...p,
});
const TASKS = [
  task('dns'), task('thumbnails', { recommended: false }), task('icons'),
  task('components', { available: false, needs_admin: true, note: 'Reinicia Norvel como administrador para ejecutarla.' }),
];

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('speed analysis', () => {
  it('keeps the busy screen for at least 1.2 s and selects recommended available tasks', async () => {
    const s = new SpeedStore();
    fake.reply('maintenance_probe', TASKS);
    fake.reply('startup', [item('b'), item('a', { removable: false }), item('c')]);
    const run = s.analyze();
    expect(s.phase).toBe('probing');
    await vi.advanceTimersByTimeAsync(ANALYZE_MIN_MS - 1);
    expect(s.phase).toBe('probing');
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(s.phase).toBe('ready');
    expect([...s.selected]).toEqual(['dns', 'icons']);
    expect(s.sortedStartup.map((i) => i.id)).toEqual(['b', 'c', 'a']);
  });

  it('fails with the probe error after the wait; a failed startup list only empties the card', async () => {
    const s = new SpeedStore();
    fake.fail('maintenance_probe', 'Sin acceso.');
    fake.fail('startup', 'El registro no responde.');
    const run = s.analyze();
    await vi.advanceTimersByTimeAsync(ANALYZE_MIN_MS);
    await run;
    expect(s.phase).toBe('failed');
    expect(s.error).toBe('Sin acceso.');
    fake.reply('maintenance_probe', TASKS);
    const again = s.analyze();
    await vi.advanceTimersByTimeAsync(ANALYZE_MIN_MS);
    await again;
    expect(s.phase).toBe('ready');
    expect(s.startup).toEqual([]);
    expect(s.startupError).toBe('El registro no responde.');
    fake.reply('startup', []);
    const third = s.analyze();
    await vi.advanceTimersByTimeAsync(ANALYZE_MIN_MS);
    await third;
    expect(s.startupError).toBeNull();
  });

  it('toggles only available tasks and runs the selection in list order', async () => {
    const s = new SpeedStore();
    s.tasks = TASKS;
    s.phase = 'ready';
    s.toggle(TASKS[3]);
    s.toggle(TASKS[2]);
    s.toggle(TASKS[0]);
    expect([...s.selected]).toEqual(['icons', 'dns']);
    fake.reply('maintenance_run', ['dns']);
    await s.runSelected();
    expect(fake.last('maintenance_run').args).toEqual([['dns', 'icons']]);
    expect(s.phase).toBe('done');
    expect(s.ran).toEqual(['dns', 'icons']);
    expect(s.succeeded).toEqual(['dns']);
    s.reset();
    expect(s.phase).toBe('idle');
    expect(s.tasks).toHaveLength(4);
  });
});

describe('speed startup removal', () => {
  it.each([
    ['removed', { status: 'removed' }, 'Spotify ya no se abrirá al iniciar.', true, 0],
    ['refused', { status: 'refused' }, 'No se pudo quitar spotify.exe.', false, 1],
    ['failed with its reason', { status: 'failed', error: 'Acceso denegado.' }, 'No se pudo quitar spotify.exe: Acceso denegado.', false, 1],
    ['failed call', null, 'No se pudo quitar spotify.exe: boom', false, 1],
  ])('%s', async (_n, reply, text, ok, left) => {
    const s = new SpeedStore();
    const entry = item('spotify.exe', { owner_app: 'Spotify' });
    s.startup = [entry];
    if (reply) fake.reply('startup_remove', reply);
    else fake.fail('startup_remove', 'boom');
    await s.removeStartup(entry);
    expect(s.startupNotice).toEqual({ text, ok });
    expect(s.startup).toHaveLength(left);
    expect(s.removing.size).toBe(0);
    expect(fake.of('startup')).toHaveLength(0);
  });

  it.each([
    ['registry_machine_run', 'Para todos los usuarios'],
    ['registry_user_run', 'Registro de Windows'],
    ['registry_user_run_once', 'Registro de Windows'],
    ['startup_folder', 'Carpeta Inicio'],
    ['system_autostart', 'Para todos los usuarios'],
    ['user_autostart', 'Inicio automático'],
  ])('%s is labelled %s', (location, label) => expect(speedSourceLabel(location)).toBe(label));
});

describe('single tool runs', () => {
  it('runs once while running and ends done or failed', async () => {
    const s = new SpeedStore();
    const first = s.runTool('icons');
    void s.runTool('icons');
    expect(fake.of('maintenance_run')).toHaveLength(1);
    expect(s.toolStates.get('icons')).toBe('running');
    fake.last('maintenance_run').resolve([]);
    await first;
    expect(s.toolStates.get('icons')).toBe('failed');
    fake.reply('maintenance_run', ['icons']);
    await s.runTool('icons');
    expect(s.toolStates.get('icons')).toBe('done');
    expect(s.toolErrors.size).toBe(0);
    fake.fail('maintenance_run', 'Acceso denegado.');
    await s.runTool('dns');
    expect(s.toolStates.get('dns')).toBe('failed');
    expect(s.toolErrors.get('dns')).toBe('Acceso denegado.');
    fake.reply('maintenance_run', ['dns']);
    await s.runTool('dns');
    expect([s.toolStates.get('dns'), s.toolErrors.has('dns')]).toEqual(['done', false]);
  });

  it('loads the task list once and ignores a failure', async () => {
    const s = new SpeedStore();
    fake.fail('maintenance_probe', 'x');
    await s.loadTasks();
    expect(s.tasks).toEqual([]);
    expect(s.tasksError).toBe('x');
    fake.reply('maintenance_probe', TASKS);
    await s.loadTasks();
    await s.loadTasks();
    expect(fake.of('maintenance_probe')).toHaveLength(2);
    expect(s.tasks).toHaveLength(4);
    expect(s.tasksError).toBeNull();
    await settle();
  });
});

describe('tool favourites', () => {
  beforeEach(() => localStorage.clear());
  const tools = [
    { id: 'tuneup', title: 'Puesta a punto rápida', detail: 'Analiza todo' },
    { id: 'trash', title: 'Vaciar la papelera', detail: 'Mira lo que hay' },
    { id: 'dns', title: 'Vaciar la caché DNS', detail: 'Resuelve páginas' },
    { id: 'components', title: 'Limpiar componentes', detail: 'Quita versiones' },
  ];

  it.each([
    ['absent key', null, ['tuneup']],
    ['empty text', '', []],
    ['two ids with an empty part', 'dns,,tuneup', ['dns', 'tuneup']],
  ])('reads %s', (_n, stored, ids) => {
    if (stored !== null) localStorage.setItem(favorites.FAVORITES_KEY, stored);
    expect(favorites.readFavorites()).toEqual(ids);
  });

  it('unstarring the default stores an empty text; starring keeps table order in the view', () => {
    let ids = favorites.toggleFavorite(favorites.readFavorites(), 'tuneup');
    favorites.writeFavorites(ids);
    expect(localStorage.getItem(favorites.FAVORITES_KEY)).toBe('');
    ids = favorites.toggleFavorite(['tuneup'], 'components');
    expect(ids).toEqual(['tuneup', 'components']);
    expect(favorites.shownTools(tools, ['components', 'tuneup'], '').map((t) => t.id)).toEqual([
      'tuneup', 'components', 'trash', 'dns',
    ]);
  });

  it.each([
    ['  VACIAR ', ['trash', 'dns']],
    ['páginas', ['dns']],
    ['nada', []],
  ])('search %j finds %j', (q, ids) => expect(favorites.shownTools(tools, [], q).map((t) => t.id)).toEqual(ids));
});

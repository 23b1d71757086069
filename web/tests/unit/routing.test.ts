// The orb, page phase, page and error that the Stage takes from the module registry.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { errorOf, isIntro, orbFor, phaseOf, viewOf } = await import('../../src/pages/routing');
const { moduleById } = await import('../../src/lib/modules');
const { tweaksStore } = await import('../../src/stores/tweaks.svelte');
const { speedStore } = await import('../../src/stores/speed.svelte');
const { protectionStore } = await import('../../src/stores/protection.svelte');
const { appsStore } = await import('../../src/stores/apps.svelte');
const { clutterStore } = await import('../../src/stores/clutter.svelte');
const { spaceMapStore } = await import('../../src/stores/spacemap.svelte');
const { cloudStore } = await import('../../src/stores/cloud.svelte');
const { cleanupStore } = await import('../../src/stores/cleanup.svelte');

type Orb = { label: string; disabled?: boolean; busy?: boolean; interactive?: boolean } | null | undefined;
const orbOf = (id: string): Orb => {
  const mod = moduleById(id as never)!;
  const o = orbFor(mod, phaseOf(mod));
  return o && { label: o.label, disabled: !!o.disabled, busy: !!o.busy, interactive: o.interactive ?? true };
};
const orb = (label: string, disabled = false, busy = false, interactive = true) => ({ label, disabled, busy, interactive });
const WAIT = orb('Espera', false, true, false);
let taskCount = 0;
const task = (available: boolean) => ({
  id: `t${++taskCount}`, title: 'Tarea', detail: '', needs_admin: false, available, note: null, recommended: false,
});

beforeEach(() => {
  fake.reset();
  tweaksStore.phase = 'idle';
  tweaksStore.loaded = false;
  tweaksStore.tab = 'recommended';
  tweaksStore.selection.clear();
  speedStore.phase = 'idle';
  speedStore.selected.clear();
  speedStore.tasks = [];
  protectionStore.phase = 'idle';
  appsStore.phase = 'idle';
  appsStore.selected.clear();
  clutterStore.phase = 'idle';
  clutterStore.selection.clear();
  spaceMapStore.phase = 'idle';
  spaceMapStore.selection.clear();
  cloudStore.phase = 'idle';
  cloudStore.selection.clear();
  cloudStore.report = null;
  cleanupStore.phase = 'idle';
  cleanupStore.error = null;
});

describe('orbs', () => {
  it.each<[string, () => void, Orb]>([
    ['automation', () => {}, orb('Analizar')],
    ['automation', () => (tweaksStore.phase = 'failed'), orb('Reintentar')],
    ['automation', () => (tweaksStore.phase = 'ready'), orb('Analizar')],
    ['automation', () => ((tweaksStore.phase = 'ready'), (tweaksStore.loaded = true)), orb('Aplicar', true)],
    ['automation', () => ((tweaksStore.phase = 'ready'), (tweaksStore.loaded = true), tweaksStore.selection.add('x')), orb('Aplicar')],
    ['automation', () => ((tweaksStore.phase = 'ready'), (tweaksStore.loaded = true), (tweaksStore.tab = 'lighten')), null],
    ['automation', () => (tweaksStore.phase = 'loading'), WAIT],
    ['automation', () => (tweaksStore.phase = 'done'), orb('Hecho')],
    // With nothing ticked, or nothing that can run here (on Linux, the Windows tasks), the orb
    // analyses afresh, as Desorden's does.
    ['speed', () => ((speedStore.phase = 'ready'), (speedStore.tasks = [task(true)])), orb('Volver a analizar')],
    ['speed', () => ((speedStore.phase = 'ready'), (speedStore.tasks = [task(true)]), speedStore.selected.add('t')), orb('Ejecutar')],
    ['speed', () => ((speedStore.phase = 'ready'), (speedStore.tasks = [task(false), task(false)])), orb('Volver a analizar')],
    ['speed', () => (speedStore.phase = 'ready'), orb('Volver a analizar')],
    ['speed', () => (speedStore.phase = 'running'), WAIT],
    ['speed', () => (speedStore.phase = 'done'), orb('Hecho')],
    ['protection', () => (protectionStore.phase = 'ready'), orb('Revisar')],
    ['protection', () => (protectionStore.phase = 'scanning'), WAIT],
    ['apps', () => (appsStore.phase = 'scanning'), orb('Detener', false, true)],
    ['apps', () => (appsStore.phase = 'ready'), orb('Volver a analizar')],
    ['apps', () => ((appsStore.phase = 'ready'), appsStore.selected.add('a')), orb('Desinstalar')],
    ['apps', () => (appsStore.phase = 'removing'), WAIT],
    ['clutter', () => ((clutterStore.phase = 'ready'), clutterStore.selection.add('p')), orb('A la papelera')],
    ['clutter', () => (clutterStore.phase = 'ready'), orb('Volver a analizar')],
    ['clutter', () => (clutterStore.phase = 'trashing'), WAIT],
    ['spacemap', () => (spaceMapStore.phase = 'scanning'), orb('Detener', false, true)],
    ['spacemap', () => (spaceMapStore.phase = 'ready'), orb('Volver a medir')],
    ['spacemap', () => ((spaceMapStore.phase = 'ready'), spaceMapStore.selection.add('p')), orb('A la papelera')],
    ['spacemap', () => (spaceMapStore.phase = 'trashing'), WAIT],
    ['cloud', () => (cloudStore.phase = 'failed'), orb('Reintentar')],
    ['cloud', () => ((cloudStore.phase = 'ready'), (cloudStore.report = { supported: true, summaries: [], files: [], cancelled: false })), orb('Volver a buscar')],
    // Where the system cannot keep files only in the cloud, a new search can only repeat itself.
    ['cloud', () => ((cloudStore.phase = 'ready'), (cloudStore.report = { supported: false, summaries: [], files: [], cancelled: false })), null],
    ['cloud', () => ((cloudStore.phase = 'ready'), (cloudStore.report = { supported: true, summaries: [{ provider: { id: 'a', name: 'A' }, local_bytes: 1, local_files: 1, cloud_only_files: 0 }], files: [], cancelled: false })), orb('Liberar', true)],
    ['cloud', () => (cloudStore.phase = 'freeing'), WAIT],
    ['tuneup', () => {}, orb('Analizar')],
    ['cleanup', () => (cleanupStore.phase = 'scanning'), orb('Detener', false, true)],
    ['cleanup', () => (cleanupStore.phase = 'ready'), orb('Limpiar', true)],
    ['tools', () => {}, null],
  ])('%s #%#', (id, setUp, expected) => {
    setUp();
    expect(orbOf(id)).toEqual(expected);
  });
});

describe('phases and errors', () => {
  const of = (id: string) => moduleById(id as never)!;
  it('reads a moving space map as ready and the cleanup flow from its store', () => {
    spaceMapStore.phase = 'trashing';
    expect(phaseOf(of('spacemap'))).toBe('ready');
    cleanupStore.phase = 'ready';
    expect(phaseOf(of('tuneup'))).toBe('ready');
    expect(phaseOf(of('cleanup'))).toBe('ready');
    expect(phaseOf(of('tools'))).toBe('page');
    clutterStore.error = 'Sin permiso.';
    cleanupStore.error = 'Sin acceso.';
    expect(errorOf(of('clutter'))).toBe('Sin permiso.');
    expect(errorOf(of('activity'))).toBe('Sin acceso.');
  });
});

describe('pages', () => {
  const of = (id: string) => moduleById(id as never)!;
  const shown = (id: string) => {
    const mod = of(id);
    const phase = phaseOf(mod);
    if (isIntro(phase)) return 'intro';
    const view = viewOf(mod, phase);
    return view && { component: view.component.name, title: view.props?.().title };
  };
  it.each<[string, () => void, unknown]>([
    ['speed', () => {}, 'intro'],
    ['speed', () => (speedStore.phase = 'failed'), 'intro'],
    ['speed', () => (speedStore.phase = 'probing'), { component: 'ProgressView', title: 'Revisando…' }],
    ['speed', () => (speedStore.phase = 'done'), { component: 'SpeedPage', title: undefined }],
    ['automation', () => (tweaksStore.phase = 'applying'), { component: 'ProgressView', title: 'Aplicando…' }],
    ['apps', () => (appsStore.phase = 'done'), { component: 'AppsDoneView', title: undefined }],
    ['spacemap', () => (spaceMapStore.phase = 'trashing'), { component: 'SpaceMapPage', title: undefined }],
    ['cleanup', () => (cleanupStore.phase = 'ready'), { component: 'CleanupResults', title: undefined }],
    ['tuneup', () => (cleanupStore.phase = 'ready'), { component: 'TuneupResults', title: undefined }],
    ['tuneup', () => (cleanupStore.phase = 'cleaning'), { component: 'ProgressView', title: 'Limpiando…' }],
    ['cloud', () => (cloudStore.phase = 'done'), { component: 'DoneView', title: undefined }],
    ['tools', () => {}, { component: 'ToolsPage', title: undefined }],
  ])('%s #%#', (id, setUp, expected) => {
    setUp();
    expect(shown(id)).toEqual(expected);
  });

  it('writes what a result page says from its store', () => {
    clutterStore.phase = 'done';
    clutterStore.result = { removed: [{ path: 'a', bytes: 1 }, { path: 'b', bytes: 2 }], failures: [], moved_bytes: 3 } as never;
    const view = viewOf(of('clutter'), phaseOf(of('clutter')))!;
    expect(view.props?.()).toMatchObject({ freed: 0, moved: 3, failures: 0 });
    expect(view.props?.().caption).toMatch(/^2 elementos en la papelera/);
  });
});

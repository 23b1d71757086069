// The Stage's module registry: for each module with a page flow, the phase its page is in, the error
// its intro shows and what its orb shows and does. Dashboards and modules not built yet have no entry.
import type { Module, ModuleId } from '../lib/modules';
import { WAIT_ORB as WAIT, type OrbDescription } from '../lib/orb';
import { appStore } from '../stores/app.svelte';
import { appsStore } from '../stores/apps.svelte';
import { cleanupStore } from '../stores/cleanup.svelte';
import { cloudStore } from '../stores/cloud.svelte';
import { clutterStore } from '../stores/clutter.svelte';
import { protectionStore } from '../stores/protection.svelte';
import { spaceMapStore } from '../stores/spacemap.svelte';
import { speedStore } from '../stores/speed.svelte';
import { tweaksStore } from '../stores/tweaks.svelte';

type Os = string | undefined;

interface Entry {
  phase(): string;
  error(): string | null;
  /** The orb in a phase; null where the page's own controls stand in for it. */
  orb(phase: string, os: Os): OrbDescription | null;
}

const first = (phase: string, action: () => void): OrbDescription => ({
  label: phase === 'failed' ? 'Reintentar' : 'Analizar',
  onclick: action,
});

/** The orb while a numbered run goes on: it stops the run. */
const stop = (s: { cancel(): void }): OrbDescription => ({ label: 'Detener', busy: true, progress: null, onclick: () => s.cancel() });

/** The cleanup flow's orb, which the tune-up and cleanup modules share. */
function cleanupOrb(phase: string): OrbDescription {
  switch (phase) {
    case 'intro':
      return { label: 'Analizar', onclick: () => void cleanupStore.startScan() };
    case 'scanning':
      return { label: 'Detener', busy: true, progress: cleanupStore.scanFraction, onclick: () => cleanupStore.stopScan() };
    case 'results':
      return {
        label: 'Limpiar',
        disabled: cleanupStore.selectedBytes === 0,
        onclick: () => (cleanupStore.confirmOpen = true),
      };
    case 'cleaning':
      return { label: 'Detener', busy: true, progress: cleanupStore.cleanFraction, onclick: () => cleanupStore.stopClean() };
    case 'done':
      return { label: 'Hecho', onclick: () => cleanupStore.finish() };
    default:
      return WAIT;
  }
}

/** The flows' entry over one store: its phase and error as they stand, its orb from the rules given. */
const over = (s: { phase: string; error: string | null }, orb: Entry['orb']): Entry => ({
  phase: () => s.phase,
  error: () => s.error,
  orb,
});

const cleanup = over(cleanupStore, (phase) => cleanupOrb(phase));

const registry = new Map<ModuleId, Entry>([
  ['tuneup', cleanup],
  ['cleanup', cleanup],
  ['speed', over(speedStore, (phase) => {
    const s = speedStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.analyze());
    if (phase === 'ready') {
      // With nothing ticked (or nothing that can run here, as on Linux) the orb analyses afresh.
      if (s.selected.size === 0) return { label: 'Volver a analizar', onclick: () => void s.analyze() };
      return { label: 'Ejecutar', onclick: () => void s.runSelected() };
    }
    if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
    return WAIT;
  })],
  ['automation', over(tweaksStore, (phase, os) => {
    const s = tweaksStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.load(os));
    if (phase === 'ready') {
      if (!s.loaded) return { label: 'Analizar', onclick: () => void s.load(os) };
      if (s.tab !== 'recommended' && s.tab !== 'settings') return null;
      return { label: 'Aplicar', disabled: s.selection.size === 0, onclick: () => void s.applySelected() };
    }
    if (phase === 'done') return { label: 'Hecho', onclick: () => s.finish() };
    return WAIT;
  })],
  ['protection', over(protectionStore, (phase, os) => {
    const s = protectionStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan(os));
    if (phase === 'ready') return { label: 'Revisar', onclick: () => void s.scan(os) };
    return WAIT;
  })],
  ['apps', over(appsStore, (phase) => {
    const s = appsStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
    if (phase === 'scanning') return stop(s);
    if (phase === 'ready') {
      // With nothing ticked the orb lists the apps afresh: one installed meanwhile then shows.
      if (s.selected.size === 0) return { label: 'Volver a analizar', onclick: () => void s.scan() };
      return { label: 'Desinstalar', onclick: () => (s.confirmOpen = true) };
    }
    if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
    return WAIT;
  })],
  ['clutter', over(clutterStore, (phase) => {
    const s = clutterStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
    if (phase === 'scanning') return stop(s);
    if (phase === 'ready') {
      // With nothing ticked, as the space map does, the orb analyses afresh.
      if (s.selection.size === 0) return { label: 'Volver a analizar', onclick: () => void s.scan() };
      return { label: 'A la papelera', onclick: () => void s.trashSelected() };
    }
    if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
    return WAIT;
  })],
  ['spacemap', {
    // A move to the Recycle Bin keeps the map on screen.
    phase: () => (spaceMapStore.phase === 'trashing' ? 'ready' : spaceMapStore.phase),
    error: () => spaceMapStore.error,
    orb: (phase) => {
      const s = spaceMapStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
      if (phase === 'scanning') return stop(s);
      if (s.phase === 'trashing') return WAIT;
      if (s.selection.size === 0) return { label: 'Volver a medir', onclick: () => void s.scan(true) };
      return { label: 'A la papelera', onclick: () => void s.trashSelected() };
    },
  }],
  ['cloud', over(cloudStore, (phase, os) => {
    const s = cloudStore;
    if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
    if (phase === 'scanning') return stop(s);
    if (phase === 'ready') {
      if (s.empty) {
        // Where the system cannot leave a file only in the cloud, a new search finds the same nothing.
        if (os === 'linux' || !s.report?.supported) return null;
        return { label: 'Volver a buscar', onclick: () => void s.scan() };
      }
      return { label: 'Liberar', disabled: s.selection.size === 0, onclick: () => void s.freeSelected() };
    }
    if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
    return WAIT;
  })],
]);

/**
 * The orb of a module in a phase; null when the module shows no orb (dashboards). Modules whose
 * page is not built yet show their intro with a disabled "Analizar".
 */
export function orbFor(mod: Module, phase: string): OrbDescription | null {
  if (mod.dashboard) return null;
  if (!mod.ready) return { label: 'Próximamente', disabled: true };
  const entry = registry.get(mod.id);
  if (entry) return entry.orb(phase, appStore.platform?.os);
  return { label: phase === 'failed' ? 'Reintentar' : 'Analizar', disabled: true };
}

/** The page phase the Stage keys on: a module's store phase, or a fixed phase. */
export function phaseOf(mod: Module): string {
  if (!mod.ready) return 'soon';
  if (mod.id === 'tools' || mod.id === 'activity') return 'page';
  return registry.get(mod.id)?.phase() ?? 'idle';
}

/** The error line a module's intro shows. */
export function errorOf(mod: Module): string | null {
  return (registry.get(mod.id) ?? cleanup).error();
}

// Phase, error and orb of the modules whose pages live in this folder: the Stage asks here for
// everything but the cleanup flow and the dashboards.
import type { Module } from '../lib/modules';
import { WAIT_ORB as WAIT, type OrbDescription } from '../lib/orb';
import { appStore } from '../stores/app.svelte';
import { appsStore } from '../stores/apps.svelte';
import { cloudStore } from '../stores/cloud.svelte';
import { clutterStore } from '../stores/clutter.svelte';
import { protectionStore } from '../stores/protection.svelte';
import { spaceMapStore } from '../stores/spacemap.svelte';
import { speedStore } from '../stores/speed.svelte';
import { tweaksStore } from '../stores/tweaks.svelte';

/** The store of each module whose pages live in this folder. */
const stores = new Map<string, { phase: string; error: string | null }>([
  ['speed', speedStore],
  ['automation', tweaksStore],
  ['protection', protectionStore],
  ['apps', appsStore],
  ['clutter', clutterStore],
  ['spacemap', spaceMapStore],
  ['cloud', cloudStore],
]);

/** The page phase of a module; null for the modules this folder does not hold. */
export function modulePhase(id: string): string | null {
  const phase = stores.get(id)?.phase ?? null;
  // A move to the Recycle Bin keeps the map on screen.
  return id === 'spacemap' && phase === 'trashing' ? 'ready' : phase;
}

/** The error text of a module's store; undefined for the modules this folder does not hold. */
export function moduleError(id: string): string | null | undefined {
  return stores.get(id)?.error;
}

const first = (phase: string, action: () => void): OrbDescription => ({
  label: phase === 'failed' ? 'Reintentar' : 'Analizar',
  onclick: action,
});

/** The orb while a numbered run goes on: it stops the run. */
const stop = (s: { cancel(): void }): OrbDescription => ({ label: 'Detener', busy: true, progress: null, onclick: () => s.cancel() });

/** The orb of a module in a phase; undefined for the modules this folder does not hold, null for none. */
export function moduleOrb(mod: Module, phase: string): OrbDescription | null | undefined {
  const os = appStore.platform?.os;
  switch (mod.id) {
    case 'automation': {
      const s = tweaksStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.load(os));
      if (phase === 'ready') {
        if (!s.loaded) return { label: 'Analizar', onclick: () => void s.load(os) };
        if (s.tab !== 'recommended' && s.tab !== 'settings') return null;
        return { label: 'Aplicar', disabled: s.selection.size === 0, onclick: () => void s.applySelected() };
      }
      if (phase === 'done') return { label: 'Hecho', onclick: () => s.finish() };
      return WAIT;
    }
    case 'speed': {
      const s = speedStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.analyze());
      if (phase === 'ready') {
        // No task can run on this machine (on Linux, the Windows ones): the page is its startup list.
        if (!s.tasks.some((t) => t.available)) return null;
        return { label: 'Ejecutar', disabled: s.selected.size === 0, onclick: () => void s.runSelected() };
      }
      if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
      return WAIT;
    }
    case 'protection': {
      const s = protectionStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan(os));
      if (phase === 'ready') return { label: 'Revisar', onclick: () => void s.scan(os) };
      return WAIT;
    }
    case 'apps': {
      const s = appsStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
      if (phase === 'scanning') return stop(s);
      if (phase === 'ready') return { label: 'Desinstalar', disabled: s.selected.size === 0, onclick: () => (s.confirmOpen = true) };
      if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
      return WAIT;
    }
    case 'clutter': {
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
    }
    case 'spacemap': {
      const s = spaceMapStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
      if (phase === 'scanning') return stop(s);
      if (s.phase === 'trashing') return WAIT;
      if (s.selection.size === 0) return { label: 'Volver a medir', onclick: () => void s.scan(true) };
      return { label: 'A la papelera', onclick: () => void s.trashSelected() };
    }
    case 'cloud': {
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
    }
    default:
      return undefined;
  }
}

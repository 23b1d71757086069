// What the Stage's main action button shows and does for the current module and page phase.
import type { Module } from '../lib/modules';
import { WAIT_ORB, type OrbDescription } from '../lib/orb';
import { cleanupStore } from '../stores/cleanup.svelte';
import { moduleError, moduleOrb, modulePhase } from '../pages/routing';

/**
 * The orb of a module in a phase; null when the module shows no orb (dashboards). Modules whose
 * page is not built yet show their intro with a disabled "Analizar".
 */
export function orbFor(mod: Module, phase: string): OrbDescription | null {
  if (mod.dashboard) return null;
  if (!mod.ready) return { label: 'Próximamente', disabled: true };
  switch (mod.id) {
    case 'tuneup':
    case 'cleanup':
      return cleanupOrb(phase);
    default: {
      const orb = moduleOrb(mod, phase);
      return orb === undefined ? { label: phase === 'failed' ? 'Reintentar' : 'Analizar', disabled: true } : orb;
    }
  }
}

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
      return WAIT_ORB;
  }
}

/** The page phase the Stage keys on: a module's store phase, or a fixed phase. */
export function phaseOf(mod: Module): string {
  if (!mod.ready) return 'soon';
  switch (mod.id) {
    case 'tuneup':
    case 'cleanup':
      return cleanupStore.phase;
    case 'tools':
    case 'activity':
      return 'page';
    default:
      return modulePhase(mod.id) ?? 'idle';
  }
}

/** The error line a module's intro shows. */
export function errorOf(mod: Module): string | null {
  const own = moduleError(mod.id);
  return own === undefined ? cleanupStore.error : own;
}

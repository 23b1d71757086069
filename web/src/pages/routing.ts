// The module registry: one row per module with a page, holding its store, its pages by phase and
// what its orb shows and does in each. The Stage and ModulePage look a module up here and know no
// module by name. A module that is not built yet has no row.
import type { Component } from 'svelte';
import type { Module, ModuleId, Phase } from '../lib/modules';
import { countOf, formatCount } from '../lib/format';
import { WAIT_ORB as WAIT, type OrbDescription } from '../lib/orb';
import DoneView from '../components/DoneView.svelte';
import ProgressView from '../components/ProgressView.svelte';
import { appStore } from '../stores/app.svelte';
import { appsStore } from '../stores/apps.svelte';
import { cleanupStore, type CleanupPhase } from '../stores/cleanup.svelte';
import { cloudStore } from '../stores/cloud.svelte';
import { clutterStore } from '../stores/clutter.svelte';
import { protectionStore } from '../stores/protection.svelte';
import { spaceMapStore } from '../stores/spacemap.svelte';
import { speedStore } from '../stores/speed.svelte';
import { tweaksStore } from '../stores/tweaks.svelte';
import ActivityPage from './activity/ActivityPage.svelte';
import AppsDoneView from './apps/AppsDoneView.svelte';
import AppsPage from './apps/AppsPage.svelte';
import ApplyResultView from './automation/ApplyResultView.svelte';
import AutomationPage from './automation/AutomationPage.svelte';
import CleanDoneView from './cleanup/CleanDoneView.svelte';
import CleanupResults from './cleanup/CleanupResults.svelte';
import TuneupResults from './cleanup/TuneupResults.svelte';
import CloudPage from './cloud/CloudPage.svelte';
import ClutterPage from './clutter/ClutterPage.svelte';
import ProtectionPage from './protection/ProtectionPage.svelte';
import SpaceMapPage from './spacemap/SpaceMapPage.svelte';
import SpeedPage from './speed/SpeedPage.svelte';
import ToolsPage from './tools/ToolsPage.svelte';

type Os = string | undefined;

/** A page of a phase: a component, drawn with the module and, when given, the props read now. */
export interface View {
  // The pages take the module or nothing; the views of several phases take texts too.
  component: Component<any>;
  props?: () => Record<string, unknown>;
}

/** The phases that show a module's intro rather than a page of its own. */
type IntroPhase = 'soon' | 'idle' | 'failed';

interface Row {
  /** The module's store: its phase and the error of its last failure. A dashboard has none. */
  store?: { phase: Phase; error: string | null };
  /** The phase its page shows, where that is not its store's phase. */
  phase?(): Phase;
  /** Its pages by phase; the intro phases show the intro. */
  pages: Partial<Record<Phase, View>>;
  /** The orb in a phase; null where the page's own controls stand in for it. */
  orb?(phase: Phase, os: Os): OrbDescription | null;
  /** A link the intro offers beside its text. */
  introLink?: { label: string; onclick: () => void };
}

/**
 * The row of a module with a flow over its store. Its pages name every phase the page can show
 * (the store's, or those `phase` reads it as) apart from the intro, and nothing else.
 */
function flow<P extends Phase, Shown extends Phase = P>(row: {
  store: { phase: P; error: string | null };
  phase?: () => Shown;
  pages: Record<Exclude<NoInfer<Shown>, IntroPhase>, View>;
  orb: (phase: NoInfer<Shown>, os: Os) => OrbDescription | null;
  introLink?: Row['introLink'];
}): Row {
  return row as Row;
}

/** The row of a dashboard: one page, no store and no orb. */
const dashboard = (component: Component<any>): Row => ({ pages: { page: { component } } });

const page = (component: Component<any>): View => ({ component });

/** The busy view of a phase: the module's art in motion, with what is happening. */
const progress = (props: () => { title: string; subtitle?: string; detail?: string; fraction?: number | null; found?: number | null }): View => ({
  component: ProgressView,
  props,
});

const first = (phase: Phase, action: () => void): OrbDescription => ({
  label: phase === 'failed' ? 'Reintentar' : 'Analizar',
  onclick: action,
});

/** The orb while a numbered run goes on: it stops the run. */
const stop = (s: { cancel(): void }): OrbDescription => ({ label: 'Detener', busy: true, progress: null, onclick: () => s.cancel() });

/** The cleanup flow's orb, which the tune-up and cleanup modules share. */
function cleanupOrb(phase: CleanupPhase): OrbDescription {
  switch (phase) {
    case 'idle':
      return { label: 'Analizar', onclick: () => void cleanupStore.startScan() };
    case 'scanning':
      return { label: 'Detener', busy: true, progress: cleanupStore.scanFraction, onclick: () => cleanupStore.stopScan() };
    case 'ready':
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

/** The cleanup flow's pages; the tune-up and cleanup modules differ only in their results. */
function cleanupPages(results: Component<any>): Record<Exclude<CleanupPhase, IntroPhase>, View> {
  return {
    scanning: progress(() => {
      const scan = cleanupStore.scanProgress;
      return {
        title: 'Analizando…',
        subtitle: cleanupStore.ruleTitle(scan.ruleId),
        detail: scan.total > 0 ? `${scan.finished} de ${scan.total} comprobaciones` : '',
        fraction: cleanupStore.scanFraction,
        found: cleanupStore.foundBytes,
      };
    }),
    ready: page(results),
    cleaning: progress(() => {
      const cleaning = cleanupStore.cleanProgress;
      return {
        title: 'Limpiando…',
        subtitle: 'Quitando lo que elegiste',
        detail: `${formatCount(cleaning.done)} de ${formatCount(cleaning.total)} elementos`,
        fraction: cleanupStore.cleanFraction,
      };
    }),
    done: page(CleanDoneView),
  };
}

const registry = new Map<ModuleId, Row>([
  ['tuneup', flow({ store: cleanupStore, pages: cleanupPages(TuneupResults), orb: cleanupOrb })],
  ['cleanup', flow({ store: cleanupStore, pages: cleanupPages(CleanupResults), orb: cleanupOrb })],
  ['protection', flow({
    store: protectionStore,
    pages: {
      scanning: progress(() => ({ title: 'Revisando…', subtitle: protectionStore.status })),
      ready: page(ProtectionPage),
    },
    orb: (phase, os) => {
      const s = protectionStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan(os));
      if (phase === 'ready') return { label: 'Revisar', onclick: () => void s.scan(os) };
      return WAIT;
    },
  })],
  ['speed', flow({
    store: speedStore,
    pages: {
      // On Linux the tasks are Windows ones, which the page does not show.
      probing: progress(() => ({
        title: 'Revisando…',
        subtitle: appStore.platform?.os === 'linux' ? 'Lo que se abre al iniciar sesión' : 'Tareas de mantenimiento y lo que se abre al iniciar',
      })),
      running: progress(() => ({ title: 'Ejecutando…', subtitle: 'Puede tardar unos segundos' })),
      ready: page(SpeedPage),
      done: page(SpeedPage),
    },
    orb: (phase) => {
      const s = speedStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.analyze());
      if (phase === 'ready') {
        // With nothing ticked (or nothing that can run here, as on Linux) the orb analyses afresh.
        if (s.selected.size === 0) return { label: 'Volver a analizar', onclick: () => void s.analyze() };
        return { label: 'Ejecutar', onclick: () => void s.runSelected() };
      }
      if (phase === 'done') return { label: 'Hecho', onclick: () => s.reset() };
      return WAIT;
    },
  })],
  ['automation', flow({
    store: tweaksStore,
    pages: {
      loading: progress(() => ({ title: 'Reconociendo…', subtitle: tweaksStore.status })),
      applying: progress(() => ({ title: 'Aplicando…', subtitle: tweaksStore.status })),
      ready: page(AutomationPage),
      done: page(ApplyResultView),
    },
    orb: (phase, os) => {
      const s = tweaksStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.load(os));
      if (phase === 'ready') {
        if (!s.loaded) return { label: 'Analizar', onclick: () => void s.load(os) };
        if (s.tab !== 'recommended' && s.tab !== 'settings') return null;
        return { label: 'Aplicar', disabled: s.selection.size === 0, onclick: () => void s.applySelected() };
      }
      if (phase === 'done') return { label: 'Hecho', onclick: () => s.finish() };
      return WAIT;
    },
    introLink: { label: 'Abrir Modo juego', onclick: () => tweaksStore.openGaming() },
  })],
  ['apps', flow({
    store: appsStore,
    pages: {
      scanning: progress(() => ({ title: 'Buscando apps…', subtitle: appsStore.status })),
      removing: progress(() => ({ title: 'Desinstalando…', subtitle: appsStore.status })),
      ready: page(AppsPage),
      done: page(AppsDoneView),
    },
    orb: (phase) => {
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
    },
  })],
  ['clutter', flow({
    store: clutterStore,
    pages: {
      scanning: progress(() => ({ title: 'Buscando…', subtitle: clutterStore.status, fraction: clutterStore.fraction })),
      trashing: progress(() => ({ title: 'Ordenando…', subtitle: clutterStore.status })),
      ready: page(ClutterPage),
      done: {
        component: DoneView,
        props: () => {
          const result = clutterStore.result;
          return {
            freed: 0,
            moved: result?.moved_bytes ?? 0,
            failures: result?.failures.length ?? 0,
            caption: `${countOf(result?.removed.length ?? 0, 'elemento', 'elementos')} en la papelera, por si los necesitas. El espacio vuelve cuando vacíes la papelera.`,
          };
        },
      },
    },
    orb: (phase) => {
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
    },
  })],
  ['spacemap', flow({
    store: spaceMapStore,
    // A move to the Recycle Bin keeps the map on screen.
    phase: () => (spaceMapStore.phase === 'trashing' ? 'ready' : spaceMapStore.phase),
    pages: {
      scanning: progress(() => ({ title: 'Midiendo…', subtitle: `${formatCount(spaceMapStore.filesSeen)} archivos revisados` })),
      ready: page(SpaceMapPage),
    },
    orb: (phase) => {
      const s = spaceMapStore;
      if (phase === 'idle' || phase === 'failed') return first(phase, () => void s.scan());
      if (phase === 'scanning') return stop(s);
      if (s.phase === 'trashing') return WAIT;
      if (s.selection.size === 0) return { label: 'Volver a medir', onclick: () => void s.scan(true) };
      return { label: 'A la papelera', onclick: () => void s.trashSelected() };
    },
  })],
  ['cloud', flow({
    store: cloudStore,
    pages: {
      scanning: progress(() => ({ title: 'Buscando…', subtitle: cloudStore.status })),
      freeing: progress(() => ({ title: 'Liberando…', subtitle: cloudStore.status })),
      ready: page(CloudPage),
      done: {
        component: DoneView,
        props: () => {
          const result = cloudStore.result;
          const freed = result?.freed.length ?? 0;
          const failed = result?.failures.length ?? 0;
          return {
            freed: result?.freed_bytes ?? 0,
            failures: failed,
            caption: freed === 1
              ? '1 archivo sigue en la nube, sin ocupar espacio en tu equipo.'
              : `${formatCount(freed)} archivos siguen en la nube, sin ocupar espacio en tu equipo.`,
            failureText: failed === 1
              ? '1 archivo no se pudo liberar: estaba abierto o su app de la nube no lo permitió.'
              : `${formatCount(failed)} archivos no se pudieron liberar: estaban abiertos o su app de la nube no lo permitió.`,
          };
        },
      },
    },
    orb: (phase, os) => {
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
    },
  })],
  ['tools', dashboard(ToolsPage)],
  ['activity', dashboard(ActivityPage)],
]);

/**
 * The orb of a module in a phase; null when the module shows no orb (dashboards). Modules whose
 * page is not built yet show their intro with a disabled "Analizar".
 */
export function orbFor(mod: Module, phase: Phase): OrbDescription | null {
  if (mod.dashboard) return null;
  if (!mod.ready) return { label: 'Próximamente', disabled: true };
  const orb = registry.get(mod.id)?.orb;
  if (orb) return orb(phase, appStore.platform?.os);
  return { label: phase === 'failed' ? 'Reintentar' : 'Analizar', disabled: true };
}

/** The page phase the Stage keys on: the module's own, its store's, or a fixed phase. */
export function phaseOf(mod: Module): Phase {
  if (!mod.ready) return 'soon';
  const row = registry.get(mod.id);
  if (!row) return 'idle';
  if (row.phase) return row.phase();
  return row.store?.phase ?? 'page';
}

/** Whether a phase shows the module's intro. */
export function isIntro(phase: Phase): phase is IntroPhase {
  return phase === 'soon' || phase === 'idle' || phase === 'failed';
}

/**
 * The error line a module's intro shows. A module without a store shows the start-up read's failure,
 * which the cleanup flow holds.
 */
export function errorOf(mod: Module): string | null {
  return (registry.get(mod.id)?.store ?? cleanupStore).error;
}

/** The link a module's intro offers, if any. */
export function introLinkOf(mod: Module): { label: string; onclick: () => void } | null {
  return registry.get(mod.id)?.introLink ?? null;
}

/** The page of a module in a phase that is not an intro; null when it has none. */
export function viewOf(mod: Module, phase: Phase): View | null {
  return registry.get(mod.id)?.pages[phase] ?? null;
}

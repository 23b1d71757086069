// The Aplicaciones module: the installed applications with their leftovers, the selection to
// uninstall with the leftovers chosen for each, and the uninstall run one application at a time.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { AppInfo, AppsReport, ProgressEvent, UninstallReport } from '../lib/types';
import { historyStore } from './history.svelte';
import { RunNumber, toggleIn } from './notice';
import type { Phase } from '../lib/modules';

export type AppsPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'failed' | 'removing' | 'done'>;

export interface AppOutcome {
  app: AppInfo;
  report: UninstallReport | null;
  /** The failure text of an uninstall call that failed (no report); null otherwise. */
  error: string | null;
}

/** Whether the page may tick an application for uninstalling. */
export function canRemove(app: AppInfo): boolean {
  return app.removable && !app.is_running && !app.is_system && app.source !== 'flatpak';
}

/** A shortcut of the user's to a system program: removing it would uninstall nothing. */
export function isShortcut(app: AppInfo): boolean {
  return app.source === 'desktop' && !app.is_system && !app.removable && !app.is_running;
}

/** The line under an application's name in the list; `warn` marks the running case. */
export function appStatusLine(app: AppInfo): { text: string; warn: boolean } {
  if (app.source === 'flatpak') return { text: app.version ? `Flatpak · versión ${app.version}` : 'Flatpak', warn: false };
  if (app.is_system) return { text: 'Paquete del sistema', warn: false };
  if (app.is_running) return { text: 'Abierta: ciérrala para desinstalar', warn: true };
  if (isShortcut(app)) return { text: 'Acceso directo a un programa del sistema', warn: false };
  if (app.version) return { text: `Versión ${app.version}`, warn: false };
  if (app.source === 'desktop') return { text: 'Instalada para tu usuario', warn: false };
  return { text: 'Sin versión', warn: false };
}

const KIND_LABELS: Record<string, string> = {
  application_data: 'Datos de la app',
  local_data: 'Datos locales',
  config: 'Configuración',
  caches: 'Caché',
  data: 'Datos',
  state: 'Estado guardado',
};

export function leftoverKindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

/** What happened to one application of an uninstall run; a failed call shows its error. */
export function outcomeText(report: UninstallReport | null, error: string | null = null): string {
  if (!report) return error ? `No se pudo desinstalar: ${error}` : 'No se pudo desinstalar';
  if (report.status === 'removed') {
    return report.failures.length ? `Desinstalada, ${report.failures.length} restos quedaron` : 'Desinstalada';
  }
  if (report.status === 'use_package_manager') return 'Quítala con el gestor de paquetes';
  if (report.status === 'use_system_uninstaller') {
    return report.reason === 'still_installed' ? 'Sigue instalada: termina su desinstalador' : 'Usa su desinstalador';
  }
  switch (report.reason) {
    case 'running':
      return 'Estaba abierta';
    case 'system_app':
      return 'Viene con el sistema';
    case 'cancelled':
      return 'Cancelaste el permiso de Windows';
    case 'uninstaller_failed':
      return 'Su desinstalador no se pudo abrir';
    default:
      return 'No permitido';
  }
}

/**
 * The caption of the result screen, by the number of applications actually removed: a run in
 * which nothing was removed never reads as a success.
 */
export function doneCaption(outcomes: AppOutcome[], linux: boolean): string {
  const removed = outcomes.filter((o) => o.report?.status === 'removed').length;
  if (removed === 0) return 'No se desinstaló ninguna app.';
  if (linux) return removed === 1 ? 'La app y sus restos están en la papelera.' : 'Las apps y sus restos están en la papelera.';
  return removed === 1
    ? 'La app se desinstaló y sus restos están en la Papelera de reciclaje.'
    : 'Las apps se desinstalaron y sus restos están en la Papelera de reciclaje.';
}

/** What a run's uninstalls freed (a registered uninstaller's removal) and moved to the Trash. */
export function outcomeBytes(outcomes: AppOutcome[]): { freed: number; moved: number } {
  let freed = 0;
  let moved = 0;
  for (const o of outcomes) {
    freed += o.report?.freed_bytes ?? 0;
    moved += o.report?.moved_bytes ?? 0;
  }
  return { freed, moved };
}

export class AppsStore {
  phase = $state<AppsPhase>('idle');
  error = $state<string | null>(null);
  report = $state.raw<AppsReport | null>(null);
  status = $state('');
  outcomes = $state.raw<AppOutcome[]>([]);
  focusedId = $state<string | null>(null);
  query = $state('');
  confirmOpen = $state(false);
  closing = $state<string | null>(null);
  /** The last failed close: the app's id and the error, shown in that app's detail panel until the next close. */
  closeError = $state<{ id: string; text: string } | null>(null);
  selected = new SvelteSet<string>();
  leftovers = new SvelteMap<string, SvelteSet<string>>();
  runs = new RunNumber();

  busy = $derived(this.phase === 'scanning' || this.phase === 'removing');

  focused = $derived(this.report?.apps.find((a) => a.id === this.focusedId) ?? null);

  visibleApps = $derived.by(() => {
    const apps = this.report?.apps ?? [];
    const q = this.query.trim().toLowerCase();
    return q ? apps.filter((a) => a.name.toLowerCase().includes(q)) : apps;
  });

  selectedApps = $derived((this.report?.apps ?? []).filter((a) => this.selected.has(a.id)));

  selectedBytes = $derived(this.selectedApps.reduce((sum, a) => sum + this.bytesOf(a), 0));

  /** Bytes of the chosen leftovers of the selected applications. */
  selectedLeftoverBytes = $derived(this.selectedApps.reduce((sum, a) => sum + this.bytesOf(a) - a.bytes, 0));

  /** The application's own bytes plus those of its chosen leftovers. */
  bytesOf(app: AppInfo): number {
    const chosen = this.leftovers.get(app.id);
    if (!chosen) return app.bytes;
    return app.bytes + app.leftovers.reduce((sum, l) => sum + (chosen.has(l.path) ? l.bytes : 0), 0);
  }

  leftoverChosen(app: AppInfo, path: string): boolean {
    return this.leftovers.get(app.id)?.has(path) ?? false;
  }

  async scan(): Promise<void> {
    if (this.busy) return;
    this.status = 'Buscando aplicaciones…';
    await this.runs.scan(
      this,
      (current) =>
        cmd.apps((event: ProgressEvent) => {
          if (!current() || event.event !== 'progress') return;
          this.status = event.detail ? `Midiendo ${event.detail}` : `${event.done} apps revisadas`;
        }),
      (report) => {
        this.report = report;
        this.leftovers.clear();
        for (const app of report.apps) {
          this.leftovers.set(app.id, new SvelteSet(app.leftovers.filter((l) => l.matched_by !== 'name').map((l) => l.path)));
        }
        this.selected.clear();
        const apps = report.apps;
        if (!apps.some((a) => a.id === this.focusedId)) {
          this.focusedId = (apps.find(canRemove) ?? apps[0])?.id ?? null;
        }
        this.phase = 'ready';
      },
    );
  }

  /** Drops the running listing; the Windows listing finishes anyway and its reply is ignored. */
  cancel(): void {
    this.runs.stop('apps');
    this.phase = 'idle';
  }

  toggle(app: AppInfo): void {
    if (!canRemove(app)) return;
    toggleIn(this.selected, app.id);
  }

  toggleLeftover(app: AppInfo, path: string): void {
    let chosen = this.leftovers.get(app.id);
    if (!chosen) {
      chosen = new SvelteSet<string>();
      this.leftovers.set(app.id, chosen);
    }
    toggleIn(chosen, path);
  }

  /** Asks the application to close, then lists again with it still focused. */
  async closeAndRescan(app: AppInfo): Promise<void> {
    this.closing = app.id;
    this.closeError = null;
    try {
      await cmd.close_app_by_id(app.id);
    } catch (error) {
      // The new listing runs anyway and shows whether it closed.
      this.closeError = { id: app.id, text: errorText(error) };
    }
    this.closing = null;
    this.focusedId = app.id;
    await this.scan();
  }

  async uninstallSelected(): Promise<void> {
    const apps = this.selectedApps;
    this.confirmOpen = false;
    if (apps.length === 0 || this.busy) return;
    this.phase = 'removing';
    this.outcomes = [];
    for (const app of apps) {
      this.status = app.source === 'registry' ? `Esperando al desinstalador de ${app.name}…` : `Desinstalando ${app.name}…`;
      const chosen = app.leftovers.filter((l) => this.leftoverChosen(app, l.path)).map((l) => l.path);
      let report: UninstallReport | null = null;
      let error: string | null = null;
      try {
        report = await cmd.uninstall_app(app.id, chosen);
      } catch (failure) {
        error = errorText(failure);
      }
      this.outcomes = [...this.outcomes, { app, report, error }];
    }
    const { freed, moved } = outcomeBytes(this.outcomes);
    const removed = this.outcomes.filter((o) => o.report?.status === 'removed').length;
    void historyStore.record(freed, removed, ['apps'], moved);
    this.selected.clear();
    this.phase = 'done';
  }

  reset(): void {
    if (this.busy) return;
    this.phase = 'idle';
    this.report = null;
    this.outcomes = [];
  }
}

export const appsStore = new AppsStore();

// The Aligerar tab: preinstalled Store apps to remove or install again, and the programs that open
// at sign-in with their switches and removal. Replies are applied when they arrive (no run number);
// the keys in `working` keep one operation per app, per startup entry and one removal in flight.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { DebloatOutcome, PreinstalledApp, StartupItem } from '../lib/types';
import { historyStore } from './history.svelte';
import { type Notice, removeStartupEntry, startupChanged, toggleIn, watchStartup } from './notice';

/** Where a startup entry comes from, as the Aligerar tab names it. */
export function lightenSourceLabel(location: string): string {
  if (location.startsWith('registry_machine')) return 'Para todos los usuarios';
  if (location === 'registry_user_run_once') return 'Solo una vez';
  if (location.startsWith('registry_user')) return 'Registro de Windows';
  if (location === 'startup_folder') return 'Carpeta Inicio';
  if (location === 'system_autostart') return 'Para todos los usuarios';
  return 'Inicio automático';
}

const OUTCOME_LABELS: Record<string, string> = {
  removed: 'Quitada',
  restored: 'Instalada de nuevo',
  store_opened: 'Abierta en Microsoft Store',
  not_found: 'No estaba instalada',
};

export function outcomeLabel(status: string): string {
  return OUTCOME_LABELS[status] ?? 'No se pudo';
}

/** The name people know a startup entry by. */
export function startupName(item: StartupItem): string {
  return item.owner_app ?? item.name;
}

export class LightenStore {
  apps = $state.raw<PreinstalledApp[] | null>(null);
  startup = $state.raw<StartupItem[] | null>(null);
  selection = new SvelteSet<string>();
  working = new SvelteSet<string>();
  confirmOpen = $state(false);
  outcomes = $state.raw<DebloatOutcome[]>([]);
  notes = new SvelteMap<string, string>();
  notice = $state<Notice | null>(null);

  installed = $derived((this.apps ?? []).filter((a) => a.installed));

  sortedApps = $derived.by(() => {
    const gone = (a: PreinstalledApp) => (a.removed_by_norvel && !a.installed ? 1 : 0);
    return [...(this.apps ?? [])].sort(
      (a, b) =>
        gone(a) - gone(b) || Number(b.recommended) - Number(a.recommended) || a.title.es.localeCompare(b.title.es, 'es'),
    );
  });

  /** The installed apps that are ticked, in list order. */
  ticked = $derived(this.installed.filter((a) => this.selection.has(a.id)));

  selectedBytes = $derived(this.ticked.reduce((sum, a) => sum + (a.bytes ?? 0), 0));

  /** Switchable entries first, then by the name people know them by. */
  sortedStartup = $derived(
    [...(this.startup ?? [])].sort(
      (a, b) => Number(b.toggleable) - Number(a.toggleable) || startupName(a).localeCompare(startupName(b), 'es'),
    ),
  );

  /** Reads the startup entries again once they are shown; a failed read keeps the list. */
  async refreshStartup(): Promise<void> {
    if (this.startup === null) return;
    try {
      this.startup = await cmd.startup();
    } catch {
      // The previous list stays.
    }
  }

  async load(): Promise<void> {
    // A failed listing shows as an empty list, and its error in the notice line.
    const failed = (error: unknown) => {
      this.notice = { text: errorText(error), ok: false };
    };
    const [report, items] = await Promise.all([
      cmd.preinstalled_report().catch((error: unknown) => (failed(error), { apps: [] as PreinstalledApp[] })),
      cmd.startup().catch((error: unknown) => (failed(error), [] as StartupItem[])),
    ]);
    const first = this.apps === null;
    this.apps = report.apps;
    this.startup = items;
    if (first) for (const a of report.apps) if (a.installed && a.recommended) this.selection.add(a.id);
  }

  async loadStartup(): Promise<void> {
    if (this.startup !== null) return;
    try {
      this.startup = await cmd.startup();
    } catch {
      this.startup = [];
    }
  }

  toggle(id: string): void {
    toggleIn(this.selection, id);
  }

  async removeSelected(): Promise<void> {
    const ids = this.ticked.map((a) => a.id);
    this.confirmOpen = false;
    if (ids.length === 0 || this.working.has('remove')) return;
    this.working.add('remove');
    try {
      const report = await cmd.preinstalled_remove(ids);
      this.outcomes = report.outcomes;
      const n = report.outcomes.filter((o) => o.status === 'removed').length;
      if (n > 0) void historyStore.record(0, n, ['aligerar']);
      this.selection.clear();
      await this.load();
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    } finally {
      this.working.delete('remove');
    }
  }

  async restore(app: PreinstalledApp): Promise<void> {
    if (this.working.has(app.id)) return;
    this.working.add(app.id);
    try {
      const report = await cmd.preinstalled_restore([app.id]);
      this.outcomes = report.outcomes;
      await this.load();
    } catch (error) {
      // A failed command shows its error; the lists stay as they were.
      this.notice = { text: errorText(error), ok: false };
    } finally {
      this.working.delete(app.id);
    }
  }

  async setStartup(item: StartupItem, on: boolean): Promise<void> {
    if (this.working.has(item.id)) return;
    this.working.add(item.id);
    try {
      const report = await cmd.startup_toggle(item.id, on);
      const status = report.outcomes[0]?.status;
      if (status === 'applied' || status === 'already_applied' || status === 'undone') {
        this.notes.set(item.id, on ? 'Se abrirá al iniciar sesión otra vez' : 'No se abrirá la próxima vez; sigue instalado');
        startupChanged();
      } else if (status === 'needs_admin') {
        this.notes.set(item.id, 'Necesita permisos de administrador');
      } else {
        this.notes.set(item.id, 'No se pudo cambiar');
      }
    } catch (error) {
      this.notes.set(item.id, 'No se pudo cambiar');
      this.notice = { text: errorText(error), ok: false };
    }
    try {
      this.startup = await cmd.startup();
    } catch {
      // The previous list stays.
    }
    this.working.delete(item.id);
  }

  async removeStartup(item: StartupItem): Promise<void> {
    if (!item.removable || this.working.has(item.id)) return;
    this.working.add(item.id);
    this.notice = (await removeStartupEntry(item)).notice;
    try {
      this.startup = await cmd.startup();
    } catch {
      // The previous list stays.
    }
    this.working.delete(item.id);
  }
}

export const lightenStore = new LightenStore();
// The window's own store reads the entries again whenever a page changes them.
watchStartup(() => void lightenStore.refreshStartup());

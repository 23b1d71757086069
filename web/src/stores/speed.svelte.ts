// The Velocidad module: maintenance tasks with their selection and last run, the startup entries
// that can be taken out, and single task runs for the Herramientas page's tool cards.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { MaintenanceTask, StartupItem } from '../lib/types';
import { delay, type Notice, removeStartupEntry, toggleIn, watchStartup } from './notice';
import type { Phase } from '../lib/modules';

export type SpeedPhase = Extract<Phase, 'idle' | 'probing' | 'ready' | 'running' | 'done' | 'failed'>;
export type ToolState = 'running' | 'done' | 'failed';

/** How long the analysis's busy screen stays up at least. */
export const ANALYZE_MIN_MS = 1200;

/** Where a startup entry comes from, as this page names it (RunOnce entries count as the registry). */
export function speedSourceLabel(location: string): string {
  if (location.startsWith('registry_machine')) return 'Para todos los usuarios';
  if (location.startsWith('registry_user')) return 'Registro de Windows';
  if (location === 'startup_folder') return 'Carpeta Inicio';
  if (location === 'system_autostart') return 'Para todos los usuarios';
  return 'Inicio automático';
}

export class SpeedStore {
  phase = $state<SpeedPhase>('idle');
  error = $state<string | null>(null);
  tasks = $state.raw<MaintenanceTask[]>([]);
  selected = new SvelteSet<string>();
  ran = $state.raw<string[]>([]);
  succeeded = $state.raw<string[]>([]);
  startup = $state.raw<StartupItem[]>([]);
  removing = new SvelteSet<string>();
  startupNotice = $state<Notice | null>(null);
  toolStates = new SvelteMap<string, ToolState>();
  /** The error of a single run whose command failed, by task id; cleared when the task runs again. */
  toolErrors = new SvelteMap<string, string>();
  /** Why the startup list of the last analysis could not be read; null when it was. */
  startupError = $state<string | null>(null);
  /** Why the task list for the tool cards could not be read; null when it was. */
  tasksError = $state<string | null>(null);

  busy = $derived(this.phase === 'probing' || this.phase === 'running');

  /** Removable entries first, then by name. */
  sortedStartup = $derived(
    [...this.startup].sort((a, b) => Number(b.removable) - Number(a.removable) || a.name.localeCompare(b.name, 'es')),
  );

  async analyze(): Promise<void> {
    if (this.busy) return;
    this.phase = 'probing';
    this.error = null;
    this.startupNotice = null;
    const probe = cmd.maintenance_probe().then(
      (tasks) => ({ ok: true as const, tasks }),
      (error: unknown) => ({ ok: false as const, error }),
    );
    let startupError: string | null = null;
    const items = cmd.startup().catch((error: unknown) => {
      startupError = errorText(error);
      return [] as StartupItem[];
    });
    const [probed, startup] = await Promise.all([probe, items, delay(ANALYZE_MIN_MS)]);
    if (!probed.ok) {
      this.error = errorText(probed.error);
      this.phase = 'failed';
      return;
    }
    this.tasks = probed.tasks;
    this.startup = startup;
    this.startupError = startupError;
    this.selected.clear();
    for (const t of probed.tasks) if (t.recommended && t.available) this.selected.add(t.id);
    this.phase = 'ready';
  }

  toggle(task: MaintenanceTask): void {
    if (!task.available) return;
    toggleIn(this.selected, task.id);
  }

  async runSelected(): Promise<void> {
    const ids = this.tasks.filter((t) => this.selected.has(t.id)).map((t) => t.id);
    if (ids.length === 0 || this.busy) return;
    this.phase = 'running';
    try {
      this.succeeded = await cmd.maintenance_run(ids);
      this.ran = ids;
      this.phase = 'done';
    } catch (error) {
      this.error = errorText(error);
      this.phase = 'failed';
    }
  }

  async removeStartup(item: StartupItem): Promise<void> {
    if (!item.removable || this.removing.has(item.id)) return;
    this.removing.add(item.id);
    const { removed, notice } = await removeStartupEntry(item);
    if (removed) this.startup = this.startup.filter((s) => s.id !== item.id);
    this.startupNotice = notice;
    this.removing.delete(item.id);
  }

  /**
   * Reads the startup entries again after a change from any page, once an analysis has shown
   * them; a failed read keeps the list on screen.
   */
  async refreshStartup(): Promise<void> {
    if (this.phase === 'idle' || this.phase === 'probing') return;
    try {
      this.startup = await cmd.startup();
      this.startupError = null;
    } catch {
      // The list on screen stays; the next analysis reads it again.
    }
  }

  /** Fills the task list once for the tool cards; a failure leaves it empty. */
  async loadTasks(): Promise<void> {
    if (this.tasks.length > 0) return;
    try {
      const tasks = await cmd.maintenance_probe();
      if (this.tasks.length === 0) this.tasks = tasks;
      this.tasksError = null;
    } catch (error) {
      // The tools page then shows only its two fixed tools, and why.
      this.tasksError = errorText(error);
    }
  }

  async runTool(id: string): Promise<void> {
    if (this.toolStates.get(id) === 'running') return;
    this.toolStates.set(id, 'running');
    this.toolErrors.delete(id);
    try {
      const done = await cmd.maintenance_run([id]);
      this.toolStates.set(id, done.includes(id) ? 'done' : 'failed');
    } catch (error) {
      this.toolErrors.set(id, errorText(error));
      this.toolStates.set(id, 'failed');
    }
  }

  reset(): void {
    if (this.busy) return;
    this.phase = 'idle';
  }
}

export const speedStore = new SpeedStore();
// The window's own store reads the entries again whenever a page changes them.
watchStartup(() => void speedStore.refreshStartup());

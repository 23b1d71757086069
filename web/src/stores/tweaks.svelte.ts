// The Automatización module's tweaks: those that fit this machine, their selection and apply with a
// restore point first, undo from the change journal, and the restore points. Replies are applied
// when they arrive; `busy` refuses a second load or apply, `working` a second undo or restore op.
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type {
  JournalEntry, Machine, ProgressEvent, RestorePointList, RestorePointReport, TweakReport, TweakStatus,
} from '../lib/types';
import { historyStore } from './history.svelte';
import { lightenStore } from './lighten.svelte';
import { type Notice, toggleIn, withReason } from './notice';
import type { Phase } from '../lib/modules';

export type TweaksPhase = Extract<Phase, 'idle' | 'loading' | 'ready' | 'applying' | 'done' | 'failed'>;
export type AutomationTab = 'recommended' | 'settings' | 'gaming' | 'lighten' | 'backups';

export function isSuggested(t: TweakStatus): boolean {
  return t.recommended && !t.misfit && t.state !== 'applied' && t.state !== 'not_applicable';
}

export function isTweakTickable(t: TweakStatus): boolean {
  return !t.misfit && t.state !== 'applied' && t.state !== 'not_applicable';
}

/** What a restore-point result means for the user. */
export function restorePointText(result: RestorePointReport | null | undefined): string {
  switch (result?.status) {
    case 'created':
      return result.kind === 'apfs_snapshot'
        ? 'Antes se creó una instantánea local.'
        : 'Antes se creó un punto de restauración del sistema.';
    case 'recent_exists':
      return 'Ya había un punto de restauración de hoy: Windows solo crea uno al día.';
    case 'needs_admin':
      return 'No se creó el punto de restauración: Windows pide permisos de administrador. Los cambios se pueden deshacer igualmente.';
    case 'disabled':
      return 'La protección del sistema está apagada, así que no hay punto de restauración. Los cambios se pueden deshacer igualmente.';
    case 'unsupported':
      return 'Este sistema no tiene puntos de restauración: Norvel guarda el valor anterior de cada ajuste para deshacerlo.';
    default:
      return 'No se pudo crear el punto de restauración. Los cambios se pueden deshacer igualmente.';
  }
}

/** The machine's headline: its model, or its kind, and its processor. */
export function machineHeadline(m: Machine | null): string {
  if (!m) return 'Tu equipo';
  const base = m.model ?? (m.chassis === 'laptop' ? 'Portátil' : m.chassis === 'desktop' ? 'Sobremesa' : 'Equipo');
  return m.cpu_name ? `${base} · ${m.cpu_name}` : base;
}

export function machineSummary(m: Machine | null): string {
  if (!m) return '';
  const memory = m.memory_bytes > 0 ? `${Math.round(m.memory_bytes / 2 ** 30)} GB` : '';
  const disk = m.boot_disk === 'ssd' ? 'SSD' : m.boot_disk === 'hdd' ? 'Disco duro' : '';
  return [m.os_name, memory, disk].filter((p) => p).join(' · ');
}

/** The six newest restore points, newest first (the list arrives oldest first). */
export function shownRestorePoints(list: RestorePointList | null) {
  return (list?.points ?? []).slice(-6).reverse();
}

const pointFormat = new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' });

/** A restore point's creation time for the list, or its id when the time is missing or unreadable. */
export function restorePointTime(point: { id: string; created: string | null }): string {
  if (!point.created) return point.id;
  const t = new Date(point.created);
  return Number.isNaN(t.getTime()) ? point.id : pointFormat.format(t);
}

export const tweakCategories = [
  { id: 'performance', title: 'Rendimiento' },
  { id: 'gaming', title: 'Juegos' },
  { id: 'network', title: 'Red' },
  { id: 'privacy', title: 'Privacidad' },
  { id: 'interface', title: 'Interfaz' },
  { id: 'power', title: 'Energía' },
  { id: 'services', title: 'Servicios' },
  { id: 'startup', title: 'Arranque' },
] as const;

const byNewest = (entries: JournalEntry[]) => [...entries].sort((a, b) => b.applied_at - a.applied_at);

export class TweaksStore {
  phase = $state<TweaksPhase>('idle');
  loaded = $state(false);
  error = $state<string | null>(null);
  tab = $state<AutomationTab>('recommended');
  machine = $state.raw<Machine | null>(null);
  tweaks = $state.raw<TweakStatus[]>([]);
  journal = $state.raw<JournalEntry[]>([]);
  restorePoints = $state.raw<RestorePointList | null>(null);
  /** Why the restore-point list could not be read after creating a point; shown apart from the creation. */
  listError = $state<string | null>(null);
  report = $state.raw<TweakReport | null>(null);
  restoreResult = $state.raw<RestorePointReport | null>(null);
  status = $state('');
  notice = $state<Notice | null>(null);
  /** The tab whose action raised `notice`: the line shows only there, and goes once the user leaves it. */
  noticeTab = $state<AutomationTab>('recommended');
  selection = new SvelteSet<string>();
  working = new SvelteSet<string>();

  busy = $derived(this.phase === 'loading' || this.phase === 'applying');

  suggested = $derived(this.tweaks.filter(isSuggested));

  /** The notice of the tab shown, or null. */
  shownNotice = $derived(this.notice && this.noticeTab === this.tab ? this.notice : null);

  /** Shows a tab. A notice shown on the tab left behind has been read and goes with it; one raised
   * for a tab not shown (its action ended while the user was elsewhere) waits there. */
  showTab(tab: AutomationTab): void {
    if (tab !== this.tab && this.notice && this.noticeTab === this.tab) this.notice = null;
    this.tab = tab;
  }

  /** Sets the notice of an action started on `tab`. */
  #say(notice: Notice, tab: AutomationTab): void {
    this.notice = notice;
    this.noticeTab = tab;
  }

  async refresh(): Promise<void> {
    const points = cmd.restore_points().catch(() => null);
    const [machine, tweaks, journal, restorePoints] = await Promise.all([
      cmd.machine_info(),
      cmd.tweaks_status(),
      cmd.tweak_journal(),
      points,
    ]);
    this.machine = machine;
    this.tweaks = tweaks;
    this.journal = byNewest(journal.entries);
    this.restorePoints = restorePoints;
  }

  async load(os?: string): Promise<void> {
    if (this.busy) return;
    this.phase = 'loading';
    this.error = null;
    this.notice = null;
    this.status = os === 'linux' ? 'Reconociendo tu equipo y sus ajustes de GNOME…' : 'Reconociendo tu equipo…';
    try {
      await this.refresh();
      this.selection.clear();
      for (const t of this.suggested) this.selection.add(t.id);
      this.showTab(this.tab === 'gaming' && !this.loaded ? 'gaming' : 'recommended');
      this.loaded = true;
      this.phase = 'ready';
    } catch (error) {
      this.error = errorText(error);
      this.phase = 'failed';
    }
  }

  /** Reads the tweaks once without the busy screen (the Aligerar tab's services card needs them). */
  async loadQuietly(): Promise<void> {
    if (this.loaded || this.busy) return;
    const tab = this.tab;
    try {
      await this.refresh();
      for (const t of this.suggested) this.selection.add(t.id);
      this.loaded = true;
      if (this.phase === 'idle' || this.phase === 'failed') this.phase = 'ready';
    } catch (error) {
      this.#say({ text: errorText(error), ok: false }, tab);
    }
  }

  toggle(id: string): void {
    toggleIn(this.selection, id);
  }

  async applySelected(): Promise<void> {
    const ids = this.tweaks.filter((t) => this.selection.has(t.id)).map((t) => t.id);
    if (ids.length === 0 || this.busy) return;
    this.phase = 'applying';
    this.notice = null;
    this.status = 'Creando un punto de restauración para poder volver atrás…';
    try {
      const report = await cmd.tweak_apply(ids, true, (event: ProgressEvent) => {
        if (event.event === 'progress' && event.detail) this.status = event.detail;
      });
      this.report = report;
      this.restoreResult = report.restore_point ?? null;
      await this.refresh().catch(() => {});
      const applied = report.outcomes.filter((o) => o.status === 'applied').length;
      void historyStore.record(0, applied, ['automation']);
      this.selection.clear();
      this.phase = 'done';
    } catch (error) {
      this.error = errorText(error);
      this.phase = 'failed';
    }
  }

  /** Undoes one tweak, or the whole journal without an id. */
  async undo(id?: string): Promise<void> {
    const key = id ?? '*';
    if (this.working.has(key)) return;
    const tab = this.tab;
    this.working.add(key);
    let report: TweakReport | null = null;
    let failure = '';
    try {
      report = await cmd.tweak_undo(id === undefined ? [] : [id]);
    } catch (error) {
      failure = errorText(error);
    }
    await this.refresh().catch(() => {});
    this.working.delete(key);
    const rest = report ? report.outcomes.filter((o) => o.status !== 'undone') : [];
    if (!report || rest.length > 0) {
      // A failed command also says why.
      this.#say({
        text: rest.some((o) => o.status === 'needs_admin')
          ? 'Algún ajuste necesita permisos de administrador para deshacerse.'
          : withReason('No se pudo deshacer todo. Vuelve a intentarlo.', failure),
        ok: false,
      }, tab);
    } else {
      this.#say({
        text: id === undefined ? 'Todo está como antes de Norvel.' : 'Ajuste deshecho: el valor de antes está de vuelta.',
        ok: true,
      }, tab);
    }
  }

  /**
   * Creates a restore point and reads the list again. A point that was created counts as created
   * even when the list cannot be read right after; that failure is kept apart in `listError`.
   */
  async createRestorePoint(): Promise<void> {
    if (this.working.has('restore')) return;
    this.working.add('restore');
    const tab = this.tab;
    this.listError = null;
    let failure = '';
    try {
      this.restoreResult = await cmd.restore_point_create('Norvel');
    } catch (error) {
      this.restoreResult = { kind: 'none', status: 'failed' };
      failure = errorText(error);
    }
    try {
      this.restorePoints = await cmd.restore_points();
    } catch (error) {
      this.listError = errorText(error);
    }
    this.working.delete('restore');
    this.#say({
      text: withReason(restorePointText(this.restoreResult), failure),
      ok: this.restoreResult?.status === 'created',
    }, tab);
  }

  async enableRestorePoints(): Promise<void> {
    if (this.working.has('restore')) return;
    this.working.add('restore');
    const tab = this.tab;
    try {
      const reply = await cmd.restore_point_enable();
      this.restoreResult = reply;
      this.#say(
        reply.status === 'created'
          ? { text: 'Protección del sistema activada. Ya puedes crear puntos de restauración.', ok: true }
          : { text: restorePointText(reply), ok: false },
        tab,
      );
    } catch (error) {
      this.#say({ text: withReason('No se pudo activar la protección del sistema.', errorText(error)), ok: false }, tab);
    }
    this.working.delete('restore');
  }

  async reloadJournal(): Promise<void> {
    try {
      this.journal = byNewest((await cmd.tweak_journal()).entries);
    } catch {
      // The old journal stays.
    }
  }

  openGaming(): void {
    if (this.busy) return;
    this.showTab('gaming');
    if (this.phase === 'idle' || this.phase === 'failed') this.phase = 'ready';
  }

  finish(): void {
    if (this.busy) return;
    this.report = null;
    this.showTab('settings');
    this.phase = 'ready';
  }

  /** The display title of a tweak id, also for switched startup entries. */
  title(id: string): string {
    const tweak = this.tweaks.find((t) => t.id === id);
    if (tweak) return tweak.title.es;
    if (id.startsWith('startup:')) {
      const rest = id.slice(8);
      const item = lightenStore.startup?.find((s) => s.id === rest);
      if (item) return `${item.owner_app ?? item.name} no se abre al iniciar`;
      const parts = rest.split(/[\\/]/);
      const last = (parts[parts.length - 1] ?? rest).replace(/\.(desktop|lnk)$/i, '');
      return `${last} no se abre al iniciar`;
    }
    return id;
  }
}

export const tweaksStore = new TweaksStore();

// The junk-cleanup flow that the tune-up and cleanup modules share: intro, scan, results, clean, done
// (the phases idle, scanning, ready, cleaning, done).
// It hands the machine's figures the junk each scan finds and each clean leaves.
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import { formatBytes } from '../lib/format';
import { categoryOrder, type Category, type Phase } from '../lib/modules';
import type { CleanReport, ConfirmedAnalysis, Failure, Item, ProgressEvent, Rule, RuleReport, ScanReport } from '../lib/types';
import { historyStore } from './history.svelte';
import { machineStore } from './machine.svelte';
import { RunNumber } from './notice';

export type CleanupPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'cleaning' | 'done'>;

export interface ScanProgress {
  index: number;
  total: number;
  ruleId: string;
  finished: number;
}

export interface RuleGroup {
  category: Category;
  rules: RuleReport[];
  bytes: number;
  selectedBytes: number;
  quickRules: RuleReport[];
  runningApps: string[];
}

const KnownAppNames: Record<string, string> = {
  chrome: 'Google Chrome',
  'google chrome': 'Google Chrome',
  msedge: 'Microsoft Edge',
  'microsoft edge': 'Microsoft Edge',
  firefox: 'Firefox',
  'firefox-esr': 'Firefox',
  chromium: 'Chromium',
  ollama: 'Ollama',
  'lm studio': 'LM Studio',
  'lm-studio': 'LM Studio',
  cargo: 'Cargo',
  xcode: 'Xcode',
};

/** A process name as people know it: "chrome.exe" → "Google Chrome". */
export function appDisplayName(name: string): string {
  const bare = name.replace(/\.exe$/i, '');
  return KnownAppNames[bare.toLowerCase()] ?? bare;
}

export function isSelectable(rule: RuleReport): boolean {
  return rule.running_apps.length === 0 && rule.bytes > 0;
}

export function ruleBlockHint(rule: RuleReport): string | null {
  if (rule.running_apps.length) return `Cierra ${appDisplayName(rule.running_apps[0])} para limpiar esto`;
  // Everything it found is held: the first item tells why.
  const held = rule.held_items?.[0]?.held;
  if (rule.bytes === 0 && held) return heldText(held);
  if (rule.blocked?.kind === 'permission_denied') return 'Sin permiso para leer esta carpeta';
  if (rule.blocked?.kind === 'symlink') return 'Omitido: hay un enlace simbólico en la ruta';
  return null;
}

export function skipReasonText(code: string): string {
  if (code.startsWith('app_running:')) {
    const names = code.slice('app_running:'.length).split(',').filter(Boolean).map(appDisplayName);
    return `${names.join(', ')} estaba abierto`;
  }
  return 'no se pudo ejecutar';
}

/** What an orphan half of the Trash is, said after its name; null for every other item. */
export function trashNote(item: Item): string | null {
  if (item.trash === 'orphan_file') return 'sin datos de la papelera, no se puede restaurar';
  if (item.trash === 'orphan_info') return 'datos de la papelera sin su archivo';
  return null;
}

/** Why an item the page shows apart cannot go now, with what would let it go. */
export function heldText(held: { kind: string; reason: string }): string {
  if (held.kind === 'app_running') {
    const first = held.reason.split(',').filter(Boolean)[0] ?? '';
    return `Cierra ${appDisplayName(first)} para limpiar esto`;
  }
  if (held.reason === 'sticky_folder') {
    return 'Es de otro usuario, en una carpeta compartida: hace falta ser administrador para borrarlo';
  }
  if (held.reason === 'unreadable_folder') {
    return 'Tiene una carpeta que no puedes leer: hace falta ser administrador para borrarlo';
  }
  return 'Pertenece a otro usuario: hace falta ser administrador para borrarlo';
}

/** What the preview says of an item whose files keep other names outside the clean; null when none do. */
export function linkedNote(item: Item): string | null {
  const linked = item.linked_bytes ?? 0;
  if (linked <= 0) return null;
  return `${formatBytes(linked)} enlazados con archivos fuera de la limpieza: no se liberan`;
}

/** Why a clean left an item, in the user's words. */
export function failureReason(failure: Failure): string {
  if (failure.error === 'changed since the analysis') return 'cambió después del análisis';
  if (failure.error === 'needs_admin') return 'hace falta ser administrador';
  if (failure.error.startsWith('app_running:')) return skipReasonText(failure.error);
  return failure.error;
}

/** Results older than this say how old they are. */
export const StaleResultsMs = 5 * 60_000;

/** How old the results of an analysis that began at `started` are at `now`; null while they are recent. */
export function resultsAgeText(started: number, now: number): string | null {
  const age = now - started;
  if (!(age >= StaleResultsMs)) return null;
  const minutes = Math.floor(age / 60_000);
  if (minutes < 60) return `Análisis de hace ${minutes} minutos`;
  const hours = Math.floor(minutes / 60);
  return hours === 1 ? 'Análisis de hace 1 hora' : `Análisis de hace ${hours} horas`;
}

class CleanupStore {
  phase = $state<CleanupPhase>('idle');
  rules = $state<Rule[]>([]);
  report = $state<ScanReport | null>(null);
  cleanReport = $state<CleanReport | null>(null);
  /** Why the last scan or clean failed, or why the window could not read what it starts with. */
  error = $state<string | null>(null);
  scanProgress = $state<ScanProgress>({ index: 0, total: 0, ruleId: '', finished: 0 });
  /** Items done of the clean, and the share of the item under way that went (its files so far). */
  cleanProgress = $state({ done: 0, total: 0, inner: 0 });
  focusRule = $state<string | null>(null);
  /** The rule the running scan's results open on; an entry point may set it while the scan runs. */
  scanFocus: string | null = null;
  /** Whether the running scan's results tick only `scanFocus` (nothing when it is not listed). */
  scanAlone = false;
  confirmOpen = $state(false);
  foundBytes = $state(0);
  closing = $state<string | null>(null);
  /** Why the last program could not be closed from the results, with its name; null when it closed. */
  closeError = $state<{ name: string; text: string } | null>(null);
  selected = new SvelteSet<string>();
  excluded = new SvelteSet<string>();
  /** The rules whose summary item (the items their cut list leaves out) is unticked. */
  othersExcluded = new SvelteSet<string>();
  runs = new RunNumber();

  visibleRules = $derived<RuleReport[]>(
    (this.report?.rules ?? []).filter(
      (r) => r.bytes > 0 || r.blocked !== null || r.running_apps.length > 0 || (r.held_count ?? 0) > 0,
    ),
  );

  selectedBytes = $derived(this.visibleRules.reduce((sum, r) => sum + this.ruleSelectedBytes(r), 0));

  selectedItems = $derived(
    this.visibleRules
      .filter((r) => this.selected.has(r.rule_id))
      .reduce((sum, r) => sum + r.item_count - r.items.filter((i) => this.excluded.has(i.path)).length - this.othersLeft(r).count, 0),
  );

  groups = $derived<RuleGroup[]>(
    categoryOrder
      .map((category) => {
        const rules = this.visibleRules.filter((r) => r.category === category);
        const runningApps: string[] = [];
        for (const r of rules) for (const a of r.running_apps) if (!runningApps.includes(a)) runningApps.push(a);
        return {
          category,
          rules,
          bytes: rules.reduce((s, r) => s + r.bytes, 0),
          selectedBytes: rules.reduce((s, r) => s + this.ruleSelectedBytes(r), 0),
          quickRules: rules.filter((r) => r.default_selected && isSelectable(r)),
          runningApps,
        };
      })
      .filter((g) => g.rules.length > 0),
  );

  /** The share of the scan done, 0 while the total is not known. */
  scanFraction = $derived(this.scanProgress.total > 0 ? this.scanProgress.finished / this.scanProgress.total : 0);

  cleanFraction = $derived(
    this.cleanProgress.total > 0
      ? Math.min(1, (this.cleanProgress.done + this.cleanProgress.inner) / this.cleanProgress.total)
      : 0,
  );

  ruleSelectedBytes(rule: RuleReport): number {
    if (!this.selected.has(rule.rule_id)) return 0;
    const excluded = rule.items.filter((i) => this.excluded.has(i.path)).reduce((s, i) => s + i.bytes, 0);
    return rule.bytes - excluded - this.othersLeft(rule).bytes;
  }

  /** The rule's summary item when it is unticked (what stays of it), else nothing. */
  othersLeft(rule: RuleReport): { count: number; bytes: number } {
    if (!rule.others || !this.othersExcluded.has(rule.rule_id)) return { count: 0, bytes: 0 };
    return rule.others;
  }

  /** Whether the rule's summary item is ticked (it has one, the rule is chosen and it is not unticked). */
  othersChecked(rule: RuleReport): boolean {
    return !!rule.others && this.selected.has(rule.rule_id) && !this.othersExcluded.has(rule.rule_id);
  }

  /**
   * What the clean is told it confirms: when the analysis on screen began, its items left ticked
   * in the chosen rules, and the chosen rules whose list it cut and whose summary item stays ticked
   * (their smaller items, counted but not listed, go too while unchanged).
   */
  confirmedAnalysis(): ConfirmedAnalysis {
    const chosen = (this.report?.rules ?? []).filter((r) => this.selected.has(r.rule_id));
    return {
      started: this.report?.started ?? 0,
      items: chosen.flatMap((r) =>
        r.items.filter((i) => !this.excluded.has(i.path)).map((i) => ({ path: i.path, is_dir: i.is_dir })),
      ),
      // A rule whose held items were cut too is not confirmed beyond its list: the page could not
      // tell the clean every item the analysis showed as held.
      cut: chosen
        .filter((r) => r.items_truncated && !this.othersExcluded.has(r.rule_id))
        .filter((r) => (r.held_count ?? 0) <= (r.held_items?.length ?? 0))
        .map((r) => r.rule_id),
    };
  }

  /**
   * What the clean leaves alone: the unticked items, and every item the analysis showed as held by
   * a running program (its program may have ended since, but it was shown as staying).
   */
  cleanExclusions(): string[] {
    const chosen = (this.report?.rules ?? []).filter((r) => this.selected.has(r.rule_id));
    const held = chosen.flatMap((r) => (r.held_items ?? []).map((i) => i.path));
    return [...new Set([...this.excluded, ...held])];
  }

  ruleTitle(id: string): string {
    const rule = this.rules.find((r) => r.id === id);
    if (rule) return rule.title.es;
    return this.report?.rules.find((r) => r.rule_id === id)?.title.es ?? '';
  }

  /** Reads the rules, then the machine's figures; rejects with the first failure. */
  async load(): Promise<void> {
    this.rules = await cmd.list_rules();
    await machineStore.load();
  }

  async startScan(focus: string | null = null, alone = false): Promise<void> {
    const current = this.runs.start();
    this.scanFocus = focus;
    this.scanAlone = alone;
    // A scan asked for from outside the results (the tray) closes their confirmation.
    this.confirmOpen = false;
    this.error = null;
    this.report = null;
    this.cleanReport = null;
    this.scanProgress = { index: 0, total: this.rules.length, ruleId: '', finished: 0 };
    this.foundBytes = 0;
    this.phase = 'scanning';
    try {
      const report = await cmd.scan((event: ProgressEvent) => {
        if (!current()) return;
        if (event.event === 'rule_started') {
          this.scanProgress = { ...this.scanProgress, index: event.index, total: event.total, ruleId: event.rule_id };
        } else if (event.event === 'rule_finished') {
          this.scanProgress = { ...this.scanProgress, finished: event.index + 1, total: event.total };
          this.foundBytes += event.bytes;
        }
      });
      if (!current()) return;
      this.report = report;
      this.selected.clear();
      this.excluded.clear();
      this.othersExcluded.clear();
      if (!this.scanAlone) {
        for (const r of report.rules) if (r.default_selected && isSelectable(r)) this.selected.add(r.rule_id);
      }
      const wanted = this.scanFocus;
      const focused = wanted ? this.visibleRules.find((r) => r.rule_id === wanted) : undefined;
      if (focused) {
        this.focusRule = focused.rule_id;
        if (isSelectable(focused)) this.selected.add(focused.rule_id);
      } else {
        this.focusRule = this.visibleRules[0]?.rule_id ?? null;
      }
      this.phase = 'ready';
      void machineStore.refresh(report.total_bytes);
    } catch (error) {
      if (!current()) return;
      this.error = errorText(error);
      this.phase = 'idle';
    }
  }

  /**
   * An "Analizar" or "Abrir" from outside the flow's own orb (the Herramientas tools, the tray's
   * scan, the Actividad recommendation): what it then shows is no older than the request. From the
   * intro, the results of an earlier scan or a finished clean it starts a fresh scan whose results
   * open on `focus` when that rule is listed; a scan already running is the one asked for (its
   * results open on `focus` when one is given); a clean under way finishes and shows what it freed.
   */
  analyse(focus: string | null = null): void {
    if (this.phase === 'scanning') {
      if (focus) this.scanFocus = focus;
      this.scanAlone = false;
      return;
    }
    if (this.phase === 'cleaning') return;
    void this.startScan(focus);
  }

  /**
   * As `analyse`, for a tool that stands for one rule ("Vaciar la papelera"): the results open on
   * `ruleId` and tick it alone, so that "Limpiar" removes nothing else. With no such rule on this
   * system (null, or a rule the scan does not list) nothing is ticked.
   */
  analyseOnly(ruleId: string | null): void {
    if (this.phase === 'scanning') {
      this.scanFocus = ruleId;
      this.scanAlone = true;
      return;
    }
    if (this.phase === 'cleaning') return;
    void this.startScan(ruleId, true);
  }

  stopScan(): void {
    this.runs.stop();
    this.phase = 'idle';
  }

  stopClean(): void {
    this.runs.stop();
    this.report = null;
    this.phase = 'idle';
  }

  async startClean(): Promise<void> {
    const current = this.runs.start();
    this.confirmOpen = false;
    // A failure of an earlier try must not outlive this one (the intro would show it after a success).
    this.error = null;
    const ruleIds = [...this.selected];
    const exclude = this.cleanExclusions();
    const analysis = this.confirmedAnalysis();
    this.cleanProgress = { done: 0, total: Math.max(1, this.selectedItems), inner: 0 };
    this.phase = 'cleaning';
    try {
      const report = await cmd.clean(ruleIds, exclude, analysis, (event: ProgressEvent) => {
        if (!current()) return;
        if (event.event === 'item_removed' || event.event === 'item_failed') {
          this.cleanProgress = { ...this.cleanProgress, done: this.cleanProgress.done + 1, inner: 0 };
        } else if (event.event === 'progress' && event.task === 'clean' && event.total) {
          // Within a large item: the share of its files gone so far.
          this.cleanProgress = { ...this.cleanProgress, inner: Math.min(1, event.done / event.total) };
        }
      });
      if (!current()) return;
      this.cleanReport = report;
      // The shell records the clean itself, so that one the end of the program stops is recorded too.
      void historyStore.recordedByShell(report.history_error ?? null);
      this.phase = 'done';
      void machineStore.refresh(0);
    } catch (error) {
      if (!current()) return;
      this.error = errorText(error);
      this.phase = 'ready';
    }
  }

  finish(): void {
    this.report = null;
    this.cleanReport = null;
    this.selected.clear();
    this.excluded.clear();
    this.othersExcluded.clear();
    this.phase = 'idle';
  }

  toggleRule(rule: RuleReport): void {
    if (!isSelectable(rule)) return;
    if (this.selected.has(rule.rule_id)) this.selected.delete(rule.rule_id);
    else this.selected.add(rule.rule_id);
  }

  toggleItem(path: string): void {
    if (this.excluded.has(path)) this.excluded.delete(path);
    else this.excluded.add(path);
  }

  /** Ticks or unticks the rule's summary item, as toggleItem does a listed one. */
  toggleOthers(ruleId: string): void {
    if (this.othersExcluded.has(ruleId)) this.othersExcluded.delete(ruleId);
    else this.othersExcluded.add(ruleId);
  }

  toggleGroup(group: RuleGroup): void {
    const all = group.quickRules.length > 0 && group.quickRules.every((r) => this.selected.has(r.rule_id));
    if (all) for (const r of group.rules) this.selected.delete(r.rule_id);
    else for (const r of group.quickRules) this.selected.add(r.rule_id);
  }

  /** Focuses the first listed rule of a category, when one is listed. */
  focusCategory(category: Category): void {
    const first = this.visibleRules.find((r) => r.category === category);
    if (first) this.focusRule = first.rule_id;
  }

  async closeAppAndRescan(name: string): Promise<void> {
    const focus = this.focusRule;
    this.closing = name;
    this.closeError = null;
    try {
      await cmd.close_app(name);
    } catch (error) {
      // The scan runs again in any case; the results say why the program is still open.
      this.closeError = { name, text: errorText(error) };
    }
    this.closing = null;
    await this.startScan(focus);
  }
}

export const cleanupStore = new CleanupStore();

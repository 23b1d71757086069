// The protection check: run state and the last report of the machine's defences, risky startup
// entries and app permissions.
import { SvelteSet } from 'svelte/reactivity';
import { open_settings, protection_check, reveal_path } from '../lib/commands';
import type { ProtectionReport, RiskyItem } from '../lib/types';
import { errorText } from '../lib/errors';
import { countOf } from '../lib/format';
import { removeStartupEntry, watchStartup } from './notice';
import type { Phase } from '../lib/modules';

export type ProtectionPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'failed'>;

// On Linux the startup entries are all there is to check: the defences are Windows ones.
const LINUX_LINES = ['Revisando lo que se abre al iniciar…'];
const WINDOWS_LINES = [
  'Comprobando las defensas de Windows…',
  'Revisando lo que se abre al iniciar…',
  'Leyendo los permisos de privacidad…',
];

export const riskLabels: Record<string, string> = {
  missing_program: 'Apunta a un programa que ya no existe',
  hidden_location: 'El programa está en una carpeta oculta o temporal',
  unsigned: 'El programa no está firmado por su desarrollador',
};

/** The defences of a report that were read: one in state "unknown" tells nothing and counts for nothing. */
function readDefences(report: ProtectionReport) {
  return report.security.filter((s) => s.state !== 'unknown');
}

/**
 * The score of a report, 0 to 1: the share of what was checked that is fine, the defences that were
 * read one each and the startup entries, when any were examined, one together. Null when nothing
 * was checked at all, so that no score is claimed.
 */
export function protectionScore(report: ProtectionReport): number | null {
  const read = readDefences(report);
  const startup = report.startup_checked > 0 ? 1 : 0;
  if (read.length + startup === 0) return null;
  const fine = read.filter((s) => s.state === 'ok').length + (startup && report.risky.length === 0 ? 1 : 0);
  return fine / (read.length + startup);
}

/** What the score was computed from on this system, as the line under the page's title says it. */
export function scoreBasis(report: ProtectionReport): string {
  const read = readDefences(report).length;
  const unread = report.security.length - read;
  const parts: string[] = [];
  if (read > 0) parts.push(countOf(read, 'defensa', 'defensas'));
  if (report.startup_checked > 0) parts.push(countOf(report.startup_checked, 'programa de inicio', 'programas de inicio'));
  if (parts.length === 0) return 'No había nada que revisar en este sistema.';
  const skipped = unread > 0 ? ` · ${countOf(unread, 'defensa sin datos no cuenta', 'defensas sin datos no cuentan')}` : '';
  return `Puntuación sobre ${parts.join(' y ')}${skipped}.`;
}

export class ProtectionStore {
  phase = $state<ProtectionPhase>('idle');
  error = $state<string | null>(null);
  status = $state('');
  report = $state<ProtectionReport | null>(null);
  removing = new SvelteSet<string>();
  notice = $state<{ text: string; ok: boolean } | null>(null);

  busy = $derived(this.phase === 'scanning');
  /** Numbers the quiet checks, so that only the latest one's report is kept. */
  #refreshes = 0;

  warnings = $derived(
    this.report
      ? this.report.security.filter((s) => s.state === 'warning').length + this.report.risky.length
      : 0,
  );

  /** The report's score (`protectionScore`); null without a report or when nothing was checked. */
  score = $derived(this.report ? protectionScore(this.report) : null);

  async scan(os: string | undefined): Promise<void> {
    if (this.busy) return;
    this.phase = 'scanning';
    this.error = null;
    this.notice = null;
    const lines = os === 'linux' ? LINUX_LINES : WINDOWS_LINES;
    let line = 0;
    this.status = lines[0];
    const timer = setInterval(() => {
      line = Math.min(lines.length - 1, line + 1);
      this.status = lines[line];
    }, 700);
    const minimum = new Promise((resolve) => setTimeout(resolve, 1600));
    try {
      const [report] = await Promise.all([protection_check(), minimum]);
      this.report = report;
      this.phase = 'ready';
    } catch (error) {
      await minimum;
      this.error = errorText(error);
      this.phase = 'failed';
    } finally {
      clearInterval(timer);
    }
  }

  /**
   * Checks again without the busy screen once a report is shown, after the startup entries changed
   * on any page: this page and Actividad's recommendation then count them as they are. A failed
   * check keeps the report on screen; a full check started meanwhile wins.
   */
  async refresh(): Promise<void> {
    if (!this.report || this.busy) return;
    const run = ++this.#refreshes;
    try {
      const report = await protection_check();
      if (run === this.#refreshes && !this.busy) this.report = report;
    } catch {
      // The report on screen stays; "Revisar" checks again.
    }
  }

  async remove(risky: RiskyItem): Promise<void> {
    const e = risky.item;
    if (!e.removable || this.removing.has(e.id) || !this.report) return;
    this.removing.add(e.id);
    const { removed, notice } = await removeStartupEntry(e);
    if (removed && this.report) this.report = { ...this.report, risky: this.report.risky.filter((r) => r.item.id !== e.id) };
    this.notice = notice;
    this.removing.delete(e.id);
  }

  /** Opens a system settings page; a failure shows its error in the notice line. */
  async openSettings(uri: string): Promise<void> {
    try {
      await open_settings(uri);
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    }
  }

  /** Shows a startup entry's file in its folder; a failure shows its error in the notice line. */
  async reveal(path: string): Promise<void> {
    try {
      await reveal_path(path);
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    }
  }
}

export const protectionStore = new ProtectionStore();
// The window's own store reads the entries again whenever a page changes them.
watchStartup(() => void protectionStore.refresh());

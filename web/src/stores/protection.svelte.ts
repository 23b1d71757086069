// The protection check: run state and the last report of the machine's defences, risky startup
// entries and app permissions.
import { SvelteSet } from 'svelte/reactivity';
import { open_settings, protection_check, reveal_path } from '../lib/commands';
import type { ProtectionReport, RiskyItem } from '../lib/types';
import { errorText } from '../lib/errors';
import { removeStartupEntry, watchStartup } from './notice';

export type ProtectionPhase = 'idle' | 'scanning' | 'ready' | 'failed';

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

  score = $derived(
    this.report
      ? (this.report.security.filter((s) => s.state !== 'warning').length + (this.report.risky.length === 0 ? 1 : 0)) /
          (this.report.security.length + 1)
      : 0,
  );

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

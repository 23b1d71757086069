// The Nube module: scans the local copies of cloud-synchronised files and frees the chosen ones
// (they become online-only). A stopped scan's late events and reply are dropped by run number.
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { formatCount } from '../lib/format';
import type { CloudFreeResult, CloudReport, ProgressEvent } from '../lib/types';
import { historyStore } from './history.svelte';
import { nowSeconds, revealFailure, RunNumber, toggleIn } from './notice';
import type { Phase } from '../lib/modules';

export type CloudPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'freeing' | 'done' | 'failed'>;

/** Files untouched for longer than this (180 days) are ticked after a scan, unless pinned. */
export const PRESELECT_AGE_SECS = 15_552_000;

export class CloudStore {
  phase = $state<CloudPhase>('idle');
  error = $state<string | null>(null);
  report = $state.raw<CloudReport | null>(null);
  status = $state('');
  result = $state.raw<CloudFreeResult | null>(null);
  provider = $state<string | null>(null);
  selection = new SvelteSet<string>();
  runs = new RunNumber();
  /** The error of the last failed "Mostrar en la carpeta"; null when there is none. */
  revealError = $state<string | null>(null);

  busy = $derived(this.phase === 'scanning' || this.phase === 'freeing');

  visibleFiles = $derived(
    (this.report?.files ?? []).filter((f) => this.provider === null || f.provider_id === this.provider),
  );

  selectedBytes = $derived(
    (this.report?.files ?? []).reduce((sum, f) => sum + (this.selection.has(f.path) ? f.bytes : 0), 0),
  );

  localBytes = $derived((this.report?.summaries ?? []).reduce((sum, s) => sum + s.local_bytes, 0));

  empty = $derived(this.report !== null && (!this.report.supported || this.report.summaries.length === 0));

  providerName(id: string): string {
    return this.report?.summaries.find((s) => s.provider.id === id)?.provider.name ?? '';
  }

  async scan(): Promise<void> {
    if (this.busy) return;
    this.status = 'Buscando tus nubes…';
    this.selection.clear();
    this.result = null;
    this.provider = null;
    await this.runs.scan(
      this,
      (current) =>
        cmd.cloud_scan((event: ProgressEvent) => {
          if (!current() || event.event !== 'progress' || !event.detail) return;
          this.status = `${event.detail}: ${formatCount(event.done)} archivos revisados`;
        }),
      (report) => {
        this.report = report;
        const limit = nowSeconds() - PRESELECT_AGE_SECS;
        for (const f of report.files) {
          if (f.modified !== null && f.modified < limit && !f.pinned) this.selection.add(f.path);
        }
        this.phase = 'ready';
      },
    );
  }

  /** Abandons the running scan at once; the native scan stops at its next check. */
  cancel(): void {
    this.runs.stop('cloud');
    this.phase = 'idle';
  }

  toggle(path: string): void {
    toggleIn(this.selection, path);
  }

  async freeSelected(): Promise<void> {
    const paths = (this.report?.files ?? []).filter((f) => this.selection.has(f.path)).map((f) => f.path);
    if (paths.length === 0 || this.busy) return;
    this.status = `Liberando ${paths.length === 1 ? '1 copia local' : `${paths.length} copias locales`}…`;
    await this.runs.act(this, 'freeing', () => cmd.cloud_free(paths), (result) => {
      this.result = result;
      void historyStore.record(result.freed_bytes, result.freed.length, ['cloud']);
      this.selection.clear();
      this.phase = 'done';
    });
  }

  /** Shows a file in its folder; a failure shows its error under the list. */
  async reveal(path: string): Promise<void> {
    this.revealError = null;
    this.revealError = await revealFailure(path);
  }

  reset(): void {
    if (this.busy) return;
    this.phase = 'idle';
    this.report = null;
    this.result = null;
  }
}

export const cloudStore = new CloudStore();

// The page's copy of the activity history that the shell keeps, newest first.
import { history_list, history_record } from '../lib/commands';
import type { HistoryRecord } from '../lib/types';

class HistoryStore {
  records = $state<HistoryRecord[]>([]);
  loaded = $state(false);

  totalFreed = $derived(this.records.reduce((sum, r) => sum + (r.freed_bytes || 0), 0));

  async load(): Promise<void> {
    try {
      this.records = await history_list();
    } catch {
      this.records = [];
    }
    this.loaded = true;
  }

  /** Adds one record for a finished run; a run that freed nothing and removed nothing is skipped. */
  async record(freedBytes: number, removed: number, ids: string[]): Promise<void> {
    if (freedBytes <= 0 && removed <= 0) return;
    try {
      this.records = await history_record(freedBytes, removed, ids);
    } catch {
      // Best effort: the run itself succeeded, and the list stays as it was.
    }
  }
}

export const historyStore = new HistoryStore();

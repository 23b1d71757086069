// The page's copy of the activity history that the shell keeps, newest first.
import { history_list, history_record } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { HistoryRecord } from '../lib/types';

class HistoryStore {
  records = $state<HistoryRecord[]>([]);
  loaded = $state(false);
  /** The text of the last failed read or write of the history; cleared by the next success. */
  error = $state<string | null>(null);
  /** Whether that failure was a write (a run that could not be recorded) or a read. */
  failedWrite = $state(false);

  /** Bytes that left the disk: a move to the Trash counts when the Trash is emptied, not before. */
  totalFreed = $derived(this.records.reduce((sum, r) => sum + (r.freed_bytes || 0), 0));
  /** Bytes moved to the Trash, kept apart from what was freed. */
  totalMoved = $derived(this.records.reduce((sum, r) => sum + (r.moved_bytes || 0), 0));

  async load(): Promise<void> {
    try {
      this.records = await history_list();
      this.error = null;
    } catch (error) {
      this.records = [];
      this.error = errorText(error);
      this.failedWrite = false;
    }
    this.loaded = true;
  }

  /**
   * After a run that the shell recorded itself: the list read again, or the failure of that record
   * (null when it was written or when the run left nothing to record).
   */
  async recordedByShell(failure: string | null): Promise<void> {
    if (failure !== null) {
      this.error = failure;
      this.failedWrite = true;
      return;
    }
    if (this.failedWrite) this.error = null;
    await this.load();
  }

  /**
   * Adds one record for a finished run: the bytes that left the disk, the items removed, the ids
   * and the bytes moved to the Trash. A run that freed, moved and removed nothing is skipped.
   */
  async record(freedBytes: number, removed: number, ids: string[], movedBytes = 0): Promise<void> {
    // A failed write belongs to the run that made it; the next run's result must not show it.
    if (this.failedWrite) this.error = null;
    if (freedBytes <= 0 && removed <= 0 && movedBytes <= 0) return;
    try {
      this.records = await (movedBytes > 0
        ? history_record(freedBytes, removed, ids, movedBytes)
        : history_record(freedBytes, removed, ids));
      this.error = null;
    } catch (error) {
      // The run itself succeeded and the list stays as it was; the page says the record is missing.
      this.error = errorText(error);
      this.failedWrite = true;
    }
  }
}

export const historyStore = new HistoryStore();

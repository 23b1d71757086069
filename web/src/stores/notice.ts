// The one-line message that several pages show under their cards: a text and whether it is good news,
// and the small helpers those pages' stores share.
import { cancel, reveal_path, startup_remove } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { StartupItem } from '../lib/types';

export interface Notice {
  text: string;
  ok: boolean;
}

/** Resolves after `ms` milliseconds; used for the minimum time a busy screen stays up. */
export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The current time in Unix seconds. */
export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

/** Shows a file in its folder; resolves with the failure's text, or null when it was shown. */
export async function revealFailure(path: string): Promise<string | null> {
  try {
    await reveal_path(path);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

const startupWatchers = new Set<() => void>();

/**
 * Calls `watcher` after every change to the startup entries made from any page (an entry taken
 * out or switched), so that each page showing them reads them again. Returns the unsubscribe.
 */
export function watchStartup(watcher: () => void): () => void {
  startupWatchers.add(watcher);
  return () => startupWatchers.delete(watcher);
}

/** Tells every page that shows startup entries that they changed. */
export function startupChanged(): void {
  for (const watcher of [...startupWatchers]) watcher();
}

/**
 * Takes a startup entry out, for the pages that list them (Velocidad, Protección, Aligerar):
 * resolves with whether it went and the line that says so, or why not. An entry taken out tells
 * the other pages (startupChanged).
 */
export async function removeStartupEntry(item: StartupItem): Promise<{ removed: boolean; notice: Notice }> {
  try {
    const reply = await startup_remove(item.id);
    if (reply.status === 'removed') {
      startupChanged();
      return { removed: true, notice: { text: `${item.owner_app ?? item.name} ya no se abrirá al iniciar.`, ok: true } };
    }
    const reason = reply.status === 'failed' && reply.error ? `: ${reply.error}` : '.';
    return { removed: false, notice: { text: `No se pudo quitar ${item.name}${reason}`, ok: false } };
  } catch (error) {
    return { removed: false, notice: { text: `No se pudo quitar ${item.name}: ${errorText(error)}`, ok: false } };
  }
}

/** Adds the value to the set, or removes it when it is there. */
export function toggleIn<T>(set: Set<T>, value: T): void {
  if (set.has(value)) set.delete(value);
  else set.add(value);
}

/** A failure sentence followed by the failed command's own error text, when there is one. */
export function withReason(text: string, reason: string): string {
  return reason ? `${text} ${reason}` : text;
}

/** Numbers a store's runs, so that a stopped or superseded run drops its late events and reply. */
export class RunNumber {
  #latest = 0;

  /** Starts a new run; the returned check tells whether it is still the latest one. */
  start(): () => boolean {
    const run = ++this.#latest;
    return () => run === this.#latest;
  }

  /**
   * Runs a store's numbered action: the store shows `phase`, `work` runs with the check of its run,
   * and while the run is still the latest its result goes to `settle` (which sets the store's next
   * phase) or its failure becomes the store's error with phase 'failed'. A stopped or superseded
   * run changes nothing when it ends.
   */
  async act<T>(
    store: { phase: string; error: string | null },
    phase: string,
    work: (current: () => boolean) => Promise<T>,
    settle: (result: T) => void | Promise<void>,
  ): Promise<void> {
    const current = this.start();
    store.phase = phase;
    try {
      const result = await work(current);
      if (!current()) return;
      await settle(result);
    } catch (error) {
      if (!current()) return;
      store.error = errorText(error);
      store.phase = 'failed';
    }
  }

  /** Runs a store's numbered scan: the action of phase 'scanning', which starts with no error. */
  scan<T>(
    store: { phase: string; error: string | null },
    work: (current: () => boolean) => Promise<T>,
    settle: (report: T) => void | Promise<void>,
  ): Promise<void> {
    store.error = null;
    return this.act(store, 'scanning', work, settle);
  }

  /** Makes the running run stale and asks the native task to stop, without waiting for it. */
  stop(task?: string): void {
    this.#latest++;
    void cancel(task).catch(() => {});
  }
}

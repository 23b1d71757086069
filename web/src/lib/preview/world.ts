// The browser preview's shared ground: the demo machine's home and paths, the waits and progress
// of its tasks, and the state that more than one module's demo changes (the journal that both the
// tweaks and the startup switches write, the junk that a scan finds and a clean frees).
import type { EventHandler, JournalEntry } from '../types';
import type { PreviewSwitches } from './switches';

export const MB = 1_000_000;
export const GB = 1_000_000_000;
export const DAY = 86_400;
const DEMO_STEP_MS = 140;

// A page test may hold the demo's tasks where they stand: while `__norvelPreviewHold` is a
// promise, a wait that has run its time waits for it too, so a view a task shows only briefly
// stays until the test lets it go, however slow the machine.
const held = globalThis as { __norvelPreviewHold?: Promise<void> | null };

export async function wait(ms: number): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, ms));
  while (held.__norvelPreviewHold) await held.__norvelPreviewHold;
}
export const nowSecs = () => Math.floor(Date.now() / 1000);

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

// The walking tasks play `steps` steps of 140 ms, each followed by one event counting 2400 more
// entries; no demo task knows its total. The cloud scan names the provider it is in, as the
// shell's does, so its page can say where it is.
export async function demoProgress(task: string, handler: EventHandler, steps: number, detail: (k: number) => string | null = () => null) {
  for (let k = 1; k <= steps; k++) {
    await wait(DEMO_STEP_MS);
    handler({ event: 'progress', task, done: k * 2400, total: null, detail: detail(k) });
  }
}

export interface PreviewWorld {
  switches: PreviewSwitches;
  linux: boolean;
  home: string;
  join: (...parts: string[]) => string;
  loadedAt: number;
  /** What the last scan found selected, and all that the cleans freed: the health reads both. */
  junkBytes: number;
  freedBytes: number;
  journal: JournalEntry[];
  /** Startup entries switched on or off, the state each had before the switch, and those removed. */
  startupEnabled: Map<string, boolean>;
  startupSaved: Map<string, boolean>;
  startupRemoved: Set<string>;
}

export function createWorld(switches: PreviewSwitches): PreviewWorld {
  const linux = switches.linux;
  const sep = linux ? '/' : '\\';
  const home = linux ? '/home/usuario' : 'C:\\Users\\Usuario';
  const join = (...parts: string[]) => parts.join(sep);
  const loadedAt = nowSecs();
  return {
    switches, linux, home, join, loadedAt,
    junkBytes: 0,
    freedBytes: 0,
    journal: [
      { tweak_id: 'performance.visual_effects', applied_at: loadedAt - 21 * DAY, changes: [] },
      { tweak_id: 'privacy.advertising_id', applied_at: loadedAt - 9 * DAY, changes: [] },
      { tweak_id: 'gaming.game_mode', applied_at: loadedAt - 2 * DAY, changes: [] },
    ],
    startupEnabled: new Map(),
    startupSaved: new Map(),
    startupRemoved: new Set(),
  };
}

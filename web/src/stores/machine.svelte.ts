// The machine's figures: its name, its disk and its health, whose score counts the junk the last
// scan found.
import * as cmd from '../lib/commands';
import type { Health, SystemPayload } from '../lib/types';

export class MachineStore {
  system = $state<SystemPayload | null>(null);
  /** Whether the figures held count junk that a scan measured (or a clean left at 0). */
  junkMeasured = $state(false);

  /**
   * The health verdict once it is known: it counts the junk, which only a scan measures, so the
   * verdict of figures read before any scan (junk counted as none) is not claimed.
   */
  health = $derived<Health | null>(this.junkMeasured ? (this.system?.health ?? null) : null);

  /** Reads the figures with no junk counted yet; rejects when they cannot be read. */
  async load(): Promise<void> {
    this.system = await cmd.system_info(null);
    this.junkMeasured = false;
  }

  /** Reads the figures again counting `junkBytes` of junk; on a failure the previous ones stay. */
  async refresh(junkBytes: number): Promise<void> {
    try {
      this.system = await cmd.system_info(junkBytes);
      this.junkMeasured = true;
    } catch {
      // The previous figures stay on screen.
    }
  }
}

export const machineStore = new MachineStore();

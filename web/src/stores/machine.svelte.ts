// The machine's figures: its name, its disk and its health, whose score counts the junk the last
// scan found.
import * as cmd from '../lib/commands';
import type { SystemPayload } from '../lib/types';

class MachineStore {
  system = $state<SystemPayload | null>(null);

  /** Reads the figures with no junk counted yet; rejects when they cannot be read. */
  async load(): Promise<void> {
    this.system = await cmd.system_info(null);
  }

  /** Reads the figures again counting `junkBytes` of junk; on a failure the previous ones stay. */
  async refresh(junkBytes: number): Promise<void> {
    try {
      this.system = await cmd.system_info(junkBytes);
    } catch {
      // The previous figures stay on screen.
    }
  }
}

export const machineStore = new MachineStore();

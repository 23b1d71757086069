// The one stand-in for the command client in the page's tests: every wrapper is a spy that records
// its call and either answers through a reply set by the test or waits until the test settles it.
// Its names are the client's commands (the desktop's table test holds them to the command table)
// and the service functions the stores use.
import { vi } from 'vitest';

export const COMMAND_NAMES = [
  'list_rules', 'scan', 'clean', 'cancel', 'platform_info', 'relaunch_elevated', 'reveal_path', 'open_settings',
  'close_app', 'get_settings', 'set_settings', 'open_main', 'history_list', 'history_record', 'system_info',
  'system_live', 'machine_info', 'lens', 'large_files', 'duplicates', 'trash_files', 'tweaks_status',
  'tweak_journal', 'tweak_apply', 'tweak_undo', 'restore_points', 'restore_point_create', 'restore_point_enable',
  'apps', 'uninstall_app', 'close_app_by_id', 'startup', 'startup_remove', 'startup_toggle', 'preinstalled_report',
  'preinstalled_remove', 'preinstalled_restore', 'games_report', 'game_mode_start', 'game_mode_stop',
  'game_mode_settings', 'game_network', 'maintenance_probe', 'maintenance_run', 'protection_check', 'cloud_scan',
  'cloud_free', 'listenEvent',
] as const;

export interface Call {
  name: string;
  args: unknown[];
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

type Reply = (...args: any[]) => unknown;

export type Fake = ReturnType<typeof makeFake>;

export function makeFake() {
  const calls: Call[] = [];
  const replies = new Map<string, Reply>();
  const module: Record<string, unknown> = {};
  for (const name of COMMAND_NAMES) {
    module[name] = vi.fn((...args: unknown[]) =>
      new Promise((resolve, reject) => {
        // A call compares equal to `{ name, args }`; its settling functions stay out of the comparison.
        const call = { name, args } as Call;
        Object.defineProperties(call, { resolve: { value: resolve }, reject: { value: reject } });
        calls.push(call);
        const reply = replies.get(name);
        if (reply) {
          try {
            Promise.resolve(reply(...args)).then(resolve, reject);
          } catch (error) {
            reject(error);
          }
        }
      }));
  }
  return {
    calls,
    replies,
    module,
    /** Answers `name` with `value` from now on (a function gets the call's arguments). */
    reply(name: string, value: unknown) {
      replies.set(name, typeof value === 'function' ? (value as Reply) : () => value);
    },
    /** Makes `name` fail with `error` from now on. */
    fail(name: string, error: unknown) {
      replies.set(name, () => Promise.reject(error));
    },
    /** The calls of one command, oldest first. */
    of(name: string) {
      return calls.filter((c) => c.name === name);
    },
    last(name: string): Call {
      const list = calls.filter((c) => c.name === name);
      if (!list.length) throw new Error(`${name} was not called`);
      return list[list.length - 1];
    },
    reset() {
      calls.length = 0;
      replies.clear();
    },
  };
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let k = 0; k < 20; k++) await new Promise<void>((resolve) => queueMicrotask(resolve));
}

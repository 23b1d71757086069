// The browser preview's shell: platform, settings, history and the window's services.
import type { HistoryRecord, PlatformInfo, Settings } from '../types';
import { HISTORY_KEY, SETTINGS_KEY, storageGet, storageRemove, storageSet } from './switches';
import { DAY, GB, MB, nowSecs, type PreviewWorld } from './world';

export const PREVIEW_RELAUNCH_ERROR = 'En la vista previa no se puede reiniciar.';

function readSettings(): Settings {
  const defaults: Settings = { onboarding_done: false, tray: true };
  const text = storageGet(SETTINGS_KEY);
  if (!text) return defaults;
  try {
    const stored = JSON.parse(text);
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return defaults;
    return { ...defaults, ...stored };
  } catch {
    return defaults;
  }
}

function demoHistory(): HistoryRecord[] {
  const now = nowSecs();
  // Days ago, id, bytes freed, bytes moved to the Trash, items.
  const rows: [number, string, number, number, number][] = [
    [2, 'tuneup', 3.4 * GB, 0, 1240],
    [9, 'clutter', 0, 6.1 * GB, 18],
    [16, 'apps', 2.2 * GB, 140 * MB, 2],
    [23, 'cleanup', 840 * MB, 0, 310],
    [38, 'cleanup', 1.6 * GB, 0, 522],
    [45, 'cloud', 4.8 * GB, 0, 6],
  ];
  return rows.map(([days, id, freed, moved, removed]) => ({
    date: now - days * DAY, freed_bytes: Math.round(freed), removed, ids: [id],
    ...(moved > 0 ? { moved_bytes: Math.round(moved) } : {}),
  }));
}

function currentHistory(w: PreviewWorld): HistoryRecord[] {
  if (w.switches.emptyHistory) return [];
  const text = storageGet(HISTORY_KEY);
  if (text) {
    try {
      const list = JSON.parse(text);
      if (Array.isArray(list)) return list as HistoryRecord[];
    } catch {
      // unreadable: fall back to the demo history
    }
  }
  return demoHistory();
}

export function pushHistory(w: PreviewWorld, record: HistoryRecord): HistoryRecord[] {
  const list = [record, ...currentHistory(w)].slice(0, 500);
  storageSet(HISTORY_KEY, JSON.stringify(list));
  return list;
}

export function shellPreview(w: PreviewWorld) {
  const { linux, switches } = w;
  let notification: 'granted' | 'default' = 'default';
  let autostart = false;

  return {
    async platform_info(): Promise<PlatformInfo> {
      return { os: linux ? 'linux' : 'windows', elevated: false, can_elevate: !linux };
    },

    async relaunch_elevated(): Promise<void> {
      throw PREVIEW_RELAUNCH_ERROR;
    },

    async get_settings(): Promise<Settings> {
      if (switches.onboarding) storageRemove(SETTINGS_KEY);
      return readSettings();
    },

    async set_settings({ settings }: { settings: Settings }): Promise<Settings> {
      storageSet(SETTINGS_KEY, JSON.stringify(settings));
      return settings;
    },

    async open_main(_args: { scan: boolean }): Promise<void> {},
    async reveal_path(_args: { path: string }): Promise<void> {},
    async open_settings(_args: { uri: string }): Promise<void> {},

    async history_list(): Promise<HistoryRecord[]> {
      return currentHistory(w);
    },

    async history_record(
      { freedBytes, removed, ids, movedBytes = 0 }: { freedBytes: number; removed: number; ids: string[]; movedBytes?: number },
    ): Promise<HistoryRecord[]> {
      const record: HistoryRecord = { date: nowSecs(), freed_bytes: freedBytes, removed, ids: [...ids] };
      if (movedBytes > 0) record.moved_bytes = movedBytes;
      return pushHistory(w, record);
    },

    /** The shell's start-at-login and notification services, by service and operation. */
    services: {
      notification: {
        async is_permission_granted(): Promise<boolean> {
          return notification === 'granted';
        },
        async request_permission(): Promise<'granted'> {
          notification = 'granted';
          return 'granted';
        },
      },
      autostart: {
        async is_enabled(): Promise<boolean> {
          return autostart;
        },
        async enable(): Promise<void> {
          autostart = true;
        },
        async disable(): Promise<void> {
          autostart = false;
        },
      },
    } as Record<string, Record<string, () => Promise<unknown>>>,
  };
}

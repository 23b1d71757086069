// The browser preview's apps: installed apps, the preinstalled Store apps and the startup entries.
import type {
  AppInfo, AppsReport, DebloatReport, EventHandler, PreinstalledApp, PreinstalledReport, StartupItem, StartupReport,
  StartupRemoveReport, TweakReport, UninstallReport,
} from '../types';
import { demoApps, demoLinuxApps, demoLinuxStartup, demoPreinstalled, demoStartup } from './system-demo';
import { demoProgress, nowSecs, wait, type PreviewWorld } from './world';

/** The demo startup entries as the user's changes left them. */
export function startupList(w: PreviewWorld): StartupItem[] {
  const { linux, home } = w;
  const source = linux ? demoLinuxStartup(home) : demoStartup(home);
  return source
    .filter((s) => !w.startupRemoved.has(s.id))
    .map((s) => ({ ...s, enabled: w.startupEnabled.get(s.id) ?? s.enabled }))
    .sort((a, b) => Number(b.removable) - Number(a.removable) || a.name.localeCompare(b.name));
}

export function appsPreview(w: PreviewWorld) {
  const { linux, home } = w;
  const uninstalled = new Set<string>();
  const appsClosed = new Set<string>();
  const storeRemoved = new Set<string>(demoPreinstalled.filter((a) => a.removedByNorvel).map((a) => a.id));

  function appList(): AppInfo[] {
    const source = linux ? demoLinuxApps(home) : demoApps(home);
    return source
      .filter((a) => !uninstalled.has(a.id))
      .map((a) => ({ ...a, is_running: a.is_running && !appsClosed.has(a.id) }))
      .sort((a, b) => b.bytes + b.leftovers_bytes - (a.bytes + a.leftovers_bytes) || a.name.localeCompare(b.name));
  }

  return {
    async apps(_args: unknown, handler: EventHandler): Promise<AppsReport> {
      await demoProgress('apps', handler, 5);
      const list = appList();
      return {
        apps: list, total_bytes: list.reduce((s, a) => s + a.bytes + a.leftovers_bytes, 0),
        duration_ms: 1300, cancelled: false,
      };
    },

    async uninstall_app({ app, leftovers }: { app: string; leftovers: string[] }): Promise<UninstallReport> {
      const found = appList().find((a) => a.id === app);
      if (!found) return { status: 'refused', reason: 'not_found', failures: [], freed_bytes: 0, moved_bytes: 0 };
      await wait(found.source === 'registry' ? 1600 : 700);
      if (found.is_running) return { status: 'refused', reason: 'running', failures: [], freed_bytes: 0, moved_bytes: 0 };
      if (found.is_system || found.source === 'flatpak') {
        const command = found.source === 'flatpak'
          ? `flatpak uninstall ${found.bundle_id ?? found.name}`
          : `sudo apt remove ${found.bundle_id ?? found.name.toLowerCase()}`;
        return { status: 'use_package_manager', reason: null, command, failures: [], freed_bytes: 0, moved_bytes: 0 };
      }
      const chosen = found.leftovers.filter((l) => leftovers.includes(l.path));
      uninstalled.add(app);
      return {
        status: 'removed', reason: null, removed: [found.path, ...chosen.map((l) => l.path)], failures: [],
        // A registered uninstaller removes the app; on Linux the app goes to the Trash with its
        // leftovers.
        freed_bytes: found.source === 'registry' ? found.bytes : 0,
        moved_bytes: (found.source === 'registry' ? 0 : found.bytes) + chosen.reduce((s, l) => s + l.bytes, 0),
      };
    },

    async close_app_by_id({ id }: { id: string }): Promise<number> {
      await wait(700);
      appsClosed.add(id);
      return appList().some((a) => a.id === id) ? 1 : 0;
    },

    async startup(): Promise<StartupReport> {
      await wait(200);
      return { items: startupList(w), duration_ms: 200 };
    },

    async startup_remove({ id }: { id: string }): Promise<StartupRemoveReport> {
      await wait(500);
      const item = startupList(w).find((s) => s.id === id);
      // Already gone (taken out from another page): done, as the engine answers.
      if (!item) return { id, status: 'removed', reason: 'not_found', error: null };
      if (!item.removable) return { id, status: 'refused', reason: 'not_removable', error: null };
      w.startupRemoved.add(id);
      return { id, status: 'removed', reason: null, error: null };
    },

    async startup_toggle({ id, enabled }: { id: string; enabled: boolean }): Promise<TweakReport> {
      await wait(450);
      const tweakId = `startup:${id}`;
      const item = startupList(w).find((s) => s.id === id);
      if (!item) return { outcomes: [{ id: tweakId, status: 'unknown_tweak' }], reboot: 'none' };
      if (!item.toggleable) return { outcomes: [{ id: tweakId, status: 'not_applicable' }], reboot: 'none' };
      if (w.startupSaved.has(id)) {
        w.startupEnabled.set(id, w.startupSaved.get(id)!);
        w.startupSaved.delete(id);
        w.journal = w.journal.filter((e) => e.tweak_id !== tweakId);
        return { outcomes: [{ id: tweakId, status: 'undone' }], reboot: 'none' };
      }
      w.startupSaved.set(id, item.enabled ?? true);
      w.startupEnabled.set(id, enabled);
      w.journal = [...w.journal, { tweak_id: tweakId, applied_at: nowSecs(), changes: [] }];
      return { outcomes: [{ id: tweakId, status: 'applied' }], reboot: 'logoff' };
    },

    async preinstalled_report(): Promise<PreinstalledReport> {
      await wait(500);
      if (linux) return { apps: [] };
      const apps: PreinstalledApp[] = demoPreinstalled.map((a) => ({
        id: a.id, title: { es: a.es, en: a.en }, note: { es: a.noteEs, en: a.noteEn }, recommended: a.recommended,
        installed: !storeRemoved.has(a.id), removed_by_norvel: storeRemoved.has(a.id), bytes: a.bytes,
        path: `C:\\Program Files\\WindowsApps\\${a.id}_1.0.0.0_x64__8wekyb3d8bbwe`,
        package: `${a.id}_1.0.0.0_x64__8wekyb3d8bbwe`, reinstall_url: `ms-windows-store://pdp/?PFN=${a.id}`,
      }));
      return { apps };
    },

    async preinstalled_remove({ ids }: { ids: string[] }): Promise<DebloatReport> {
      await wait(500 + 250 * ids.length);
      return {
        outcomes: ids.map((id) => {
          if (!demoPreinstalled.some((a) => a.id === id) || storeRemoved.has(id)) return { id, status: 'not_found' as const };
          storeRemoved.add(id);
          return { id, status: 'removed' as const };
        }),
      };
    },

    async preinstalled_restore({ ids }: { ids: string[] }): Promise<DebloatReport> {
      await wait(900);
      return {
        outcomes: ids.map((id) => {
          storeRemoved.delete(id);
          const app = demoPreinstalled.find((a) => a.id === id);
          return { id, status: app?.restorable ? ('restored' as const) : ('store_opened' as const) };
        }),
      };
    },
  };
}

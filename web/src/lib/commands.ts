// One wrapper per native command, named after it. Inside the shell each sends exactly its argument
// object through the bridge; in a plain browser each answers from the preview's demo data. The
// wrappers add no error handling: a failed command rejects with its error value unchanged.
import { inShell, invokeCommand, invokeWithProgress, type ShellEvent } from './bridge';
import { preview } from './preview';
import type {
  AppsReport, CleanReport, CloudFreeResult, ConfirmedAnalysis, CloudReport, DebloatReport, DupesReport, EventHandler,
  GameModeReport, GamesPayload, HistoryRecord, Journal, LargeFilesReport, LensReport, LiveSample,
  Machine, MaintenanceTask, PlatformInfo, PreinstalledReport, ProtectionReport, RestorePointList,
  RestorePointReport, Rule, ScanReport, SentPath, Settings, StartupItem, StartupRemoveReport, StartupReport,
  SystemPayload, TrashReport, TweakReport, TweakStatus, UninstallReport,
} from './types';
import type { WindowOp } from './shell/window';

export { inShell, invokeCommand, invokeWithProgress };
export type { ShellEvent };

const noop: EventHandler = () => {};

// ---- cleanup ----
export function list_rules(): Promise<Rule[]> {
  return inShell ? invokeCommand('list_rules') : preview.list_rules();
}

export function scan(handler: EventHandler): Promise<ScanReport> {
  return inShell ? invokeWithProgress('scan', { ruleIds: null }, handler) : preview.scan(handler);
}

export function clean(
  ruleIds: string[],
  exclude: string[],
  analysis: ConfirmedAnalysis,
  handler: EventHandler,
): Promise<CleanReport> {
  return inShell
    ? invokeWithProgress('clean', { ruleIds, exclude, analysis }, handler)
    : preview.clean(ruleIds, exclude, analysis, handler);
}

/** Stops a job; without a task the shell stops the "cleanup" job. */
export function cancel(task?: string): Promise<void> {
  if (!inShell) return preview.cancel(task);
  return invokeCommand('cancel', task === undefined ? {} : { task });
}

// ---- shell ----
export function platform_info(): Promise<PlatformInfo> {
  return inShell ? invokeCommand('platform_info') : preview.platform_info();
}

export function relaunch_elevated(): Promise<void> {
  return inShell ? invokeCommand('relaunch_elevated') : preview.relaunch_elevated();
}

export function reveal_path(path: string): Promise<void> {
  return inShell ? invokeCommand('reveal_path', { path }) : preview.reveal_path(path);
}

export function open_settings(uri: string): Promise<void> {
  return inShell ? invokeCommand('open_settings', { uri }) : preview.open_settings(uri);
}

export function close_app(name: string): Promise<number> {
  return inShell ? invokeCommand('close_app', { name }) : preview.close_app(name);
}

export function get_settings(): Promise<Settings> {
  return inShell ? invokeCommand('get_settings') : preview.get_settings();
}

export function set_settings(settings: Settings): Promise<Settings> {
  return inShell ? invokeCommand('set_settings', { settings }) : preview.set_settings(settings);
}

export function open_main(scan: boolean): Promise<void> {
  return inShell ? invokeCommand('open_main', { scan }) : preview.open_main(scan);
}

export function history_list(): Promise<HistoryRecord[]> {
  return inShell ? invokeCommand('history_list') : preview.history_list();
}

export function history_record(
  freedBytes: number, removed: number, ids: string[], movedBytes = 0,
): Promise<HistoryRecord[]> {
  // `movedBytes` is sent only with a move, so that every other record's call stays as it was.
  return inShell
    ? invokeCommand('history_record', movedBytes > 0 ? { freedBytes, removed, ids, movedBytes } : { freedBytes, removed, ids })
    : preview.history_record(freedBytes, removed, ids, movedBytes);
}

// ---- system ----
export function system_info(junkBytes?: number | null): Promise<SystemPayload> {
  const value = junkBytes ?? null;
  return inShell ? invokeCommand('system_info', { junkBytes: value }) : preview.system_info(value);
}

export function system_live(): Promise<LiveSample> {
  return inShell ? invokeCommand('system_live') : preview.system_live();
}

export function machine_info(): Promise<Machine> {
  return inShell ? invokeCommand('machine_info') : preview.machine_info();
}

// ---- disk analysis ----
export function lens(path: SentPath | null, handler: EventHandler = noop): Promise<LensReport> {
  const depth = path === null ? 3 : 2;
  const top = path === null ? 40 : 30;
  return inShell ? invokeWithProgress('lens', { path, depth, top }, handler) : preview.lens(path, handler);
}

// The smallest file the large-files search lists, in MB; the clutter page names it in its empty text.
export const LARGE_FILE_MIN_MB = 50;

export function large_files(handler: EventHandler): Promise<LargeFilesReport> {
  return inShell ? invokeWithProgress('large_files', { minMb: LARGE_FILE_MIN_MB }, handler) : preview.large_files(handler);
}

export function duplicates(handler: EventHandler): Promise<DupesReport> {
  return inShell ? invokeWithProgress('duplicates', { minKb: 1024 }, handler) : preview.duplicates(handler);
}

/** Moves the entries to the Trash, each sent back as its reply gave it. */
export function trash_files(paths: SentPath[]): Promise<TrashReport> {
  return inShell ? invokeCommand('trash_files', { paths }) : preview.trash_files(paths);
}

// ---- tweaks and restore points ----
export function tweaks_status(): Promise<TweakStatus[]> {
  return inShell ? invokeCommand('tweaks_status') : preview.tweaks_status();
}

export function tweak_journal(): Promise<Journal> {
  return inShell ? invokeCommand('tweak_journal') : preview.tweak_journal();
}

export function tweak_apply(ids: string[], restorePoint: boolean, handler: EventHandler = noop): Promise<TweakReport> {
  return inShell
    ? invokeWithProgress('tweak_apply', { ids, restorePoint }, handler)
    : preview.tweak_apply(ids, restorePoint, handler);
}

export function tweak_undo(ids: string[] = [], handler: EventHandler = noop): Promise<TweakReport> {
  return inShell ? invokeWithProgress('tweak_undo', { ids }, handler) : preview.tweak_undo(ids, handler);
}

export function restore_points(): Promise<RestorePointList> {
  return inShell ? invokeCommand('restore_points') : preview.restore_points();
}

export function restore_point_create(description: string): Promise<RestorePointReport> {
  return inShell
    ? invokeCommand('restore_point_create', { description })
    : preview.restore_point_create(description);
}

export function restore_point_enable(): Promise<RestorePointReport> {
  return inShell ? invokeCommand('restore_point_enable') : preview.restore_point_enable();
}

// ---- apps, preinstalled apps, startup ----
export function apps(handler: EventHandler): Promise<AppsReport> {
  return inShell ? invokeWithProgress('apps', {}, handler) : preview.apps(handler);
}

export function uninstall_app(app: string, leftovers: string[]): Promise<UninstallReport> {
  return inShell ? invokeCommand('uninstall_app', { app, leftovers }) : preview.uninstall_app(app, leftovers);
}

export function close_app_by_id(id: string): Promise<number> {
  return inShell ? invokeCommand('close_app_by_id', { id }) : preview.close_app_by_id(id);
}

/** The startup entries (the wrapper unwraps the report's `items`). */
export async function startup(): Promise<StartupItem[]> {
  if (!inShell) return preview.startup();
  const report = await invokeCommand<StartupReport>('startup');
  return report.items;
}

export function startup_remove(id: string): Promise<StartupRemoveReport> {
  return inShell ? invokeCommand('startup_remove', { id }) : preview.startup_remove(id);
}

export function startup_toggle(id: string, enabled: boolean): Promise<TweakReport> {
  return inShell ? invokeCommand('startup_toggle', { id, enabled }) : preview.startup_toggle(id, enabled);
}

export function preinstalled_report(): Promise<PreinstalledReport> {
  return inShell ? invokeCommand('preinstalled_report') : preview.preinstalled_report();
}

export function preinstalled_remove(ids: string[]): Promise<DebloatReport> {
  return inShell ? invokeCommand('preinstalled_remove', { ids }) : preview.preinstalled_remove(ids);
}

export function preinstalled_restore(ids: string[]): Promise<DebloatReport> {
  return inShell ? invokeCommand('preinstalled_restore', { ids }) : preview.preinstalled_restore(ids);
}

// ---- games ----
export function games_report(): Promise<GamesPayload> {
  return inShell ? invokeCommand('games_report') : preview.games_report();
}

export function game_mode_start(pid: number, power: boolean, priority: boolean): Promise<GameModeReport> {
  return inShell
    ? invokeCommand('game_mode_start', { pid, power, priority })
    : preview.game_mode_start(pid, power, priority);
}

export function game_mode_stop(): Promise<GameModeReport> {
  return inShell ? invokeCommand('game_mode_stop') : preview.game_mode_stop();
}

export function game_mode_settings(auto: boolean, power: boolean, priority: boolean): Promise<void> {
  return inShell
    ? invokeCommand('game_mode_settings', { auto, power, priority })
    : preview.game_mode_settings(auto, power, priority);
}

export function game_network(process: string, name: string, on: boolean): Promise<TweakReport> {
  return inShell ? invokeCommand('game_network', { process, name, on }) : preview.game_network(process, name, on);
}

// ---- maintenance, protection, cloud ----
export function maintenance_probe(): Promise<MaintenanceTask[]> {
  return inShell ? invokeCommand('maintenance_probe') : preview.maintenance_probe();
}

export function maintenance_run(ids: string[]): Promise<string[]> {
  return inShell ? invokeCommand('maintenance_run', { ids }) : preview.maintenance_run(ids);
}

export function protection_check(): Promise<ProtectionReport> {
  return inShell ? invokeCommand('protection_check') : preview.protection_check();
}

export function cloud_scan(handler: EventHandler): Promise<CloudReport> {
  return inShell ? invokeWithProgress('cloud_scan', {}, handler) : preview.cloud_scan(handler);
}

export function cloud_free(paths: string[]): Promise<CloudFreeResult> {
  return inShell ? invokeCommand('cloud_free', { paths }) : preview.cloud_free(paths);
}

// ---- shell events and services (their page-side modules load on first use) ----

/** Subscribes to a shell event; outside the shell nothing is subscribed. */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (record: ShellEvent<T>) => void,
): Promise<() => void> {
  if (!inShell) return () => {};
  const { subscribe } = await import('./shell/event');
  return subscribe<T>(event, handler);
}

export type NotificationAnswer = 'granted' | 'denied' | 'default';

/** "granted" or "default". */
export async function notificationPermission(): Promise<'granted' | 'default'> {
  if (!inShell) return preview.notificationPermission();
  const page = typeof Notification !== 'undefined' ? Notification.permission : 'default';
  if (page === 'default') {
    const { isPermissionGranted } = await import('./shell/notification');
    return (await isPermissionGranted()) ? 'granted' : 'default';
  }
  return page === 'granted' ? 'granted' : 'default';
}

export async function requestNotificationPermission(): Promise<NotificationAnswer> {
  if (!inShell) return preview.requestNotificationPermission();
  const { requestPermission } = await import('./shell/notification');
  return requestPermission();
}

export async function autostartEnabled(): Promise<boolean> {
  if (!inShell) return preview.autostartEnabled();
  const { isEnabled } = await import('./shell/autostart');
  return isEnabled();
}

/** Switches start-at-login on or off, then answers the state the service reports. */
export async function setAutostart(on: boolean): Promise<boolean> {
  if (!inShell) return preview.setAutostart(on);
  const service = await import('./shell/autostart');
  if (on) await service.enable();
  else await service.disable();
  return service.isEnabled();
}

/** The title bar's window buttons and the status window's hiding; they do nothing outside the shell. */
export async function windowAction(op: WindowOp): Promise<void> {
  if (!inShell) return;
  const { windowOp } = await import('./shell/window');
  await windowOp(op);
}

// One wrapper per native command, named after it, and the page's side of the shell's services.
// Each wrapper sends exactly its argument object through the bridge the page runs on: the shell's
// inside the desktop window, the browser preview's in a plain browser, which answers from its demo
// data. The wrappers add no error handling: a failed command rejects with its error value unchanged.
import { inShell, shellBridge, type Bridge, type ShellEvent, type WindowOp } from './bridge';
import { previewBridge } from './preview/bridge';
import type {
  AppsReport, CleanReport, CloudFreeResult, ConfirmedAnalysis, CloudReport, DebloatReport, DupesReport, EventHandler,
  GameModeReport, GamesPayload, HistoryRecord, Journal, LargeFilesReport, LensReport, LiveSample,
  Machine, MaintenanceTask, PlatformInfo, PreinstalledReport, ProtectionReport, RestorePointList,
  RestorePointReport, Rule, ScanReport, SentPath, Settings, StartupItem, StartupRemoveReport, StartupReport,
  SystemPayload, TrashReport, TweakReport, TweakStatus, UninstallReport,
} from './types';

export { inShell };
export type { ShellEvent, WindowOp };

/** The side the page runs on, fixed for the page's life. */
const bridge: Bridge = inShell ? shellBridge : previewBridge();

const invokeCommand = <T>(name: string, args: Record<string, unknown> = {}): Promise<T> => bridge.invoke<T>(name, args);
const invokeWithProgress = <T>(name: string, args: Record<string, unknown>, handler: EventHandler): Promise<T> =>
  bridge.invoke<T>(name, args, handler);
const invokePlugin = <T>(plugin: string, op: string): Promise<T> => bridge.plugin<T>(plugin, op);

const noop: EventHandler = () => {};

// ---- cleanup ----
export function list_rules(): Promise<Rule[]> {
  return invokeCommand('list_rules');
}

export function scan(handler: EventHandler): Promise<ScanReport> {
  return invokeWithProgress('scan', { ruleIds: null }, handler);
}

export function clean(
  ruleIds: string[],
  exclude: string[],
  analysis: ConfirmedAnalysis,
  handler: EventHandler,
): Promise<CleanReport> {
  return invokeWithProgress('clean', { ruleIds, exclude, analysis }, handler);
}

/** Stops a job; without a task the shell stops the "cleanup" job. */
export function cancel(task?: string): Promise<void> {
  return invokeCommand('cancel', task === undefined ? {} : { task });
}

// ---- shell ----
export function platform_info(): Promise<PlatformInfo> {
  return invokeCommand('platform_info');
}

export function relaunch_elevated(): Promise<void> {
  return invokeCommand('relaunch_elevated');
}

export function reveal_path(path: string): Promise<void> {
  return invokeCommand('reveal_path', { path });
}

export function open_settings(uri: string): Promise<void> {
  return invokeCommand('open_settings', { uri });
}

export function close_app(name: string): Promise<number> {
  return invokeCommand('close_app', { name });
}

export function get_settings(): Promise<Settings> {
  return invokeCommand('get_settings');
}

export function set_settings(settings: Settings): Promise<Settings> {
  return invokeCommand('set_settings', { settings });
}

export function open_main(scan: boolean): Promise<void> {
  return invokeCommand('open_main', { scan });
}

export function history_list(): Promise<HistoryRecord[]> {
  return invokeCommand('history_list');
}

export function history_record(
  freedBytes: number, removed: number, ids: string[], movedBytes = 0,
): Promise<HistoryRecord[]> {
  // `movedBytes` is sent only with a move, so that every other record's call stays as it was.
  return invokeCommand('history_record', movedBytes > 0 ? { freedBytes, removed, ids, movedBytes } : { freedBytes, removed, ids });
}

// ---- system ----
export function system_info(junkBytes?: number | null): Promise<SystemPayload> {
  const value = junkBytes ?? null;
  return invokeCommand('system_info', { junkBytes: value });
}

export function system_live(): Promise<LiveSample> {
  return invokeCommand('system_live');
}

export function machine_info(): Promise<Machine> {
  return invokeCommand('machine_info');
}

// ---- disk analysis ----
export function lens(path: SentPath | null, handler: EventHandler = noop): Promise<LensReport> {
  const depth = path === null ? 3 : 2;
  const top = path === null ? 40 : 30;
  return invokeWithProgress('lens', { path, depth, top }, handler);
}

// The smallest file the large-files search lists, in MB; the clutter page names it in its empty text.
export const LARGE_FILE_MIN_MB = 50;

export function large_files(handler: EventHandler): Promise<LargeFilesReport> {
  return invokeWithProgress('large_files', { minMb: LARGE_FILE_MIN_MB }, handler);
}

export function duplicates(handler: EventHandler): Promise<DupesReport> {
  return invokeWithProgress('duplicates', { minKb: 1024 }, handler);
}

/** Moves the entries to the Trash, each sent back as its reply gave it. */
export function trash_files(paths: SentPath[]): Promise<TrashReport> {
  return invokeCommand('trash_files', { paths });
}

// ---- tweaks and restore points ----
export function tweaks_status(): Promise<TweakStatus[]> {
  return invokeCommand('tweaks_status');
}

export function tweak_journal(): Promise<Journal> {
  return invokeCommand('tweak_journal');
}

export function tweak_apply(ids: string[], restorePoint: boolean, handler: EventHandler = noop): Promise<TweakReport> {
  return invokeWithProgress('tweak_apply', { ids, restorePoint }, handler);
}

export function tweak_undo(ids: string[] = [], handler: EventHandler = noop): Promise<TweakReport> {
  return invokeWithProgress('tweak_undo', { ids }, handler);
}

export function restore_points(): Promise<RestorePointList> {
  return invokeCommand('restore_points');
}

export function restore_point_create(description: string): Promise<RestorePointReport> {
  return invokeCommand('restore_point_create', { description });
}

export function restore_point_enable(): Promise<RestorePointReport> {
  return invokeCommand('restore_point_enable');
}

// ---- apps, preinstalled apps, startup ----
export function apps(handler: EventHandler): Promise<AppsReport> {
  return invokeWithProgress('apps', {}, handler);
}

export function uninstall_app(app: string, leftovers: string[]): Promise<UninstallReport> {
  return invokeCommand('uninstall_app', { app, leftovers });
}

export function close_app_by_id(id: string): Promise<number> {
  return invokeCommand('close_app_by_id', { id });
}

/** The startup entries (the wrapper unwraps the report's `items`). */
export async function startup(): Promise<StartupItem[]> {
  const report = await invokeCommand<StartupReport>('startup');
  return report.items;
}

export function startup_remove(id: string): Promise<StartupRemoveReport> {
  return invokeCommand('startup_remove', { id });
}

export function startup_toggle(id: string, enabled: boolean): Promise<TweakReport> {
  return invokeCommand('startup_toggle', { id, enabled });
}

export function preinstalled_report(): Promise<PreinstalledReport> {
  return invokeCommand('preinstalled_report');
}

export function preinstalled_remove(ids: string[]): Promise<DebloatReport> {
  return invokeCommand('preinstalled_remove', { ids });
}

export function preinstalled_restore(ids: string[]): Promise<DebloatReport> {
  return invokeCommand('preinstalled_restore', { ids });
}

// ---- games ----
export function games_report(): Promise<GamesPayload> {
  return invokeCommand('games_report');
}

export function game_mode_start(pid: number, power: boolean, priority: boolean): Promise<GameModeReport> {
  return invokeCommand('game_mode_start', { pid, power, priority });
}

export function game_mode_stop(): Promise<GameModeReport> {
  return invokeCommand('game_mode_stop');
}

export function game_mode_settings(auto: boolean, power: boolean, priority: boolean): Promise<void> {
  return invokeCommand('game_mode_settings', { auto, power, priority });
}

export function game_network(process: string, name: string, on: boolean): Promise<TweakReport> {
  return invokeCommand('game_network', { process, name, on });
}

// ---- maintenance, protection, cloud ----
export function maintenance_probe(): Promise<MaintenanceTask[]> {
  return invokeCommand('maintenance_probe');
}

export function maintenance_run(ids: string[]): Promise<string[]> {
  return invokeCommand('maintenance_run', { ids });
}

export function protection_check(): Promise<ProtectionReport> {
  return invokeCommand('protection_check');
}

export function cloud_scan(handler: EventHandler): Promise<CloudReport> {
  return invokeWithProgress('cloud_scan', {}, handler);
}

export function cloud_free(paths: string[]): Promise<CloudFreeResult> {
  return invokeCommand('cloud_free', { paths });
}

// ---- shell events and services ----

/** Subscribes to a shell event; outside the shell nothing is subscribed. */
export function listenEvent<T = unknown>(event: string, handler: (record: ShellEvent<T>) => void): Promise<() => void> {
  return bridge.subscribe<T>(event, handler);
}

export type NotificationAnswer = 'granted' | 'denied' | 'default';

/** "granted" or "default". */
export async function notificationPermission(): Promise<'granted' | 'default'> {
  const page = bridge.pagePermission();
  if (page === 'default') {
    return (await invokePlugin('notification', 'is_permission_granted')) === true ? 'granted' : 'default';
  }
  return page === 'granted' ? 'granted' : 'default';
}

export async function requestNotificationPermission(): Promise<NotificationAnswer> {
  const answer = await invokePlugin('notification', 'request_permission');
  return answer === 'granted' || answer === 'denied' ? answer : 'default';
}

export async function autostartEnabled(): Promise<boolean> {
  return (await invokePlugin('autostart', 'is_enabled')) === true;
}

/** Switches start-at-login on or off, then answers the state the service reports. */
export async function setAutostart(on: boolean): Promise<boolean> {
  if (on) await invokePlugin('autostart', 'enable');
  else await invokePlugin('autostart', 'disable');
  return autostartEnabled();
}

/** The title bar's window buttons and the status window's hiding; they do nothing outside the shell. */
export function windowAction(op: WindowOp): Promise<void> {
  return bridge.window(op);
}

// The records that the native side replies with, as the pages read them (snake_case keys).
import type { Category } from './modules';
import type { HealthStatus } from './format';

export type Platform = 'windows' | 'linux' | 'macos';

export interface Localized {
  es: string;
  en: string;
}

// ---- cleanup ----
export interface Targets {
  macos: string[];
  windows: string[];
  linux: string[];
}

export interface Rule {
  id: string;
  category: Category;
  title: Localized;
  description: Localized;
  targets: Targets;
  mode: 'contents' | 'item' | 'trash';
  safety: 'safe' | 'review';
  default_selected: boolean;
  disposal: 'delete' | 'trash';
  min_age_days: number;
  requires_closed: string[];
  exclude: string[];
}

export interface Item {
  path: string;
  name: string;
  bytes: number;
  files: number;
  is_dir: boolean;
  modified: number | null;
  /** In the Trash: an entry with its record (`name` is its name before it was trashed) or an orphan half. */
  trash?: 'entry' | 'orphan_file' | 'orphan_info' | null;
  /** Bytes of its files whose other names stay outside the clean: removing it frees none of them. */
  linked_bytes?: number;
  /** Why it cannot go now (only the rule's `held_items` have one). */
  held?: Hold | null;
}

/** Why a candidate cannot go now: a running program holds it, or this user may not remove it. */
export interface Hold {
  kind: 'app_running' | 'needs_admin';
  /** app_running: the running programs joined by ","; needs_admin: what stops this user. */
  reason: string;
  path: string;
}

export interface Blocked {
  kind: 'permission_denied' | 'symlink';
  path: string;
}

export interface RuleReport {
  rule_id: string;
  category: Category;
  title: Localized;
  description: Localized;
  safety: 'safe' | 'review';
  default_selected: boolean;
  disposal: 'delete' | 'trash';
  bytes: number;
  files: number;
  item_count: number;
  items: Item[];
  items_truncated: boolean;
  /** The one summary item of a cut list: the items counted but not listed, ticked together. */
  others?: OtherItems | null;
  /** Bytes of files whose other names stay outside the clean: they free nothing. */
  linked_bytes?: number;
  /** What cannot go now, apart from `items` and out of `bytes`. */
  held_bytes?: number;
  held_count?: number;
  held_items?: Item[];
  running_apps: string[];
  blocked: Blocked | null;
}

/** What a rule's cut list leaves out, as one item: ticked, the clean takes those of them that are
 * unchanged since the analysis. */
export interface OtherItems {
  count: number;
  bytes: number;
  files: number;
}

export interface ScanReport {
  platform: Platform;
  total_bytes: number;
  selected_bytes: number;
  duration_ms: number;
  /** When the scan began, in Unix milliseconds. */
  started: number;
  rules: RuleReport[];
  cancelled: boolean;
}

/** The analysis a clean confirms: when it began, the items it showed that stay ticked, and the
 * rules whose list it cut (their items beyond the list are confirmed while unchanged). */
export interface ConfirmedAnalysis {
  started: number;
  items: { path: string; is_dir: boolean }[];
  cut: string[];
}

export interface Failure {
  path: string;
  error: string;
}

export interface RuleOutcome {
  rule_id: string;
  freed_bytes: number;
  /** What went to the system's Trash: still on the disk. */
  moved_bytes?: number;
  removed: number;
  skipped: string | null;
}

export interface CleanReport {
  dry_run: boolean;
  freed_bytes: number;
  /** What went to the system's Trash: still on the disk, never "freed". */
  moved_bytes?: number;
  removed: number;
  rules: RuleOutcome[];
  failures: Failure[];
  duration_ms: number;
  cancelled: boolean;
  /** Set by the shell, which records the clean: why its activity record could not be written. */
  history_error?: string | null;
}

// ---- progress events ----
export type ProgressEvent =
  | { event: 'rule_started'; rule_id: string; index: number; total: number }
  | { event: 'rule_finished'; rule_id: string; index: number; total: number; bytes: number; item_count: number }
  | { event: 'item_removed'; rule_id: string; path: string; bytes: number }
  | { event: 'item_failed'; rule_id: string; path: string; error: string }
  | { event: 'progress'; task: string; done: number; total: number | null; detail: string | null };

export type EventHandler = (event: ProgressEvent) => void;

// ---- shell ----
export interface Settings {
  onboarding_done: boolean;
  tray: boolean;
}

export interface PlatformInfo {
  os: Platform;
  elevated: boolean;
  can_elevate: boolean;
}

export interface HistoryRecord {
  date: number;
  /** Bytes that left the disk. */
  freed_bytes: number;
  /** Bytes moved to the Trash: still on the disk until it is emptied. Absent when none. */
  moved_bytes?: number;
  removed: number;
  ids: string[];
  title?: string | null;
  duration_secs?: number | null;
}

// ---- system ----
export interface SystemInfo {
  os_name: string;
  os_version: string;
  host_name: string;
  cpu_brand: string;
  cpu_cores: number;
  memory_total: number;
  memory_used: number;
  disk_total: number;
  disk_available: number;
  uptime_secs: number;
}

export type HealthReason = 'very_low_disk' | 'low_disk' | 'high_memory' | 'high_cpu' | 'junk';

export interface Health {
  status: HealthStatus;
  score: number;
  reasons: HealthReason[];
}

export interface SystemPayload {
  system: SystemInfo;
  health: Health;
}

export interface Battery {
  percent: number;
  charging: boolean;
}

export interface Device {
  name: string;
  mount: string;
  total: number;
  available: number;
}

export interface AppUsage {
  name: string;
  cpu_percent: number;
  memory: number;
  processes: number;
}

export interface LiveSample {
  cpu_percent: number;
  cpu_cores: number;
  memory_used: number;
  memory_total: number;
  disk_available: number;
  disk_total: number;
  net_rx_per_sec: number;
  net_tx_per_sec: number;
  battery: Battery | null;
  devices: Device[];
  top_cpu: AppUsage[];
  top_memory: AppUsage[];
  health: Health;
}

export interface Gpu {
  vendor: string;
  name: string;
}

export interface Machine {
  platform: Platform;
  os_name: string;
  build: string;
  model: string | null;
  chassis: 'laptop' | 'desktop' | 'unknown';
  has_battery: boolean;
  cpu_vendor: string;
  cpu_name: string;
  cores: number;
  threads: number;
  gpus: Gpu[];
  memory_bytes: number;
  boot_disk: 'ssd' | 'hdd' | 'unknown';
}

// ---- disk analysis ----
export type FileKind = 'video' | 'image' | 'audio' | 'archive' | 'disk_image' | 'installer' | 'document' | 'other';

/** A path as a reply gives it: its text, and its bytes (Base64) where the text cannot name it. */
export interface SentPath {
  path: string;
  path_bytes: string | null;
}

export interface LargeFile {
  path: string;
  path_bytes: string | null;
  name: string;
  bytes: number;
  modified: number | null;
  accessed: number | null;
  kind: FileKind;
  is_package: boolean;
}

export interface LargeFilesReport {
  files: LargeFile[];
  total_count: number;
  total_bytes: number;
  scanned_files: number;
  duration_ms: number;
  cancelled: boolean;
}

export interface DupFile {
  path: string;
  path_bytes: string | null;
  name: string;
  modified: number | null;
  in_downloads: boolean;
  keep: boolean;
}

export interface DupGroup {
  bytes: number;
  hash: string;
  files: DupFile[];
  wasted: number;
}

export interface DupesReport {
  groups: DupGroup[];
  group_count: number;
  wasted_bytes: number;
  scanned_files: number;
  hashed_files: number;
  duration_ms: number;
  cancelled: boolean;
}

export interface LensNode {
  name: string;
  path: string;
  path_bytes: string | null;
  bytes: number;
  files: number;
  is_dir: boolean;
  children?: LensNode[];
  other_count: number | null;
  unreadable: boolean;
  /** Why the walk left the folder alone: "network" for a network or FUSE share below the root. */
  skipped?: string | null;
}

export interface LensReport {
  root: LensNode;
  total_files: number;
  unreadable: string[];
  unreadable_count: number;
  duration_ms: number;
  cancelled: boolean;
}

export interface TrashReport {
  removed: string[];
  failures: Failure[];
  /** The moved paths' sizes: they stay on the disk until the Trash is emptied. */
  moved_bytes: number;
}

// ---- tweaks and restore points ----
export type TweakCategory =
  | 'performance' | 'gaming' | 'network' | 'privacy' | 'interface' | 'power' | 'services' | 'startup';
export type Reboot = 'none' | 'relaunch' | 'logoff' | 'restart';

export interface TweakStatus {
  id: string;
  platform: Platform;
  category: TweakCategory;
  title: Localized;
  description: Localized;
  impact: 'low' | 'medium' | 'high';
  reboot: Reboot;
  recommended: boolean;
  relaunch?: ('Dock' | 'Finder' | 'SystemUIServer')[];
  requires?: unknown;
  actions?: unknown[];
  state: 'applied' | 'partial' | 'not_applied' | 'not_applicable' | 'unknown';
  undoable: boolean;
  needs_admin: boolean;
  misfit?: string;
}

export interface JournalEntry {
  tweak_id: string;
  applied_at: number;
  changes: unknown[];
}

export interface Journal {
  version: number;
  entries: JournalEntry[];
}

export interface RestorePoint {
  id: string;
  description: string;
  created: string | null;
}

export interface RestorePointList {
  kind: string;
  supported: boolean;
  points: RestorePoint[];
}

export interface RestorePointReport {
  kind: 'system_restore' | 'apfs_snapshot' | 'simulated' | 'none';
  status: 'created' | 'recent_exists' | 'disabled' | 'needs_admin' | 'unsupported' | 'failed';
  message?: string;
}

export type TweakOutcomeStatus =
  | 'applied' | 'already_applied' | 'undone' | 'not_applicable' | 'needs_admin' | 'failed'
  | 'not_in_journal' | 'unknown_tweak';

export interface TweakOutcome {
  id: string;
  status: TweakOutcomeStatus;
  error?: string;
  drifted?: boolean;
}

export interface TweakReport {
  restore_point?: RestorePointReport;
  outcomes: TweakOutcome[];
  reboot: Reboot;
}

// ---- apps, preinstalled apps, startup ----
export interface Leftover {
  path: string;
  kind: string;
  bytes: number;
  matched_by: string;
}

export interface AppInfo {
  id: string;
  name: string;
  bundle_id: string | null;
  version: string | null;
  publisher: string | null;
  path: string;
  bytes: number;
  is_running: boolean;
  is_system: boolean;
  removable: boolean;
  leftovers: Leftover[];
  leftovers_bytes: number;
  /** False when the data folders were not searched (a Linux system package): its 0 means nothing. */
  leftovers_searched: boolean;
  uninstall_command: string | null;
  source: 'bundle' | 'registry' | 'desktop' | 'flatpak';
}

export interface AppsReport {
  apps: AppInfo[];
  total_bytes: number;
  duration_ms: number;
  cancelled: boolean;
}

export interface UninstallReport {
  /** The app as the request named it; the page, which made the request, does not read it. */
  app?: string;
  status: 'removed' | 'refused' | 'use_system_uninstaller' | 'use_package_manager';
  reason: string | null;
  command?: string | null;
  removed?: string[];
  failures: Failure[];
  /** What a registered uninstaller removed from the disk. */
  freed_bytes: number;
  /** What went to the Trash (the app on Linux, the leftovers). */
  moved_bytes: number;
}

export interface PreinstalledApp {
  id: string;
  title: Localized;
  note: Localized;
  recommended: boolean;
  installed: boolean;
  removed_by_norvel: boolean;
  bytes: number | null;
  path: string | null;
  package: string;
  reinstall_url: string;
}

export interface PreinstalledReport {
  apps: PreinstalledApp[];
}

export interface DebloatOutcome {
  id: string;
  status: 'removed' | 'restored' | 'store_opened' | 'not_found' | 'failed';
  error?: string;
}

export interface DebloatReport {
  outcomes: DebloatOutcome[];
}

export type StartupLocation =
  | 'registry_user_run' | 'registry_user_run_once' | 'registry_machine_run' | 'startup_folder'
  | 'user_launch_agent' | 'system_launch_agent' | 'system_launch_daemon' | 'user_autostart'
  | 'system_autostart';

export interface StartupItem {
  id: string;
  name: string;
  label: string | null;
  program: string | null;
  path: string | null;
  location: StartupLocation;
  removable: boolean;
  needs_admin: boolean;
  run_at_load: boolean | null;
  keep_alive: boolean | null;
  enabled: boolean | null;
  owner_app: string | null;
  toggleable: boolean;
}

export interface StartupReport {
  items: StartupItem[];
  duration_ms: number;
}

export interface StartupRemoveReport {
  id: string;
  status: 'removed' | 'refused' | 'failed';
  reason: 'not_found' | 'not_removable' | null;
  error: string | null;
}

// ---- games ----
export interface RunningGame {
  pid: number;
  name: string;
  process: string;
  exe: string | null;
  source: 'known' | 'library' | 'category';
}

export interface GameSession {
  game: RunningGame;
  started_at: number;
  previous_power: string | null;
  gamemode_registered: boolean;
}

export interface GamesReport {
  running: RunningGame[];
  libraries: string[];
  network_priority: string[];
  session: GameSession | null;
}

export interface GameStep {
  id: 'game' | 'power' | 'priority' | 'gamemode';
  status: 'done' | 'skipped' | 'unsupported' | 'needs_admin' | 'failed';
  detail?: string;
}

export interface NetworkRow {
  name: string;
  process: string | null;
  running: boolean;
  on: boolean;
}

export interface GamesPayload {
  report: GamesReport;
  steps: GameStep[];
  auto: boolean;
  power: boolean;
  priority: boolean;
  laptop: boolean;
  network: NetworkRow[];
}

export interface GameModeReport {
  session: GameSession | null;
  steps: GameStep[];
}

// ---- protection, cloud, maintenance ----
export interface SecurityItem {
  id: string;
  title: string;
  detail: string;
  state: 'ok' | 'warning' | 'unknown';
  settings_url: string | null;
}

export type Risk = 'missing_program' | 'hidden_location' | 'unsigned';

export interface RiskyItem {
  item: StartupItem;
  risks: Risk[];
}

export interface PermissionGroup {
  service: 'webcam' | 'microphone' | 'location' | 'graphicsCaptureProgrammatic';
  title: string;
  apps: string[];
  settings_url: string;
}

export interface ProtectionReport {
  security: SecurityItem[];
  risky: RiskyItem[];
  startup_checked: number;
  permissions: PermissionGroup[] | null;
}

export interface CloudProvider {
  id: string;
  name: string;
}

export interface CloudSummary {
  provider: CloudProvider;
  local_bytes: number;
  local_files: number;
  cloud_only_files: number;
}

export interface CloudFile {
  path: string;
  name: string;
  bytes: number;
  provider_id: string;
  modified: number | null;
  pinned: boolean;
}

export interface CloudReport {
  supported: boolean;
  summaries: CloudSummary[];
  files: CloudFile[];
  cancelled: boolean;
}

export interface CloudFreeResult {
  freed_bytes: number;
  freed: string[];
  failures: string[];
}

export interface MaintenanceTask {
  id: string;
  title: string;
  detail: string;
  needs_admin: boolean;
  available: boolean;
  note: string | null;
  recommended: boolean;
}

// The browser preview: outside the desktop shell every command answers from this demo data after a
// short wait, with state that follows what the user does (cleaned junk raises the free space,
// removed entries disappear, applied tweaks enter the journal). State lives for the page's life;
// settings and history also persist in local storage.
import type {
  AppInfo, AppsReport, CleanReport, CloudFile, CloudFreeResult, CloudReport, DebloatReport, DupGroup,
  DupesReport, EventHandler, Failure, GameModeReport, GameSession, GamesPayload, Health, HealthReason,
  HistoryRecord, Journal, JournalEntry, LargeFile, LargeFilesReport, LensNode, LensReport, LiveSample,
  Machine, MaintenanceTask, PlatformInfo, PreinstalledApp, PreinstalledReport, ProtectionReport, Reboot,
  RestorePoint, RestorePointList, RestorePointReport, Rule, RuleOutcome, RuleReport, ScanReport, Settings,
  StartupItem, StartupRemoveReport, SystemPayload, TrashReport, TweakOutcome, TweakReport, TweakStatus,
  UninstallReport, Item, Blocked, NetworkRow, RunningGame, GameStep,
} from '../types';
import { demoRules, demoRuleRecord, LOCKED_ERROR, LOCKED_ITEM } from './cleanup-demo';
import { demoTweaks } from './tweaks-demo';
import { demoApps, demoLinuxApps, demoStartup, demoLinuxStartup, demoPreinstalled, demoTasks, demoLinuxTasks } from './system-demo';
import {
  HISTORY_KEY, SETTINGS_KEY, readSwitches, storageGet, storageRemove, storageSet, type PreviewSwitches,
} from './switches';

export const PREVIEW_RELAUNCH_ERROR = 'En la vista previa no se puede reiniciar.';

const MB = 1_000_000;
const GB = 1_000_000_000;
const DAY = 86_400;
const DEMO_STEP_MS = 140;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const nowSecs = () => Math.floor(Date.now() / 1000);

/** Score and reasons of the demo machine: free bytes f of disk bytes d, junk bytes j. */
export function previewHealth(f: number, d: number, j: number): Health {
  let score = 100;
  const reasons: HealthReason[] = [];
  const r = d > 0 ? f / d : 0;
  if (r < 0.1) {
    score -= 40;
    reasons.push('very_low_disk');
  } else if (r < 0.2) {
    score -= 20;
    reasons.push('low_disk');
  } else if (r < 0.3) {
    score -= 8;
  }
  if (j > 20 * GB) {
    score -= 20;
    reasons.push('junk');
  } else if (j > 5 * GB) {
    score -= 12;
    reasons.push('junk');
  } else if (j > 1 * GB) {
    score -= 5;
  }
  const status =
    score >= 90 ? 'excellent' : score >= 75 ? 'good' : score >= 60 ? 'fair' : score >= 40 ? 'attention' : 'critical';
  return { status, score, reasons };
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

const REBOOT_ORDER: Reboot[] = ['none', 'relaunch', 'logoff', 'restart'];

export function createPreview(switches: PreviewSwitches = readSwitches()) {
  const linux = switches.linux;
  const sep = linux ? '/' : '\\';
  const home = linux ? '/home/usuario' : 'C:\\Users\\Usuario';
  const join = (...parts: string[]) => parts.join(sep);
  const loadedAt = nowSecs();

  // ---- in-memory state ----
  let previewJunkBytes = 0;
  let previewFreedBytes = 0;
  const closedPrograms = new Set<string>();
  const trashed = new Set<string>();
  const uninstalled = new Set<string>();
  const appsClosed = new Set<string>();
  const storeRemoved = new Set<string>(demoPreinstalled.filter((a) => a.removedByNorvel).map((a) => a.id));
  const startupRemoved = new Set<string>();
  const cloudFreed = new Set<string>();
  const startupEnabled = new Map<string, boolean>();
  const startupSaved = new Map<string, boolean>();
  let notification: 'granted' | 'default' = 'default';
  let autostart = false;
  const tweakState = new Map<string, 'applied' | 'not_applied'>(
    demoTweaks.map((t) => [t.id, t.applied ? 'applied' : 'not_applied']),
  );
  let journal: JournalEntry[] = [
    { tweak_id: 'performance.visual_effects', applied_at: loadedAt - 21 * DAY, changes: [] },
    { tweak_id: 'privacy.advertising_id', applied_at: loadedAt - 9 * DAY, changes: [] },
    { tweak_id: 'gaming.game_mode', applied_at: loadedAt - 2 * DAY, changes: [] },
  ];
  const restorePointsList: RestorePoint[] = [
    { id: '41', description: 'Windows Update', created: new Date((loadedAt - 12 * DAY) * 1000).toISOString() },
    { id: '42', description: 'Norvel', created: new Date((loadedAt - 2 * DAY) * 1000).toISOString() },
  ];
  let restoreAllowed = true;
  let cpuLoad = 18;

  // ---- cleanup ----
  // The demo scan always plays a Windows machine.
  const winHome = 'C:\\Users\\Usuario';
  function ruleRoot(r: (typeof demoRules)[number]) {
    return /^[A-Za-z]:\\/.test(r.root) ? r.root : `${winHome}\\${r.root}`;
  }

  function ruleItems(r: (typeof demoRules)[number]): Item[] {
    const root = ruleRoot(r);
    return r.items
      .map(([name, bytes, isDir]) => ({
        path: `${root}\\${name}`,
        name,
        bytes: Math.round(bytes),
        files: isDir ? Math.max(1, Math.round(bytes / 180_000)) : 1,
        is_dir: isDir,
        modified: loadedAt - 3 * DAY,
      }))
      .sort((a, b) => b.bytes - a.bytes || a.name.localeCompare(b.name));
  }

  function runningOf(r: (typeof demoRules)[number]): string[] {
    return (r.running ?? []).filter((p) => !closedPrograms.has(p.toLowerCase()));
  }

  function ruleReport(r: (typeof demoRules)[number]): RuleReport {
    const items = r.denied ? [] : ruleItems(r);
    const bytes = items.reduce((s, i) => s + i.bytes, 0);
    const files = items.reduce((s, i) => s + i.files, 0);
    const blocked: Blocked | null = r.denied ? { kind: 'permission_denied', path: ruleRoot(r) } : null;
    const rec = demoRuleRecord(r);
    return {
      rule_id: r.id, category: r.category, title: rec.title, description: rec.description,
      safety: rec.safety, default_selected: rec.default_selected, disposal: rec.disposal,
      bytes, files, item_count: items.length, items, items_truncated: false,
      running_apps: runningOf(r), blocked,
    };
  }

  // ---- settings and history ----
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
    const rows: [number, string, number, number][] = [
      [2, 'tuneup', 3.4 * GB, 1240],
      [9, 'clutter', 6.1 * GB, 18],
      [16, 'apps', 2.2 * GB, 2],
      [23, 'cleanup', 840 * MB, 310],
      [38, 'cleanup', 1.6 * GB, 522],
      [45, 'cloud', 4.8 * GB, 6],
    ];
    return rows.map(([days, id, freed, removed]) => ({
      date: now - days * DAY, freed_bytes: Math.round(freed), removed, ids: [id],
    }));
  }

  function currentHistory(): HistoryRecord[] {
    if (switches.emptyHistory) return [];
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

  function pushHistory(record: HistoryRecord): HistoryRecord[] {
    const list = [record, ...currentHistory()].slice(0, 500);
    storageSet(HISTORY_KEY, JSON.stringify(list));
    return list;
  }

  // ---- progress-driven waits ----
  // The walking tasks play `steps` steps of 140 ms, each followed by one event counting 2400 more
  // entries; no demo task knows its total. The cloud scan names the provider it is in, as the
  // shell's does, so its page can say where it is.
  async function demoProgress(task: string, handler: EventHandler, steps: number, detail: (k: number) => string | null = () => null) {
    for (let k = 1; k <= steps; k++) {
      await wait(DEMO_STEP_MS);
      handler({ event: 'progress', task, done: k * 2400, total: null, detail: detail(k) });
    }
  }

  // ---- disk analysis ----
  const largeDemo: [string, string, number, LargeFile['kind'], number][] = [
    ['Downloads', 'Win11_24H2_Spanish_x64.iso', 5.8 * GB, 'disk_image', 140],
    ['Videos', 'Vacaciones 2023.mp4', 3.9 * GB, 'video', 420],
    ['Documents', 'Copia de proyectos.zip', 2.6 * GB, 'archive', 260],
    ['Downloads', 'ubuntu-24.04-desktop-amd64.iso', 2.4 * GB, 'disk_image', 300],
    ['Downloads', 'GameSetup_v2.1.exe', 1.1 * GB, 'installer', 95],
    ['Downloads', 'OfficeSetup.exe', 640 * MB, 'installer', 510],
    ['Music', 'Grabación concierto.wav', 410 * MB, 'audio', 700],
  ];

  function largeFilesList(): LargeFile[] {
    const now = nowSecs();
    return largeDemo
      .map(([folder, name, bytes, kind, age]) => ({
        path: join(home, folder, name), name, bytes: Math.round(bytes),
        modified: now - age * DAY, accessed: now - age * DAY, kind, is_package: false,
      }))
      .filter((f) => !trashed.has(f.path))
      .sort((a, b) => b.bytes - a.bytes || a.path.localeCompare(b.path));
  }

  const dupDemo: [number, string, [string, string][]][] = [
    [1.4 * GB, 'a3f1', [['Videos', 'Boda.mp4'], ['Downloads', 'Boda.mp4'], ['Desktop', 'Boda (1).mp4']]],
    [320 * MB, 'b72c', [['Documents', 'Presentación final.pptx'], ['Downloads', 'Presentación final.pptx']]],
    [48 * MB, 'c9d0', [['Pictures', 'Panorama.jpg'], ['Pictures\\Copias', 'Panorama.jpg'], ['Downloads', 'Panorama.jpg']]],
  ];

  function dupGroups(): DupGroup[] {
    const now = nowSecs();
    const groups: DupGroup[] = [];
    for (const [bytes, seed, files] of dupDemo) {
      const list = files
        .map(([folder, name], k) => ({
          path: join(home, ...folder.split('\\'), name), name, modified: now - (90 - k * 20) * DAY,
          in_downloads: folder === 'Downloads', keep: false,
        }))
        .filter((f) => !trashed.has(f.path));
      if (list.length < 2) continue;
      const keepIndex = Math.max(0, list.findIndex((f) => !f.in_downloads));
      list.forEach((f, k) => (f.keep = k === keepIndex));
      const keep = list.splice(keepIndex, 1);
      const ordered = [...keep, ...list];
      const size = Math.round(bytes);
      groups.push({ bytes: size, hash: seed.padEnd(64, '0'), files: ordered, wasted: size * (ordered.length - 1) });
    }
    return groups.sort((a, b) => b.wasted - a.wasted);
  }

  const lensDemo: [string, number, [string, number][]][] = [
    ['Videos', 96 * GB, [['Películas', 0.62], ['Grabaciones', 0.3]]],
    ['Pictures', 64 * GB, [['Cámara', 0.7], ['Capturas', 0.12], ['Editadas', 0.1]]],
    ['Downloads', 41 * GB, [['Instaladores', 0.55], ['Comprimidos', 0.3]]],
    ['AppData', 38 * GB, [['Local', 0.72], ['Roaming', 0.24]]],
    ['Documents', 27 * GB, [['Proyectos', 0.5], ['Facturas', 0.08], ['Escuela', 0.2]]],
    ['Music', 18 * GB, [['Biblioteca', 0.9]]],
    ['OneDrive', 12 * GB, [['Compartido', 0.4], ['Personal', 0.55]]],
    ['Desktop', 6 * GB, [['Varios', 0.6]]],
  ];

  // Sizes of the sub-folders that a measured folder showed, so moving one to the bin frees its size.
  const folderSizes = new Map<string, number>();

  function lensSizes(): Map<string, number> {
    const sizes = new Map<string, number>();
    for (const [name, bytes, subs] of lensDemo) {
      const p = join(home, name);
      sizes.set(p, bytes);
      for (const [sub, frac] of subs) sizes.set(join(p, sub), Math.round(bytes * frac));
    }
    return sizes;
  }

  function lensHome(): LensNode {
    const children: LensNode[] = [];
    for (const [name, bytes, subs] of lensDemo) {
      const p = join(home, name);
      if (trashed.has(p)) continue;
      const kids: LensNode[] = subs
        .map(([sub, frac]) => ({
          name: sub, path: join(p, sub), bytes: Math.round(bytes * frac), files: Math.round(bytes * frac / 2_000_000),
          is_dir: true, children: [], other_count: null, unreadable: false,
        }))
        .filter((k) => !trashed.has(k.path))
        .sort((a, b) => b.bytes - a.bytes);
      const own = bytes - subs.reduce((s, [, f]) => s + Math.round(bytes * f), 0);
      const size = kids.reduce((s, k) => s + k.bytes, 0) + own;
      children.push({
        name, path: p, bytes: size, files: Math.round(size / 2_000_000), is_dir: true, children: kids,
        other_count: null, unreadable: false,
      });
    }
    children.sort((a, b) => b.bytes - a.bytes);
    children.push({
      name: 'Otros', path: home, bytes: 3.6 * GB, files: 37, is_dir: false, other_count: 37, unreadable: false,
    });
    const total = children.reduce((s, c) => s + c.bytes, 0);
    return {
      name: lastSegment(home), path: home, bytes: total, files: 744_000, is_dir: true, children,
      other_count: null, unreadable: false,
    };
  }

  // ---- apps ----
  function appList(): AppInfo[] {
    const source = linux ? demoLinuxApps(home) : demoApps(home);
    return source
      .filter((a) => !uninstalled.has(a.id))
      .map((a) => ({ ...a, is_running: a.is_running && !appsClosed.has(a.id) }))
      .sort((a, b) => b.bytes + b.leftovers_bytes - (a.bytes + a.leftovers_bytes) || a.name.localeCompare(b.name));
  }

  // ---- startup ----
  function startupList(): StartupItem[] {
    const source = linux ? demoLinuxStartup(home) : demoStartup(home);
    return source
      .filter((s) => !startupRemoved.has(s.id))
      .map((s) => ({ ...s, enabled: startupEnabled.get(s.id) ?? s.enabled }))
      .sort((a, b) => Number(b.removable) - Number(a.removable) || a.name.localeCompare(b.name));
  }

  // ---- cloud ----
  const cloudProviders = [
    { id: join(home, 'OneDrive'), name: 'OneDrive', cloudOnly: 18_240 },
    { id: join(home, 'Dropbox'), name: 'Dropbox', cloudOnly: 3_410 },
    { id: join(home, 'iCloudDrive'), name: 'iCloud Drive', cloudOnly: 920 },
  ];
  const cloudDemo: [number, string, number, number, boolean][] = [
    [0, 'Vídeos de la familia.mp4', 3.2 * GB, 200, false],
    [0, 'Copia del portátil.zip', 1.9 * GB, 340, false],
    [1, 'Fotos 2022.zip', 1.2 * GB, 600, true],
    [0, 'Presentaciones.pptx', 420 * MB, 120, false],
    [2, 'Backup iPhone.zip', 880 * MB, 90, false],
    [1, 'Diseños.psd', 260 * MB, 45, false],
    [2, 'Notas de voz.m4a', 64 * MB, 30, false],
  ];

  function cloudFiles(): CloudFile[] {
    const now = nowSecs();
    return cloudDemo
      .map(([p, name, bytes, age, pinned]) => ({
        path: join(cloudProviders[p].id, name), name, bytes: Math.round(bytes), provider_id: cloudProviders[p].id,
        modified: now - age * DAY, pinned,
      }))
      .filter((f) => !cloudFreed.has(f.path))
      .sort((a, b) => b.bytes - a.bytes);
  }

  async function cloudReport(handler: EventHandler): Promise<CloudReport> {
    await demoProgress('cloud', handler, 6, (k) => cloudProviders[Math.min(Math.floor((k - 1) / 2), 2)].name);
    if (linux) return { supported: false, summaries: [], files: [], cancelled: false };
    const files = cloudFiles();
    const summaries = cloudProviders.map((p) => {
      const own = files.filter((f) => f.provider_id === p.id);
      return {
        provider: { id: p.id, name: p.name },
        local_bytes: own.reduce((s, f) => s + f.bytes, 0) + 0.8 * GB,
        local_files: own.length + 140,
        cloud_only_files: p.cloudOnly,
      };
    });
    return { supported: true, summaries, files, cancelled: false };
  }

  // ---- games ----
  const demoGame: RunningGame = {
    pid: 18422, name: 'Horizonte Final', process: 'HorizonteFinal.exe',
    exe: 'C:\\Games\\Steam\\steamapps\\common\\Horizonte Final\\HorizonteFinal.exe', source: 'steam',
  };
  let gameSession: GameSession | null = {
    game: demoGame, started_at: loadedAt - 47 * 60, previous_power: 'balanced', gamemode_registered: false,
  };
  let gameSteps: GameStep[] = [{ id: 'power', status: 'done' }, { id: 'priority', status: 'done' }];
  let gameOptions = { auto: true, power: true, priority: true };
  const networkRows: NetworkRow[] = [
    { name: 'Horizonte Final', process: 'HorizonteFinal.exe', running: true, on: true },
    { name: 'Liga de Pilotos', process: 'LigaPilotos.exe', running: false, on: false },
    { name: 'Reinos de Piedra', process: null, running: false, on: false },
    { name: 'Órbita Cero', process: null, running: false, on: false },
    { name: 'Puzle Nocturno', process: null, running: false, on: false },
  ];

  function tweakList(): TweakStatus[] {
    const journaled = new Set(journal.map((e) => e.tweak_id));
    return demoTweaks.map((t) => ({
      id: t.id, platform: 'windows', category: t.category,
      title: { es: t.es, en: t.en }, description: { es: t.descEs, en: t.descEn },
      impact: t.impact, reboot: t.reboot, recommended: t.recommended, relaunch: false,
      requires: {}, actions: [],
      state: tweakState.get(t.id) ?? 'not_applied',
      undoable: journaled.has(t.id), needs_admin: !!t.needsAdmin,
      ...(t.misfit ? { misfit: t.misfit } : {}),
    }));
  }

  return {
    // ---- cleanup ----
    async list_rules(): Promise<Rule[]> {
      return demoRules.map(demoRuleRecord);
    },

    async scan(handler: EventHandler): Promise<ScanReport> {
      const started = performance.now();
      const total = demoRules.length;
      const rules: RuleReport[] = [];
      for (let i = 0; i < total; i++) {
        const r = demoRules[i];
        handler({ event: 'rule_started', rule_id: r.id, index: i, total });
        await wait(160 + (i % 3) * 70);
        const report = ruleReport(r);
        rules.push(report);
        handler({ event: 'rule_finished', rule_id: r.id, index: i, total, bytes: report.bytes, item_count: report.item_count });
      }
      const total_bytes = rules.reduce((s, r) => s + r.bytes, 0);
      const selected_bytes = rules
        .filter((r) => r.default_selected && r.running_apps.length === 0 && r.bytes > 0)
        .reduce((s, r) => s + r.bytes, 0);
      previewJunkBytes = selected_bytes;
      return {
        platform: 'windows', total_bytes, selected_bytes,
        duration_ms: Math.round(performance.now() - started), rules, cancelled: false,
      };
    },

    async clean(ruleIds: string[], exclude: string[], handler: EventHandler): Promise<CleanReport> {
      const started = performance.now();
      const excluded = new Set(exclude);
      const chosen = new Set(ruleIds);
      const outcomes: RuleOutcome[] = [];
      const failures: Failure[] = [];
      for (const r of demoRules) {
        if (!chosen.has(r.id)) continue;
        const running = runningOf(r);
        if (running.length) {
          outcomes.push({ rule_id: r.id, freed_bytes: 0, removed: 0, skipped: `app_running:${running.join(',')}` });
          continue;
        }
        let freed = 0;
        let removed = 0;
        for (const item of r.denied ? [] : ruleItems(r)) {
          if (excluded.has(item.path)) continue;
          await wait(70);
          if (item.name === LOCKED_ITEM) {
            handler({ event: 'item_failed', rule_id: r.id, path: item.path, error: LOCKED_ERROR });
            failures.push({ path: item.path, error: LOCKED_ERROR });
            continue;
          }
          handler({ event: 'item_removed', rule_id: r.id, path: item.path, bytes: item.bytes });
          freed += item.bytes;
          removed += 1;
        }
        outcomes.push({ rule_id: r.id, freed_bytes: freed, removed, skipped: null });
      }
      const freed_bytes = outcomes.reduce((s, o) => s + o.freed_bytes, 0);
      const removed = outcomes.reduce((s, o) => s + o.removed, 0);
      previewFreedBytes += freed_bytes;
      previewJunkBytes = 0;
      return {
        dry_run: false, freed_bytes, removed, rules: outcomes, failures,
        duration_ms: Math.round(performance.now() - started), cancelled: false,
      };
    },

    async cancel(_task?: string): Promise<void> {
      // Demo runs cannot be stopped; the stores drop their late answers themselves.
    },

    async close_app(name: string): Promise<number> {
      await wait(700);
      closedPrograms.add(name.replace(/\.exe$/i, '').toLowerCase());
      return 1;
    },

    // ---- shell ----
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

    async set_settings(settings: Settings): Promise<Settings> {
      storageSet(SETTINGS_KEY, JSON.stringify(settings));
      return settings;
    },

    async open_main(_scan: boolean): Promise<void> {},
    async reveal_path(_path: string): Promise<void> {},
    async open_settings(_uri: string): Promise<void> {},

    async history_list(): Promise<HistoryRecord[]> {
      return currentHistory();
    },

    async history_record(freedBytes: number, removed: number, ids: string[]): Promise<HistoryRecord[]> {
      return pushHistory({ date: nowSecs(), freed_bytes: freedBytes, removed, ids: [...ids] });
    },

    // ---- system ----
    async system_info(junkBytes: number | null): Promise<SystemPayload> {
      await wait(120);
      const disk_total = 512 * GB;
      const disk_available = Math.min(disk_total, 61 * GB + previewFreedBytes);
      const system = {
        os_name: 'Windows', os_version: '11 24H2 (26100)', host_name: 'EQUIPO-DEMO',
        cpu_brand: 'AMD Ryzen 7 7700X 8-Core Processor', cpu_cores: 16,
        memory_total: 16 * GB, memory_used: 10.4 * GB, disk_total, disk_available, uptime_secs: 86_000,
      };
      return { system, health: previewHealth(disk_available, disk_total, junkBytes ?? previewJunkBytes) };
    },

    async system_live(): Promise<LiveSample> {
      cpuLoad = Math.min(96, Math.max(3, cpuLoad + (Math.random() - 0.45) * 14));
      const jitter = (x: number) => Math.max(0, x + (Math.random() - 0.5) * 0.4 * x);
      const programs: [string, number, number, number][] = [
        ['Google Chrome', 6, 2.4, 14], ['Visual Studio Code', 4, 1.3, 9], ['Explorador de archivos', 2, 0.4, 1],
        ['Spotify', 1.5, 0.35, 5], ['Microsoft Teams', 3, 0.9, 6],
      ];
      const rows = programs.map(([name, weight, gb, processes]) => ({
        name, cpu_percent: jitter((weight * cpuLoad) / 20), memory: Math.round(jitter(gb * GB)), processes,
      }));
      return {
        cpu_percent: cpuLoad, cpu_cores: 16,
        memory_used: Math.round(10.4 * GB + (Math.random() - 0.5) * 0.3 * GB), memory_total: 16 * GB,
        disk_available: 61 * GB, disk_total: 512 * GB,
        net_rx_per_sec: Math.round(Math.random() * 2_400_000), net_tx_per_sec: Math.round(Math.random() * 380_000),
        battery: { percent: 74, charging: false },
        devices: [{ name: 'PENDRIVE', mount: linux ? '/media/usuario/PENDRIVE' : 'E:\\', total: 64 * GB, available: 21 * GB }],
        top_cpu: [...rows].sort((a, b) => b.cpu_percent - a.cpu_percent),
        top_memory: [...rows].sort((a, b) => b.memory - a.memory),
        health: { status: 'good', score: 80, reasons: ['low_disk'] },
      };
    },

    async machine_info(): Promise<Machine> {
      await wait(300);
      return {
        platform: 'windows', os_name: 'Windows 11 Pro', build: '26100', model: null, chassis: 'desktop',
        has_battery: false, cpu_vendor: 'amd', cpu_name: 'AMD Ryzen 7 7700X 8-Core Processor', cores: 8, threads: 16,
        gpus: [{ vendor: 'nvidia', name: 'NVIDIA GeForce RTX 4070' }], memory_bytes: 32 * 1024 ** 3, boot_disk: 'ssd',
      };
    },

    // ---- disk analysis ----
    async lens(path: string | null, handler: EventHandler): Promise<LensReport> {
      if (path === null) {
        await demoProgress('lens', handler, 12);
        return { root: lensHome(), total_files: 744_000, unreadable: [], unreadable_count: 12, duration_ms: 1800, cancelled: false };
      }
      await wait(500);
      const shares: [string, number][] = [['2024', 0.42], ['2025', 0.24], ['Borradores', 0.14], ['Viejo', 0.09], ['Varios', 0.06]];
      const bytes = 6 * GB;
      const children: LensNode[] = shares
        .map(([name, f]) => ({
          name, path: join(path, name), bytes: Math.round(bytes * f), files: 120, is_dir: true,
          other_count: null, unreadable: false,
        }))
        .filter((c) => !trashed.has(c.path));
      for (const c of children) folderSizes.set(c.path, c.bytes);
      return {
        root: { name: lastSegment(path), path, bytes, files: 1200, is_dir: true, children, other_count: null, unreadable: false },
        total_files: 1200, unreadable: [], unreadable_count: 0, duration_ms: 300, cancelled: false,
      };
    },

    async large_files(handler: EventHandler): Promise<LargeFilesReport> {
      await demoProgress('large_files', handler, 6);
      const files = largeFilesList();
      return {
        files, total_count: files.length, total_bytes: files.reduce((s, f) => s + f.bytes, 0),
        scanned_files: 184_000, duration_ms: 1250, cancelled: false,
      };
    },

    async duplicates(handler: EventHandler): Promise<DupesReport> {
      await demoProgress('duplicates', handler, 8);
      const groups = dupGroups();
      return {
        groups, group_count: groups.length, wasted_bytes: groups.reduce((s, g) => s + g.wasted, 0),
        scanned_files: 184_000, hashed_files: 48, duration_ms: 1500, cancelled: false,
      };
    },

    async trash_files(paths: string[]): Promise<TrashReport> {
      await wait(600 + 120 * paths.length);
      const sizes = new Map<string, number>();
      for (const f of largeFilesList()) sizes.set(f.path, f.bytes);
      for (const g of dupGroups()) for (const f of g.files) sizes.set(f.path, g.bytes);
      for (const [p, b] of lensSizes()) if (!sizes.has(p)) sizes.set(p, b);
      for (const [p, b] of folderSizes) if (!sizes.has(p)) sizes.set(p, b);
      let freed = 0;
      for (const p of paths) {
        freed += sizes.get(p) ?? 50 * MB;
        trashed.add(p);
      }
      return { removed: [...paths], failures: [], freed_bytes: freed };
    },

    // ---- tweaks and restore points ----
    async tweaks_status(): Promise<TweakStatus[]> {
      await wait(700);
      return tweakList();
    },

    async tweak_journal(): Promise<Journal> {
      return { version: 1, entries: journal.map((e) => ({ ...e })) };
    },

    async tweak_apply(ids: string[], restorePoint: boolean, handler: EventHandler): Promise<TweakReport> {
      const outcomes: TweakOutcome[] = [];
      let reboot: Reboot = 'none';
      ids.forEach((id, k) => {
        const t = demoTweaks.find((x) => x.id === id);
        handler({ event: 'progress', task: 'tweak-apply', done: k, total: ids.length, detail: t?.es ?? id });
      });
      await wait(1600);
      for (const id of ids) {
        const t = demoTweaks.find((x) => x.id === id);
        if (!t) outcomes.push({ id, status: 'unknown_tweak' });
        else if (t.misfit) outcomes.push({ id, status: 'not_applicable' });
        else if (t.needsAdmin) outcomes.push({ id, status: 'needs_admin' });
        else if (tweakState.get(id) === 'applied') outcomes.push({ id, status: 'already_applied' });
        else {
          tweakState.set(id, 'applied');
          journal = [...journal.filter((e) => e.tweak_id !== id), { tweak_id: id, applied_at: nowSecs(), changes: [] }];
          outcomes.push({ id, status: 'applied' });
          if (REBOOT_ORDER.indexOf(t.reboot) > REBOOT_ORDER.indexOf(reboot)) reboot = t.reboot;
        }
      }
      const report: TweakReport = { outcomes, reboot };
      if (restorePoint) report.restore_point = { kind: 'system_restore', status: 'needs_admin' };
      return report;
    },

    async tweak_undo(ids: string[], handler: EventHandler): Promise<TweakReport> {
      const targets = ids.length ? ids : [...journal].reverse().map((e) => e.tweak_id);
      targets.forEach((id, k) => handler({ event: 'progress', task: 'tweak-undo', done: k, total: targets.length, detail: id }));
      await wait(700);
      const outcomes: TweakOutcome[] = [];
      for (const id of targets) {
        if (!journal.some((e) => e.tweak_id === id)) {
          outcomes.push({ id, status: 'not_in_journal' });
          continue;
        }
        journal = journal.filter((e) => e.tweak_id !== id);
        if (id.startsWith('startup:')) {
          const entry = id.slice('startup:'.length);
          const saved = startupSaved.get(entry);
          if (saved !== undefined) startupEnabled.set(entry, saved);
          startupSaved.delete(entry);
        } else {
          tweakState.set(id, 'not_applied');
        }
        outcomes.push({ id, status: 'undone' });
      }
      return { outcomes, reboot: 'none' };
    },

    async restore_points(): Promise<RestorePointList> {
      return { kind: 'system_restore', supported: true, points: restorePointsList.map((p) => ({ ...p })) };
    },

    async restore_point_create(description: string): Promise<RestorePointReport> {
      await wait(1200);
      if (!restoreAllowed) return { kind: 'system_restore', status: 'disabled' };
      restorePointsList.push({ id: '43', description, created: new Date().toISOString() });
      restoreAllowed = false;
      return { kind: 'system_restore', status: 'created' };
    },

    async restore_point_enable(): Promise<RestorePointReport> {
      await wait(900);
      restoreAllowed = true;
      return { kind: 'system_restore', status: 'created' };
    },

    // ---- apps, preinstalled apps, startup ----
    async apps(handler: EventHandler): Promise<AppsReport> {
      await demoProgress('apps', handler, 5);
      const list = appList();
      return {
        apps: list, total_bytes: list.reduce((s, a) => s + a.bytes + a.leftovers_bytes, 0),
        duration_ms: 1300, cancelled: false,
      };
    },

    async uninstall_app(app: string, leftovers: string[]): Promise<UninstallReport> {
      const found = appList().find((a) => a.id === app);
      if (!found) return { status: 'refused', reason: 'not_found', failures: [], freed_bytes: 0 };
      await wait(found.source === 'registry' ? 1600 : 700);
      if (found.is_running) return { status: 'refused', reason: 'running', failures: [], freed_bytes: 0 };
      if (found.is_system || found.source === 'flatpak') {
        const command = found.source === 'flatpak'
          ? `flatpak uninstall ${found.bundle_id ?? found.name}`
          : `sudo apt remove ${found.bundle_id ?? found.name.toLowerCase()}`;
        return { status: 'use_package_manager', reason: null, command, failures: [], freed_bytes: 0 };
      }
      const chosen = found.leftovers.filter((l) => leftovers.includes(l.path));
      uninstalled.add(app);
      return {
        status: 'removed', reason: null, removed: [found.path, ...chosen.map((l) => l.path)], failures: [],
        freed_bytes: found.bytes + chosen.reduce((s, l) => s + l.bytes, 0),
      };
    },

    async close_app_by_id(id: string): Promise<number> {
      await wait(700);
      appsClosed.add(id);
      return appList().some((a) => a.id === id) ? 1 : 0;
    },

    async startup(): Promise<StartupItem[]> {
      await wait(200);
      return startupList();
    },

    async startup_remove(id: string): Promise<StartupRemoveReport> {
      await wait(500);
      const item = startupList().find((s) => s.id === id);
      if (!item) return { id, status: 'refused', reason: 'not_found', error: null };
      if (!item.removable) return { id, status: 'refused', reason: 'not_removable', error: null };
      startupRemoved.add(id);
      return { id, status: 'removed', reason: null, error: null };
    },

    async startup_toggle(id: string, enabled: boolean): Promise<TweakReport> {
      await wait(450);
      const tweakId = `startup:${id}`;
      const item = startupList().find((s) => s.id === id);
      if (!item) return { outcomes: [{ id: tweakId, status: 'unknown_tweak' }], reboot: 'none' };
      if (!item.toggleable) return { outcomes: [{ id: tweakId, status: 'not_applicable' }], reboot: 'none' };
      if (startupSaved.has(id)) {
        startupEnabled.set(id, startupSaved.get(id)!);
        startupSaved.delete(id);
        journal = journal.filter((e) => e.tweak_id !== tweakId);
        return { outcomes: [{ id: tweakId, status: 'undone' }], reboot: 'none' };
      }
      startupSaved.set(id, item.enabled ?? true);
      startupEnabled.set(id, enabled);
      journal = [...journal, { tweak_id: tweakId, applied_at: nowSecs(), changes: [] }];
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

    async preinstalled_remove(ids: string[]): Promise<DebloatReport> {
      await wait(500 + 250 * ids.length);
      return {
        outcomes: ids.map((id) => {
          if (!demoPreinstalled.some((a) => a.id === id) || storeRemoved.has(id)) return { id, status: 'not_found' as const };
          storeRemoved.add(id);
          return { id, status: 'removed' as const };
        }),
      };
    },

    async preinstalled_restore(ids: string[]): Promise<DebloatReport> {
      await wait(900);
      return {
        outcomes: ids.map((id) => {
          storeRemoved.delete(id);
          const app = demoPreinstalled.find((a) => a.id === id);
          return { id, status: app?.restorable ? ('restored' as const) : ('store_opened' as const) };
        }),
      };
    },

    // ---- games ----
    async games_report(): Promise<GamesPayload> {
      await wait(250);
      return {
        report: {
          running: [demoGame],
          libraries: [
            { path: 'C:\\Games\\Steam', launcher: 'steam' },
            { path: 'D:\\SteamLibrary', launcher: 'steam' },
            { path: 'C:\\Program Files\\Epic Games', launcher: 'epic' },
          ],
          network_priority: null,
          session: gameSession,
        },
        steps: gameSession ? gameSteps : [],
        ...gameOptions,
        laptop: false,
        network: networkRows.map((r) => ({ ...r })),
      };
    },

    async game_mode_start(pid: number, power: boolean, priority: boolean): Promise<GameModeReport> {
      await wait(900);
      if (pid !== demoGame.pid) return { session: null, steps: [] };
      gameSession = { game: demoGame, started_at: nowSecs(), previous_power: 'balanced', gamemode_registered: false };
      gameSteps = [
        { id: 'power', status: power ? 'done' : 'skipped' },
        { id: 'priority', status: priority ? 'done' : 'skipped' },
      ];
      return { session: gameSession, steps: gameSteps };
    },

    async game_mode_stop(): Promise<GameModeReport> {
      await wait(700);
      if (gameSession) {
        const now = nowSecs();
        pushHistory({
          date: now, freed_bytes: 0, removed: 0, ids: ['game_mode'], title: gameSession.game.name,
          duration_secs: Math.max(0, now - gameSession.started_at),
        });
      }
      gameSession = null;
      gameSteps = [];
      return { session: null, steps: [{ id: 'power', status: 'done' }] };
    },

    async game_mode_settings(auto: boolean, power: boolean, priority: boolean): Promise<void> {
      gameOptions = { auto, power, priority };
    },

    async game_network(process: string, _name: string, on: boolean): Promise<TweakReport> {
      await wait(600);
      const row = networkRows.find((r) => r.process?.toLowerCase() === process.toLowerCase());
      if (row) row.on = on;
      return {
        outcomes: [{ id: `qos:${process.toLowerCase()}`, status: on ? 'applied' : 'undone' }],
        reboot: on ? 'restart' : 'none',
      };
    },

    // ---- maintenance, protection, cloud ----
    async maintenance_probe(): Promise<MaintenanceTask[]> {
      await wait(300);
      return (linux ? demoLinuxTasks : demoTasks).map((t) => ({ ...t }));
    },

    async maintenance_run(ids: string[]): Promise<string[]> {
      await wait(1400);
      return ids.filter((id) => id !== 'icons');
    },

    async protection_check(): Promise<ProtectionReport> {
      await wait(1600);
      const startupAll = linux ? demoLinuxStartup(home) : demoStartup(home);
      const live = startupList();
      const byId = (id: string) => live.find((s) => s.id === id);
      if (linux) {
        const risky = live.find((s) => s.name === 'Updater helper');
        return {
          security: [
            { id: 'firewall', title: 'Cortafuegos', detail: 'No hay ningún cortafuegos activo.', state: 'warning', settings_url: null },
            { id: 'encryption', title: 'Cifrado del disco', detail: 'El disco del sistema está cifrado.', state: 'ok', settings_url: null },
            { id: 'updates', title: 'Actualizaciones', detail: 'El sistema está al día.', state: 'ok', settings_url: null },
          ],
          risky: risky ? [{ item: risky, risks: ['hidden_location'] }] : [],
          startup_checked: startupAll.length,
          permissions: null,
        };
      }
      const risky = [] as ProtectionReport['risky'];
      const temp = byId('run:HKCU:SyncHelper');
      if (temp) risky.push({ item: temp, risks: ['hidden_location', 'unsigned'] });
      const missing = byId('run:HKCU:OldUpdater');
      if (missing) risky.push({ item: missing, risks: ['missing_program'] });
      return {
        security: [
          { id: 'defender', title: 'Protección en tiempo real', detail: 'Microsoft Defender vigila tu equipo.', state: 'ok', settings_url: 'windowsdefender://threat' },
          { id: 'firewall', title: 'Cortafuegos', detail: 'Apagado en: redes públicas.', state: 'warning', settings_url: 'windowsdefender://network' },
          { id: 'bitlocker', title: 'Cifrado del disco', detail: 'BitLocker protege la unidad C:.', state: 'ok', settings_url: 'ms-settings:deviceencryption' },
          { id: 'uac', title: 'Control de cuentas de usuario', detail: 'Te avisa antes de los cambios importantes.', state: 'ok', settings_url: null },
          { id: 'updates', title: 'Actualizaciones', detail: 'Windows Update está activo.', state: 'ok', settings_url: 'ms-settings:windowsupdate' },
          { id: 'smartscreen', title: 'SmartScreen', detail: 'Revisa las apps y archivos descargados.', state: 'ok', settings_url: 'windowsdefender://appbrowser' },
        ],
        risky,
        startup_checked: startupAll.length,
        permissions: [
          { service: 'webcam', title: 'Cámara', apps: ['Microsoft Teams', 'Zoom'], settings_url: 'ms-settings:privacy-webcam' },
          { service: 'microphone', title: 'Micrófono', apps: ['Discord', 'Microsoft Teams', 'Zoom'], settings_url: 'ms-settings:privacy-microphone' },
          { service: 'location', title: 'Ubicación', apps: ['Mapas', 'Tiempo'], settings_url: 'ms-settings:privacy-location' },
        ],
      };
    },

    async cloud_scan(handler: EventHandler): Promise<CloudReport> {
      return cloudReport(handler);
    },

    async cloud_free(paths: string[]): Promise<CloudFreeResult> {
      await wait(900);
      const fresh = await cloudReport(() => {});
      const listed = new Map(fresh.files.map((f) => [f.path, f.bytes]));
      const freed = paths.filter((p) => listed.has(p));
      for (const p of freed) cloudFreed.add(p);
      return { freed_bytes: freed.reduce((s, p) => s + (listed.get(p) ?? 0), 0), freed, failures: [] };
    },

    // ---- services ----
    async notificationPermission(): Promise<'granted' | 'default'> {
      return notification;
    },
    async requestNotificationPermission(): Promise<'granted'> {
      notification = 'granted';
      return 'granted';
    },
    async autostartEnabled(): Promise<boolean> {
      return autostart;
    },
    async setAutostart(on: boolean): Promise<boolean> {
      autostart = on;
      return autostart;
    },
  };
}

export type Preview = ReturnType<typeof createPreview>;

export const preview: Preview = createPreview();

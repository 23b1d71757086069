// The command client as the window and cleanup-flow store tests see it: every call is recorded,
// scans and cleans wait in queues until the test settles them, and each wrapper is a spy the test
// can make fail once.
import { vi } from 'vitest';
import type { CleanReport, EventHandler, RuleReport, ScanReport } from '../../src/lib/types';

export const calls: { name: string; args: unknown[] }[] = [];
export const scanQueue: { handler: EventHandler; resolve: (r: ScanReport) => void; reject: (e: unknown) => void }[] = [];
export const cleanQueue: {
  handler: EventHandler;
  resolve: (r: CleanReport) => void;
  reject: (e: unknown) => void;
  args: unknown[];
}[] = [];

/** The module that stands in for `src/lib/commands`. */
export function commandsModule() {
  return {
    platform_info: vi.fn(async () => ({ os: 'windows', elevated: false, can_elevate: true })),
    get_settings: vi.fn(async () => ({ onboarding_done: false, tray: true })),
    set_settings: vi.fn(async (s: unknown) => {
      calls.push({ name: 'set_settings', args: [s] });
      return s;
    }),
    list_rules: vi.fn(async () => [{ id: 'a', title: { es: 'Regla A', en: 'A' } }]),
    system_info: vi.fn(async (j: unknown) => {
      calls.push({ name: 'system_info', args: [j] });
      return { system: { host_name: 'x', disk_total: 10, disk_available: 5 }, health: { status: 'good', score: 80, reasons: [] } };
    }),
    scan: vi.fn((handler: EventHandler) => new Promise((resolve, reject) => scanQueue.push({ handler, resolve, reject }))),
    clean: vi.fn((...args: unknown[]) =>
      new Promise((resolve, reject) => cleanQueue.push({ handler: args[3] as EventHandler, resolve, reject, args }))),
    cancel: vi.fn(async (task?: string) => {
      calls.push({ name: 'cancel', args: task === undefined ? [] : [task] });
    }),
    close_app: vi.fn(async (name: string) => {
      calls.push({ name: 'close_app', args: [name] });
      return 1;
    }),
    history_record: vi.fn(async (...args: unknown[]) => {
      calls.push({ name: 'history_record', args });
      return [];
    }),
    history_list: vi.fn(async () => []),
  };
}

/** Forgets the recorded calls and the waiting scans and cleans. */
export function resetCommands(): void {
  calls.length = 0;
  scanQueue.length = 0;
  cleanQueue.length = 0;
}

export function rule(id: string, p: Partial<RuleReport> = {}): RuleReport {
  const items = p.items ?? [
    { path: `C:\\${id}\\one`, name: 'one', bytes: 100, files: 1, is_dir: false, modified: null },
    { path: `C:\\${id}\\two`, name: 'two', bytes: 50, files: 1, is_dir: false, modified: null },
  ];
  return {
    rule_id: id, category: 'system_junk', title: { es: `Regla ${id}`, en: id }, description: { es: '', en: '' },
    safety: 'safe', default_selected: true, disposal: 'delete', bytes: items.reduce((s, i) => s + i.bytes, 0) + 25,
    files: 3, item_count: items.length + 1, items, items_truncated: true, running_apps: [], blocked: null, ...p,
  };
}

export function report(rules: RuleReport[]): ScanReport {
  return {
    platform: 'windows', total_bytes: rules.reduce((s, r) => s + r.bytes, 0), selected_bytes: 0, duration_ms: 1,
    started: 1_700_000_000_000, rules, cancelled: false,
  };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));

/** Runs a scan of the cleanup flow that replies with these rules. */
export async function scanWith(rules: RuleReport[], focus: string | null = null): Promise<void> {
  // Imported here, after the test has put this file's module in place of the command client.
  const { cleanupStore } = await import('../../src/stores/cleanup.svelte');
  const run = cleanupStore.startScan(focus);
  const job = scanQueue.shift()!;
  job.resolve(report(rules));
  await run;
}

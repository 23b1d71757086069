// The cleanup flow's fixtures for the window and cleanup-flow store tests, over the one command
// fake: the replies those tests start from, scans and cleans that wait in queues until the test
// settles them, and the rules and reports they answer with.
import type { Fake } from './fake-commands';
import type { CleanReport, EventHandler, RuleReport, ScanReport } from '../../src/lib/types';

export const scanQueue: { handler: EventHandler; resolve: (r: ScanReport) => void; reject: (e: unknown) => void }[] = [];
export const cleanQueue: {
  handler: EventHandler;
  resolve: (r: CleanReport) => void;
  reject: (e: unknown) => void;
  args: unknown[];
}[] = [];

/** Gives the fake the replies of a Windows machine at its first run, with one rule. */
function answer(fake: Fake): void {
  fake.reply('platform_info', { os: 'windows', elevated: false, can_elevate: true });
  fake.reply('get_settings', { onboarding_done: false, tray: true });
  fake.reply('set_settings', (s: unknown) => s);
  fake.reply('list_rules', [{ id: 'a', title: { es: 'Regla A', en: 'A' } }]);
  fake.reply('system_info', {
    system: { host_name: 'x', disk_total: 10, disk_available: 5 }, health: { status: 'good', score: 80, reasons: [] },
  });
  fake.reply('scan', (handler: EventHandler) => new Promise((resolve, reject) => scanQueue.push({ handler, resolve, reject })));
  fake.reply('clean', (...args: unknown[]) =>
    new Promise((resolve, reject) => cleanQueue.push({ handler: args[3] as EventHandler, resolve, reject, args })));
  fake.reply('cancel', undefined);
  fake.reply('close_app', 1);
  fake.reply('history_record', []);
  fake.reply('history_list', []);
}

/** Forgets the recorded calls and the waiting scans and cleans, and gives the fake its replies again. */
export function resetCommands(fake: Fake): void {
  fake.reset();
  scanQueue.length = 0;
  cleanQueue.length = 0;
  answer(fake);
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
  // Imported here, after the test has put the fake in place of the command client.
  const { cleanupStore } = await import('../../src/stores/cleanup.svelte');
  const run = cleanupStore.startScan(focus);
  const job = scanQueue.shift()!;
  job.resolve(report(rules));
  await run;
}

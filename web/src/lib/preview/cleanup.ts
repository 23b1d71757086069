// The browser preview's cleanup: the demo rules' scan and clean on a Windows machine.
import type {
  Blocked, CleanReport, ConfirmedAnalysis, EventHandler, Failure, Item, Rule, RuleOutcome, RuleReport, ScanReport,
} from '../types';
import { demoRules, demoRuleRecord, LOCKED_ERROR, LOCKED_ITEM } from './cleanup-demo';
import { pushHistory } from './shell';
import { DAY, nowSecs, wait, type PreviewWorld } from './world';

export function cleanupPreview(w: PreviewWorld) {
  const { loadedAt } = w;
  const closedPrograms = new Set<string>();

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

  return {
    async list_rules(): Promise<Rule[]> {
      return demoRules.map(demoRuleRecord);
    },

    async scan(_args: { ruleIds: string[] | null }, handler: EventHandler): Promise<ScanReport> {
      const started = performance.now();
      const startedAt = Date.now();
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
      w.junkBytes = selected_bytes;
      return {
        platform: 'windows', total_bytes, selected_bytes,
        duration_ms: Math.round(performance.now() - started), started: startedAt, rules, cancelled: false,
      };
    },

    async clean(
      { ruleIds, exclude, analysis }: { ruleIds: string[]; exclude: string[]; analysis: ConfirmedAnalysis },
      handler: EventHandler,
    ): Promise<CleanReport> {
      const started = performance.now();
      const excluded = new Set(exclude);
      // As the engine: only what the confirmed analysis showed goes (or what it counted beyond a cut list).
      const listed = new Set(analysis.items.map((i) => i.path));
      const cut = new Set(analysis.cut);
      const chosen = new Set(ruleIds);
      const outcomes: RuleOutcome[] = [];
      const failures: Failure[] = [];
      for (const r of demoRules) {
        if (!chosen.has(r.id)) continue;
        const running = runningOf(r);
        if (running.length) {
          outcomes.push({ rule_id: r.id, freed_bytes: 0, moved_bytes: 0, removed: 0, skipped: `app_running:${running.join(',')}` });
          continue;
        }
        let freed = 0;
        let moved = 0;
        let removed = 0;
        for (const item of r.denied ? [] : ruleItems(r)) {
          if (excluded.has(item.path)) continue;
          if (!listed.has(item.path) && !cut.has(r.id)) continue;
          await wait(70);
          if (item.name === LOCKED_ITEM) {
            handler({ event: 'item_failed', rule_id: r.id, path: item.path, error: LOCKED_ERROR });
            failures.push({ path: item.path, error: LOCKED_ERROR });
            continue;
          }
          handler({ event: 'item_removed', rule_id: r.id, path: item.path, bytes: item.bytes });
          // What goes to the Trash is still on the disk: moved, not freed.
          if (r.trash) moved += item.bytes;
          else freed += item.bytes;
          removed += 1;
        }
        outcomes.push({ rule_id: r.id, freed_bytes: freed, moved_bytes: moved, removed, skipped: null });
      }
      const freed_bytes = outcomes.reduce((s, o) => s + o.freed_bytes, 0);
      const moved_bytes = outcomes.reduce((s, o) => s + (o.moved_bytes ?? 0), 0);
      const removed = outcomes.reduce((s, o) => s + o.removed, 0);
      w.freedBytes += freed_bytes;
      w.junkBytes = 0;
      // As the shell does, the clean records itself.
      if (freed_bytes > 0 || moved_bytes > 0 || removed > 0) {
        pushHistory(w, {
          date: nowSecs(), freed_bytes, ...(moved_bytes > 0 ? { moved_bytes } : {}), removed, ids: [...ruleIds],
        });
      }
      return {
        dry_run: false, freed_bytes, moved_bytes, removed, rules: outcomes, failures,
        duration_ms: Math.round(performance.now() - started), cancelled: false,
      };
    },

    async cancel(_args: { task?: string }): Promise<void> {
      // Demo runs cannot be stopped; the stores drop their late answers themselves.
    },

    async close_app({ name }: { name: string }): Promise<number> {
      await wait(700);
      closedPrograms.add(name.replace(/\.exe$/i, '').toLowerCase());
      return 1;
    },
  };
}

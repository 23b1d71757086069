// The browser preview's tweaks: their states, the journal and the restore points.
import type {
  EventHandler, Journal, Reboot, RestorePoint, RestorePointList, RestorePointReport, TweakOutcome,
  TweakReport, TweakStatus,
} from '../types';
import { demoTweaks } from './tweaks-demo';
import { DAY, nowSecs, wait, type PreviewWorld } from './world';

const REBOOT_ORDER: Reboot[] = ['none', 'relaunch', 'logoff', 'restart'];

export function tweaksPreview(w: PreviewWorld) {
  const { loadedAt } = w;
  const tweakState = new Map<string, 'applied' | 'not_applied'>(
    demoTweaks.map((t) => [t.id, t.applied ? 'applied' : 'not_applied']),
  );
  const restorePointsList: RestorePoint[] = [
    { id: '41', description: 'Windows Update', created: new Date((loadedAt - 12 * DAY) * 1000).toISOString() },
    { id: '42', description: 'Norvel', created: new Date((loadedAt - 2 * DAY) * 1000).toISOString() },
  ];
  let restoreAllowed = true;

  function tweakList(): TweakStatus[] {
    const journaled = new Set(w.journal.map((e) => e.tweak_id));
    return demoTweaks.map((t) => ({
      id: t.id, platform: 'windows', category: t.category,
      title: { es: t.es, en: t.en }, description: { es: t.descEs, en: t.descEn },
      impact: t.impact, reboot: t.reboot, recommended: t.recommended, relaunch: [],
      requires: {}, actions: [],
      state: tweakState.get(t.id) ?? 'not_applied',
      undoable: journaled.has(t.id), needs_admin: !!t.needsAdmin,
      ...(t.misfit ? { misfit: t.misfit } : {}),
    }));
  }

  return {
    async tweaks_status(): Promise<TweakStatus[]> {
      await wait(700);
      return tweakList();
    },

    async tweak_journal(): Promise<Journal> {
      return { version: 1, entries: w.journal.map((e) => ({ ...e })) };
    },

    async tweak_apply({ ids, restorePoint }: { ids: string[]; restorePoint: boolean }, handler: EventHandler): Promise<TweakReport> {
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
          w.journal = [...w.journal.filter((e) => e.tweak_id !== id), { tweak_id: id, applied_at: nowSecs(), changes: [] }];
          outcomes.push({ id, status: 'applied' });
          if (REBOOT_ORDER.indexOf(t.reboot) > REBOOT_ORDER.indexOf(reboot)) reboot = t.reboot;
        }
      }
      const report: TweakReport = { outcomes, reboot };
      if (restorePoint) report.restore_point = { kind: 'system_restore', status: 'needs_admin' };
      return report;
    },

    async tweak_undo({ ids }: { ids: string[] }, handler: EventHandler): Promise<TweakReport> {
      const targets = ids.length ? ids : [...w.journal].reverse().map((e) => e.tweak_id);
      targets.forEach((id, k) => handler({ event: 'progress', task: 'tweak-undo', done: k, total: targets.length, detail: id }));
      await wait(700);
      const outcomes: TweakOutcome[] = [];
      for (const id of targets) {
        if (!w.journal.some((e) => e.tweak_id === id)) {
          outcomes.push({ id, status: 'not_in_journal' });
          continue;
        }
        w.journal = w.journal.filter((e) => e.tweak_id !== id);
        if (id.startsWith('startup:')) {
          const entry = id.slice('startup:'.length);
          const saved = w.startupSaved.get(entry);
          if (saved !== undefined) w.startupEnabled.set(entry, saved);
          w.startupSaved.delete(entry);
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

    async restore_point_create({ description }: { description: string }): Promise<RestorePointReport> {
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
  };
}

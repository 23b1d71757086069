// The Activity dashboard's arithmetic: the eight weekly buckets and the text of a history record.
import type { HistoryRecord } from './types';
import { formatBytes, formatCount } from './format';

export const WEEK = 604_800;

/** Monday 00:00 local time of the week that holds `now` (Unix seconds). */
export function weekStart(now: number): Date {
  const d = new Date(now * 1000);
  const monday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
  return monday;
}

export interface WeekBucket {
  start: number;
  value: number;
}

/** Eight buckets of freed bytes, oldest first; the last is the current week. Moves to the Trash
 * are not in them: those bytes count once, when the Trash is emptied. */
export function weekBuckets(records: HistoryRecord[], now: number): WeekBucket[] {
  const monday = weekStart(now);
  const buckets: WeekBucket[] = [];
  for (let r = 0; r < 8; r++) {
    const day = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() - (7 - r) * 7);
    const start = Math.floor(day.getTime() / 1000);
    const value = records
      .filter((rec) => rec.date >= start && rec.date < start + WEEK)
      .reduce((s, rec) => s + (rec.freed_bytes || 0), 0);
    buckets.push({ start, value });
  }
  return buckets;
}

/** The chart's top in whole gigabytes (at least 1). */
export function chartTopGb(buckets: WeekBucket[]): number {
  const top = Math.max(1e9, ...buckets.map((b) => b.value));
  return Math.ceil(top / 1e9);
}

/** The second line of a record row. */
export function recordLine(rec: HistoryRecord): string {
  if (rec.ids.includes('game_mode')) return `Modo juego · ${rec.title || 'un juego'}`;
  if (rec.ids.includes('aligerar')) {
    return `Aligerar · ${rec.removed === 1 ? '1 app quitada' : `${formatCount(rec.removed)} apps quitadas`}`;
  }
  const noun = rec.ids.includes('automation')
    ? rec.removed === 1 ? 'ajuste aplicado' : 'ajustes aplicados'
    : rec.removed === 1 ? 'elemento' : 'elementos';
  const line = `${formatCount(rec.removed)} ${noun}`;
  // A run that freed bytes and moved others says both; the value column holds the freed ones.
  const moved = rec.moved_bytes || 0;
  return moved > 0 && (rec.freed_bytes || 0) > 0 ? `${line} · ${formatBytes(moved)} a la papelera` : line;
}

/** The right-hand value of a record row. */
export function recordValue(rec: HistoryRecord): string {
  if (rec.ids.includes('game_mode')) return sessionLength(rec.duration_secs);
  const freed = rec.freed_bytes || 0;
  const moved = rec.moved_bytes || 0;
  if ((rec.ids.includes('automation') || rec.ids.includes('aligerar')) && freed === 0 && moved === 0) {
    return 'Automatización';
  }
  if (freed === 0 && moved > 0) return `A la papelera: ${formatBytes(moved)}`;
  return formatBytes(freed);
}

/** "12 min", "1 h 1 min": the length of a game-mode session. */
export function sessionLength(seconds: number | null | undefined): string {
  const m = Math.max(1, Math.round((seconds ?? 0) / 60));
  return m < 60 ? `${m} min` : `${Math.floor(m / 60)} h ${m % 60} min`;
}

// Text formatting shared by every view: sizes, counts, long paths and relative times, all in the
// Spanish of Spain (decimal comma; a thousands dot only from five integer digits up).

export interface SplitBytes {
  value: string;
  unit: string;
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** Splits a byte count into a decimal (1000-step) figure and its unit; negative counts read 0 B. */
export function splitBytes(bytes: number): SplitBytes {
  let t = Math.max(0, Number.isFinite(bytes) ? bytes : 0);
  let n = 0;
  while (t >= 1000 && n < 4) {
    t /= 1000;
    n += 1;
  }
  const digits = n === 0 || t >= 100 ? 0 : 1;
  const value = t.toLocaleString('es-ES', {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  });
  return { value, unit: BYTE_UNITS[n] };
}

/** "1,5 MB": the figure, one ordinary space, the unit. */
export function formatBytes(bytes: number): string {
  const { value, unit } = splitBytes(bytes);
  return `${value} ${unit}`;
}

const countFormat = new Intl.NumberFormat('es-ES');

/** A count in es-ES with the default number rules (at most three decimals). */
export function formatCount(n: number): string {
  return countFormat.format(n);
}

/** "1 elemento", "12.040 elementos": a count (`formatCount`) and the noun that agrees with it. */
export function countOf(n: number, one: string, many: string): string {
  return `${formatCount(n)} ${n === 1 ? one : many}`;
}

/** The large-file list's line for a file last used at `t` (Unix seconds): "Sin abrir desde hace 3
 * meses"; a file used under a minute ago (or, by a skewed clock, later than now) was just used. */
export function unusedSince(t: number, now: number = Math.floor(Date.now() / 1000)): string {
  if (now - t < 60) return 'Usado hace un momento';
  return `Sin abrir desde ${relativeTime(t, now)}`;
}

/** Cuts a long text in the middle with "…" so that it has exactly `limit` UTF-16 units. */
export function shortenMiddle(text: string, limit = 72): string {
  if (text.length <= limit) return text;
  const n = limit - 1;
  const head = Math.ceil(n * 0.45);
  const tail = n - head;
  return text.slice(0, head) + '…' + (tail > 0 ? text.slice(text.length - tail) : '');
}

const RELATIVE_UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ['year', 31_536_000],
  ['month', 2_592_000],
  ['week', 604_800],
  ['day', 86_400],
  ['hour', 3_600],
  ['minute', 60],
];

const relativeFormat = new Intl.RelativeTimeFormat('es-ES', { numeric: 'auto' });

/** "hace 2 minutos", "ayer", "ahora mismo": the distance from `now` to `t` (both Unix seconds). */
export function relativeTime(t: number, now: number = Math.floor(Date.now() / 1000)): string {
  const r = t - now;
  const i = Math.abs(r);
  for (const [unit, length] of RELATIVE_UNITS) {
    if (length <= i) {
      // Math.round rounds halves upward (-1.5 → -1), as the display wants.
      const amount = Math.round(r / length);
      return relativeFormat.format(amount === 0 ? 0 : amount, unit);
    }
  }
  return 'ahora mismo';
}

/** The text with its first character in upper case. */
export function capitalize(text: string): string {
  if (!text) return text;
  const first = String.fromCodePoint(text.codePointAt(0)!);
  return first.toUpperCase() + text.slice(first.length);
}

export type HealthStatus = 'excellent' | 'good' | 'fair' | 'attention' | 'critical';

export const healthLabels: Record<HealthStatus, string> = {
  excellent: 'Excelente',
  good: 'Buena',
  fair: 'Aceptable',
  attention: 'Requiere atención',
  critical: 'Crítica',
};

/** The colour token of a health status, or the tertiary ink when there is none. */
export function healthColor(status: string | null | undefined): string {
  return status && status in healthLabels ? `var(--health-${status})` : 'var(--ink-text-tertiary)';
}

/** "3 de marzo de 2025" for a Unix time, in local time. */
export function longDate(t: number): string {
  return new Date(t * 1000).toLocaleDateString('es-ES', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
}

/** "3 mar" for a Unix time, in local time. */
export function shortDate(t: number): string {
  return new Date(t * 1000).toLocaleDateString('es-ES', { day: 'numeric', month: 'short' });
}

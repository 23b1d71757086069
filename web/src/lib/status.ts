// The status panel's arithmetic: sparkline paths and the advice line.
import type { LiveSample } from './types';

export function percent(a: number, b: number): number {
  return b > 0 ? Math.round((a / b) * 100) : 0;
}

/** An SVG path over a 100 × 24 area for up to 30 values; empty with fewer than two. */
export function sparkPath(values: number[], ceiling?: number): string {
  if (values.length < 2) return '';
  const peak = Math.max(ceiling ?? 0, ...values, 1);
  return values
    .map((v, k) => `${k === 0 ? 'M' : 'L'}${((k / 29) * 100).toFixed(1)},${(22 - (v / peak) * 20).toFixed(1)}`)
    .join(' ');
}

export function statusAdvice(sample: LiveSample | null): string {
  if (sample) {
    const reasons = sample.health.reasons ?? [];
    if (reasons.includes('very_low_disk')) return 'Casi no queda espacio: haz una puesta a punto ahora.';
    if (reasons.includes('low_disk')) return 'Queda poco espacio en el disco: una puesta a punto puede ayudar.';
    if (percent(sample.memory_used, sample.memory_total) >= 90) return 'La memoria está casi llena: cierra las apps que no uses.';
    if (sample.cpu_percent >= 85) return 'El procesador va al límite: mira qué app lo usa.';
  }
  return 'Todo en orden. Norvel te avisará si algo cambia.';
}

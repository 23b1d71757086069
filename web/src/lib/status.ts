// The status panel's arithmetic (sparkline paths, the advice line) and its meters' fills.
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
    // From the verdict's own reasons, so that the line never contradicts the verdict above it.
    if (reasons.includes('high_memory')) return 'La memoria está casi llena: cierra las apps que no uses.';
    if (reasons.includes('high_cpu')) return 'El procesador va al límite: mira qué app lo usa.';
  }
  return 'Todo en orden. Norvel te avisará si algo cambia.';
}

/**
 * A move of a meter's fill by less than this many points of its track (a few pixels) is drawn at
 * once: each 2 s poll nudges the memory figure by a point or so, and a glide over so little is no
 * visible motion but costs some forty repainted frames.
 */
export const GLIDE_POINTS = 3;

/** A fill as points of its track, 0 to 100 (anything out of range clamped; not a number: 0). */
export function fillPoints(value: number): number {
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

/** Whether a fill that moves from `from` to `to` points glides (0.6 s, ease-out) or is set at once. */
export function glides(from: number, to: number): boolean {
  return Math.abs(fillPoints(to) - fillPoints(from)) >= GLIDE_POINTS;
}

/**
 * A meter's fill (`use:meterFill={points}`), drawn by `transform: scaleX` from its left edge, so a
 * change moves one small layer instead of laying out and repainting the tile around it. Set at once
 * when mounted; then every new value glides when `glides` says so (the element carries `data-glide`,
 * which its style turns into the transition) and is set at once otherwise.
 */
export function meterFill(node: HTMLElement, value: number) {
  let shown = fillPoints(value);
  const draw = (points: number) => {
    node.style.transform = `scaleX(${points / 100})`;
  };
  draw(shown);
  return {
    update(next: number) {
      const points = fillPoints(next);
      if (points === shown) return;
      if (glides(shown, points)) node.dataset.glide = '';
      else delete node.dataset.glide;
      shown = points;
      draw(points);
    },
  };
}

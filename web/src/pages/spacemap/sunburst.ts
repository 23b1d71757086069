// The two-ring sunburst of the space map: which slices a node's children and grandchildren get,
// and the path of one slice at a given sweep factor, on a 420 × 420 drawing centred at (210, 210).
import type { LensNode } from '../../lib/types';
import { isOther } from '../../stores/spacemap.svelte';

export const PALETTE = [
  'var(--world-spacemap-from)', 'var(--world-tuneup-from)', 'var(--world-apps-from)',
  'var(--world-spacemap-glow)', 'var(--world-tuneup-glow)', 'var(--world-apps-glow)',
  'var(--world-cleanup-from)', 'var(--world-spacemap-to)', 'var(--world-cleanup-glow)',
];
export const OTHER_COLOR = 'rgba(255, 255, 255, 0.18)';
export const OTHER_ROW_COLOR = 'rgba(255, 255, 255, 0.3)';

export const CENTER = 210;
export const CORE_RADIUS = 84;
export const RING1 = { inner: 88, outer: 151.2 } as const;
export const RING2 = { inner: 154.2, outer: 205.8 } as const;
/** Slices whose span is this many radians or less are not drawn. */
export const MIN_SPAN = 0.004;

export interface Slice {
  key: string;
  node: LensNode;
  /** For a ring-2 slice, the child of the shown node it lies in. */
  parent?: LensNode;
  ring: 1 | 2;
  start: number;
  end: number;
  color: string;
  opacity: number;
}

const TAU = Math.PI * 2;

/** The slices of node C: its children on ring 1, their children inside each span on ring 2. */
export function slicesOf(c: LensNode): Slice[] {
  const t = Math.max(c.bytes, 1);
  const slices: Slice[] = [];
  let at = 0;
  (c.children ?? []).forEach((child, k) => {
    const span = (child.bytes / t) * TAU;
    const start = at;
    at += span;
    const other = isOther(child);
    const color = other ? OTHER_COLOR : PALETTE[k % PALETTE.length];
    if (span > MIN_SPAN) slices.push({ key: `1:${k}`, node: child, ring: 1, start, end: start + span, color, opacity: 0.9 });
    let inner = start;
    (child.children ?? []).forEach((g, j) => {
      const gspan = (g.bytes / Math.max(child.bytes, 1)) * span;
      const gstart = inner;
      inner += gspan;
      if (gspan <= MIN_SPAN) return;
      const gOther = isOther(g);
      slices.push({
        key: `2:${k}:${j}`, node: g, parent: child, ring: 2, start: gstart, end: gstart + gspan,
        color: gOther ? OTHER_COLOR : color, opacity: gOther ? 0.7 : 0.6,
      });
    });
  });
  return slices;
}

const point = (r: number, a: number) => `${(CENTER + r * Math.cos(a)).toFixed(2)} ${(CENTER + r * Math.sin(a)).toFixed(2)}`;

/** The outline of a slice from angle a to b at sweep factor k (1 when still), clockwise from the top. */
export function slicePath(a: number, b: number, ring: 1 | 2, k = 1): string {
  const { inner, outer } = ring === 1 ? RING1 : RING2;
  const s = a * k - Math.PI / 2;
  const e = Math.max(s + 0.0001, b * k - Math.PI / 2 - 0.0001);
  const large = e - s > Math.PI ? 1 : 0;
  return (
    `M ${point(outer, s)} A ${outer} ${outer} 0 ${large} 1 ${point(outer, e)} ` +
    `L ${point(inner, e)} A ${inner} ${inner} 0 ${large} 0 ${point(inner, s)} Z`
  );
}

/** The sweep factor after a fraction t of the 900 ms unfolding. */
export function sweep(t: number): number {
  const x = Math.min(1, Math.max(0, t));
  return 1 - (1 - x) ** 3;
}

export function rowColor(node: LensNode, index: number): string {
  return isOther(node) ? OTHER_ROW_COLOR : PALETTE[index % PALETTE.length];
}

/** Width in per cent of a list row's bar. */
export function barWidth(node: LensNode, parent: LensNode): number {
  return Math.max(1, (node.bytes / Math.max(parent.bytes, 1)) * 100);
}

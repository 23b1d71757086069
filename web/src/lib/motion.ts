// The page's named motions. Each drops to no time at all when the system asks for reduced motion.
import { cubicOut } from 'svelte/easing';
import { prefersReducedMotion } from 'svelte/motion';
import type { TransitionConfig } from 'svelte/transition';

export function reduced(): boolean {
  return prefersReducedMotion.current;
}

/** Entrance of blocks and list rows: rises `y` px and fades in, staggered by `i`. Only opacity and
 * transform move: a filter animated on every entering row is repainted in full each frame. */
export function flyIn(_node: Element, { i = 0, y = 14 }: { i?: number; y?: number } = {}): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return {
    delay: 60 * i,
    duration: 550,
    easing: cubicOut,
    css: (t, u) => `opacity:${t};transform:translateY(${u * y}px)`,
  };
}

/** Entrance of detail panels: from 12 px to the right. */
export function slideIn(_node: Element): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return {
    duration: 380,
    easing: cubicOut,
    css: (t, u) => `opacity:${t};transform:translateX(${u * 12}px)`,
  };
}

/** Entrance of the onboarding card: a small springy pop. */
export function popIn(_node: Element): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return {
    duration: 520,
    easing: (t) => 1 - (1 - t) ** 3 * Math.cos((t * Math.PI) / 2),
    css: (t) => `opacity:${Math.min(1, 1.6 * t)};transform:scale(${0.92 + 0.08 * t})`,
  };
}

/** Plain fade for the Stage's page change and backdrops. */
export function fadeIn(_node: Element, { duration = 320 }: { duration?: number } = {}): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return { duration, css: (t) => `opacity:${t}` };
}

/** The status panel's view change: from 40 px to one side, 260 ms. */
export function sideIn(_node: Element, { from = -40 }: { from?: number } = {}): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return {
    duration: 260,
    easing: cubicOut,
    css: (t, u) => `opacity:${t};transform:translateX(${u * from}px)`,
  };
}

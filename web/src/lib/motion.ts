// The page's named motions. Each drops to no time at all when the system asks for reduced motion.
//
// The entrances are actions (`use:flyIn={{ i: 2 }}`) that start one of the stylesheet's CSS
// animations on the element (`data-entrance` in theme.css), not Svelte transitions: those run
// through `element.animate()`, and WebKitGTK keeps every element that such a script animation ever
// moved, with everything below it, after the page has dropped it. The Stage's fade alone kept each
// visited page alive, about 1.5 MB a visit. A CSS animation belongs to the element's style and
// goes with it.
import { prefersReducedMotion } from 'svelte/motion';
import type { TransitionConfig } from 'svelte/transition';

export function reduced(): boolean {
  return prefersReducedMotion.current;
}

/** The entrances the stylesheet draws, by their `data-entrance` value. */
type Entrance = 'fly' | 'side' | 'pop' | 'fade' | 'page';

interface Timing {
  duration: number;
  delay?: number;
  /** Where a fly or side entrance starts from, in px. */
  x?: number;
  y?: number;
}

/** Starts `name` on `node`. Every custom property the animation reads is set on the element
 * itself, since they inherit: a row entering inside an entering page must not take the page's
 * timing. The attribute and the properties are taken off again when the animation ends, so
 * showing the element again later (a `display` change) does not replay it. Nothing at all
 * happens under reduced motion. */
function enter(node: HTMLElement, name: Entrance, { duration, delay = 0, x = 0, y = 0 }: Timing): void {
  if (reduced()) return;
  const properties: Record<string, string> = {
    '--entrance-duration': `${duration}ms`,
    '--entrance-delay': `${delay}ms`,
    '--entrance-x': `${x}px`,
    '--entrance-y': `${y}px`,
  };
  for (const [property, value] of Object.entries(properties)) node.style.setProperty(property, value);
  node.dataset.entrance = name;
  const done = (event: AnimationEvent) => {
    if (event.target !== node) return;
    node.removeEventListener('animationend', done);
    node.removeEventListener('animationcancel', done);
    delete node.dataset.entrance;
    for (const property of Object.keys(properties)) node.style.removeProperty(property);
  };
  node.addEventListener('animationend', done);
  node.addEventListener('animationcancel', done);
}

/** Entrance of blocks and list rows: rises `y` px and fades in over 550 ms, cubic ease-out,
 * staggered by `i` × 60 ms. Only opacity and transform move: a filter animated on every entering
 * row is repainted in full each frame. */
export function flyIn(node: HTMLElement, { i = 0, y = 14 }: { i?: number; y?: number } = {}): void {
  enter(node, 'fly', { duration: 550, delay: 60 * i, y });
}

/** Entrance of detail panels: from 12 px to the right over 380 ms. */
export function slideIn(node: HTMLElement): void {
  enter(node, 'side', { duration: 380, x: 12 });
}

/** Entrance of the onboarding card: a small springy pop over 520 ms. */
export function popIn(node: HTMLElement): void {
  enter(node, 'pop', { duration: 520 });
}

/** Plain fade for backdrops. */
export function fadeIn(node: HTMLElement, { duration = 320 }: { duration?: number } = {}): void {
  enter(node, 'fade', { duration });
}

/** The Stage's page change: a fade that starts from a page already half drawn, so that no frame
 * between two pages shows the stage empty with only its orb. */
export function pageIn(node: HTMLElement, { duration = 320 }: { duration?: number } = {}): void {
  enter(node, 'page', { duration });
}

/** The status panel's view change: from 40 px to one side over 260 ms. */
export function sideIn(node: HTMLElement, { from = -40 }: { from?: number } = {}): void {
  enter(node, 'side', { duration: 260, x: from });
}

/** The onboarding backdrop's fade out as it leaves, 300 ms: the one Svelte transition left, since
 * an element on its way out is no longer held by any style. It runs once per dialog, so what the
 * web view keeps of it stays one backdrop. */
export function fadeOut(_node: Element, { duration = 300 }: { duration?: number } = {}): TransitionConfig {
  if (reduced()) return { duration: 0 };
  return { duration, css: (t) => `opacity:${t}` };
}

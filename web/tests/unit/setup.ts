import '@testing-library/jest-dom/vitest';

// jsdom has no matchMedia; the page asks it for reduced motion. Answer "reduce" so transitions
// and tweens finish at once in component tests.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: query.includes('prefers-reduced-motion'),
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

// Unmount what a component test rendered before the next one.
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/svelte';
afterEach(() => cleanup());

// findBy* and waitFor wait for an outcome, never for a time: a loaded machine may take far longer
// than the library's one second, and the passing case returns the moment the text is there.
configure({ asyncUtilTimeout: 30_000 });

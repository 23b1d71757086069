// The window's status messages (a task that ended, the line of news under a page's cards) reach a
// screen reader through one polite live region that is in the page from the start and outside
// anything that turns inert: a region that appears together with its text is not read out by
// every screen reader, and an inert one by none.
//
// The region repeats a text the page shows. It lives in a closed shadow root, so that a search
// of the page for that text (a script's, a test's) finds the one on screen and not its copy; the
// accessibility tree, which screen readers read, holds it all the same.

let region: HTMLElement | null = null;
let pending: ReturnType<typeof setTimeout> | null = null;

/** Gives `node` (kept out of sight) the window's live region while it is mounted. */
export function liveRegion(node: HTMLElement): { destroy(): void } {
  const root = node.attachShadow({ mode: 'closed' });
  const own = document.createElement('p');
  own.setAttribute('role', 'status');
  own.setAttribute('aria-atomic', 'true');
  root.append(own);
  region = own;
  return {
    destroy() {
      if (region === own) region = null;
    },
  };
}

/** The text an element reads as: its rendered lines joined by spaces. */
export function spokenText(node: Element | null | undefined): string {
  if (!node) return '';
  const text = node instanceof HTMLElement ? node.innerText || node.textContent : node.textContent;
  return (text ?? '').replace(/\s+/g, ' ').trim();
}

/**
 * Reads `text` out as a status message. The region is emptied first and filled a moment later, so
 * that the same message twice in a row is read twice.
 */
export function announce(text: string): void {
  const target = region;
  if (!target || !text) return;
  if (pending !== null) clearTimeout(pending);
  target.textContent = '';
  pending = setTimeout(() => {
    pending = null;
    target.textContent = text;
  }, 60);
}

/** A line of news: read out when it appears and whenever its text changes. */
export function announced(_node: HTMLElement, text: string | null | undefined): { update(next: string | null | undefined): void } {
  let last = text ?? '';
  if (last) announce(last);
  return {
    update(next) {
      const value = next ?? '';
      if (value && value !== last) announce(value);
      last = value;
    },
  };
}

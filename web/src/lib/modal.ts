// What keeps the keyboard in a modal card. The window below it is inert (a <dialog> shown with
// showModal(), or an `inert` page under the onboarding), and Tab and Shift+Tab go round the card's
// own controls: past the last control the browser would hand the focus to the document itself,
// and from there on to whatever the engine puts next.

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.hasAttribute('disabled') && el.getClientRects().length > 0,
  );
}

/** While `node` shows (a <dialog> while open), Tab and Shift+Tab go round the controls inside it
 * and nowhere else. */
export function holdFocus(node: HTMLElement): { destroy(): void } {
  const onkey = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || (node instanceof HTMLDialogElement && !node.open)) return;
    const list = focusables(node);
    if (!list.length) {
      event.preventDefault();
      return;
    }
    const first = list[0], last = list[list.length - 1];
    const active = document.activeElement;
    const outside = !(active instanceof HTMLElement) || !node.contains(active);
    if (event.shiftKey && (outside || active === first)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (outside || active === last)) {
      event.preventDefault();
      first.focus();
    }
  };
  // On the document: a focus that fell back to the document (its button was replaced) still has
  // its next Tab brought back into the dialog.
  document.addEventListener('keydown', onkey, true);
  return { destroy: () => document.removeEventListener('keydown', onkey, true) };
}

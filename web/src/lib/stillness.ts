// Endless animations run only while someone may be looking: the window shown and focused, and
// something moved (pointer, key, wheel, touch) in the last few seconds. Otherwise the document
// root carries the class `still`, under which the stylesheet pauses every endless loop (busy
// indicators, marked `data-busy-motion`, keep turning while the window is looked at); while the
// window is hidden, minimised or unfocused it also carries `away`, which pauses those too. The next
// input or the window's return resumes them where they stopped. Finite transitions are untouched.

/** Milliseconds without input after which the loops pause. */
export const STILL_AFTER = 4000;

const INPUTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

export interface Stillness {
  /** True while the loops are paused. */
  readonly still: boolean;
  /** True while the window is hidden, minimised or unfocused. */
  readonly away: boolean;
  stop(): void;
}

/** Watches the window and toggles `still` on `root`; one per page. */
export function watchStillness(root: HTMLElement = document.documentElement, after = STILL_AFTER): Stillness {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let idle = false;
  let still = false;
  let away = false;

  const looking = () => document.visibilityState === 'visible' && document.hasFocus();
  const apply = () => {
    const gone = !looking();
    if (gone !== away) {
      away = gone;
      root.classList.toggle('away', away);
    }
    if ((idle || away) !== still) {
      still = idle || away;
      root.classList.toggle('still', still);
    }
  };
  let lastMove = Date.now();
  // One timer at a time: a stream of pointer moves only stamps the time, and the timer, when it
  // fires, waits again for whatever is left.
  const restOrWait = () => {
    timer = null;
    const waited = Date.now() - lastMove;
    if (waited < after) {
      timer = setTimeout(restOrWait, after - waited);
      return;
    }
    idle = true;
    apply();
  };
  const moved = () => {
    idle = false;
    lastMove = Date.now();
    if (timer === null) timer = setTimeout(restOrWait, after);
    apply();
  };
  const changed = () => {
    if (looking()) moved();
    else apply();
  };

  for (const name of INPUTS) window.addEventListener(name, moved, { passive: true, capture: true });
  window.addEventListener('focus', changed);
  window.addEventListener('blur', changed);
  document.addEventListener('visibilitychange', changed);
  timer = setTimeout(restOrWait, after);
  apply();

  return {
    get still() {
      return still;
    },
    get away() {
      return away;
    },
    stop() {
      for (const name of INPUTS) window.removeEventListener(name, moved, { capture: true });
      window.removeEventListener('focus', changed);
      window.removeEventListener('blur', changed);
      document.removeEventListener('visibilitychange', changed);
      if (timer !== null) clearTimeout(timer);
      root.classList.remove('still', 'away');
    },
  };
}

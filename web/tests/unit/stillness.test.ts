import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watchStillness } from '../../src/lib/stillness';

describe('watchStillness', () => {
  let focused = true;
  let root: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    root = document.createElement('div');
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const classes = () => [...root.classList].sort().join(' ');

  it('rests after the quiet time and resumes on the next input', () => {
    const s = watchStillness(root, 1000);
    expect(classes()).toBe('');
    vi.advanceTimersByTime(999);
    expect(s.still).toBe(false);
    vi.advanceTimersByTime(1);
    expect(classes()).toBe('still');
    window.dispatchEvent(new Event('pointermove'));
    expect(classes()).toBe('');
    s.stop();
  });

  it('counts the quiet time from the last of a stream of inputs', () => {
    const s = watchStillness(root, 1000);
    for (let t = 0; t < 5; t++) {
      vi.advanceTimersByTime(600);
      window.dispatchEvent(new Event('keydown'));
    }
    vi.advanceTimersByTime(999);
    expect(s.still).toBe(false);
    vi.advanceTimersByTime(1);
    expect(s.still).toBe(true);
    s.stop();
  });

  it('rests at once while the window is unfocused, busy indicators included, and wakes with the focus', () => {
    const s = watchStillness(root, 1000);
    focused = false;
    window.dispatchEvent(new Event('blur'));
    expect(classes()).toBe('away still');
    focused = true;
    window.dispatchEvent(new Event('focus'));
    expect(classes()).toBe('');
    vi.advanceTimersByTime(1000);
    expect(classes()).toBe('still');
    s.stop();
    expect(classes()).toBe('');
  });

  it('leaves no timer or listener behind when stopped', () => {
    const s = watchStillness(root, 1000);
    s.stop();
    expect(vi.getTimerCount()).toBe(0);
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(5000);
    expect(classes()).toBe('');
  });
});

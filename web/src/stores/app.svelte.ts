// The window's store: the current module, the platform, the settings and the first-run sequence.
// It reads what the window starts with, the cleanup flow's rules and figures included.
import { tick } from 'svelte';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Category, ModuleId } from '../lib/modules';
import type { PlatformInfo, Settings } from '../lib/types';
import { cleanupStore } from './cleanup.svelte';

export type OnboardingStep = 'welcome' | 'systemAreas' | 'notifications' | 'tray';

/**
 * How long, at least, a navigation asked for before the previous page was drawn waits for a later
 * one, which then replaces it. Clicks queue up behind a page that draws slowly (a loaded machine)
 * and reach the page one after the other, each within a few milliseconds of the last when the
 * machine keeps up; one that reaches the page late waits as long again as it was late, since the
 * clicks behind it are as late (see `go`).
 */
export const OVERTAKE_MS = 250;

export class AppStore {
  module = $state<ModuleId>('tuneup');
  platform = $state<PlatformInfo | null>(null);
  settings = $state<Settings>({ onboarding_done: true, tray: true });
  onboarding = $state<OnboardingStep | null>(null);
  onboardingSingle = $state(false);
  /** Why the end of the first-run sequence could not be saved; its dialog shows it. */
  onboardingError = $state<string | null>(null);

  /** When the page of the last navigation was drawn, in `performance.now()` time. */
  #drawnAt = -Infinity;
  #waiting: ModuleId | null = null;
  #waitTimer: ReturnType<typeof setTimeout> | undefined;

  onboardingSteps = $derived<OnboardingStep[]>(
    this.platform && this.platform.os === 'windows' && !this.platform.elevated
      ? ['welcome', 'systemAreas', 'notifications', 'tray']
      : ['welcome', 'notifications', 'tray'],
  );

  /**
   * Reads the platform, the settings (a first run opens the onboarding), the rules and the machine's
   * figures, in that order; the first failure stops the reading and the cleanup flow's intro shows it.
   */
  async load(): Promise<void> {
    try {
      this.platform = await cmd.platform_info();
      this.settings = await cmd.get_settings();
      if (!this.settings.onboarding_done) {
        this.onboardingSingle = false;
        this.onboarding = 'welcome';
      }
      await cleanupStore.load();
    } catch (error) {
      cleanupStore.error = errorText(error);
    }
  }

  /**
   * Shows a module as the user asked for it at `at` (the event's `timeStamp`). A request made
   * before the previous navigation's page was drawn was queued behind it: it waits, and a later
   * request replaces it, so a burst of clicks shows the last module once instead of every one in
   * turn. It waits OVERTAKE_MS, or as long as it reached the page late when that is longer: on a
   * machine too busy to pass the queued clicks on within OVERTAKE_MS, the next one reaches the page
   * about that much later again, and a shorter wait would draw every click in turn. A request made
   * once the page was drawn is shown at once.
   */
  go(id: ModuleId, at: number = performance.now()): void {
    clearTimeout(this.#waitTimer);
    if (at < this.#drawnAt) {
      this.#waiting = id;
      const late = performance.now() - at;
      this.#waitTimer = setTimeout(() => {
        const next = this.#waiting;
        this.#waiting = null;
        if (next) this.#show(next);
      }, Math.max(OVERTAKE_MS, late));
      return;
    }
    this.#waiting = null;
    this.#show(id);
  }

  #show(id: ModuleId): void {
    if (id === this.module) return;
    this.module = id;
    // The new page is built when the state settles and painted in the frame after.
    const drawn = () => (this.#drawnAt = Math.max(this.#drawnAt, performance.now()));
    void tick().then(drawn);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(drawn, 0));
  }

  /** Opens the cleanup page on the first rule of a category. */
  review(category: Category): void {
    cleanupStore.focusCategory(category);
    this.module = 'cleanup';
  }

  /** The tray (or the status window) asked for a scan: the tune-up, with results no older than the request. */
  trayScan(): void {
    this.module = 'tuneup';
    cleanupStore.analyse();
  }

  showPermission(step: OnboardingStep): void {
    this.onboardingSingle = true;
    this.onboarding = step;
  }

  advanceOnboarding(): void {
    const steps = this.onboardingSteps;
    const at = this.onboarding ? steps.indexOf(this.onboarding) : -1;
    this.onboardingError = null;
    if (this.onboardingSingle || at < 0 || at === steps.length - 1) {
      const single = this.onboardingSingle;
      const last = this.onboarding;
      this.onboarding = null;
      if (!single) {
        void this.saveSettings({ onboarding_done: true }).catch((error) => {
          // The welcome is not over while it is not saved: bring its last step back with the reason.
          this.onboardingError = errorText(error);
          if (this.onboarding === null && last !== null) {
            this.onboardingSingle = false;
            this.onboarding = last;
          }
        });
      }
      return;
    }
    this.onboarding = steps[at + 1];
  }

  /** Sends the settings overlaid with `partial`; the reply becomes the settings. Rejects on failure. */
  async saveSettings(partial: Partial<Settings>): Promise<Settings> {
    const next = { ...this.settings, ...partial };
    this.settings = await cmd.set_settings(next);
    return this.settings;
  }
}

export const appStore = new AppStore();

// The window's store: the current module, the platform, the settings and the first-run sequence.
// It reads what the window starts with, the cleanup flow's rules and figures included.
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Category, ModuleId } from '../lib/modules';
import type { PlatformInfo, Settings } from '../lib/types';
import { cleanupStore } from './cleanup.svelte';

export type OnboardingStep = 'welcome' | 'systemAreas' | 'notifications' | 'tray';

class AppStore {
  module = $state<ModuleId>('tuneup');
  platform = $state<PlatformInfo | null>(null);
  settings = $state<Settings>({ onboarding_done: true, tray: true });
  onboarding = $state<OnboardingStep | null>(null);
  onboardingSingle = $state(false);
  /** Why the end of the first-run sequence could not be saved; its dialog shows it. */
  onboardingError = $state<string | null>(null);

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

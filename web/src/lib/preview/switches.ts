// The browser preview's address switches, read once when the script loads, and its storage keys.

function param(name: string): string | null {
  if (typeof location === 'undefined') return null;
  try {
    return new URLSearchParams(location.search).get(name);
  } catch {
    return null;
  }
}

export interface PreviewSwitches {
  linux: boolean;
  onboarding: boolean;
  emptyHistory: boolean;
}

export function readSwitches(): PreviewSwitches {
  return {
    linux: param('platform') === 'linux',
    onboarding: param('onboarding') === '1',
    emptyHistory: param('history') === 'empty',
  };
}

export const SETTINGS_KEY = 'norvel.settings';
export const HISTORY_KEY = 'norvel.history';

export function storageGet(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the demo's memory.
  }
}

export function storageRemove(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // ignored as above
  }
}

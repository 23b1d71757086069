// The page-side start-at-login service.
import { invokePlugin } from '../bridge';

export async function isEnabled(): Promise<boolean> {
  return (await invokePlugin('autostart', 'is_enabled')) === true;
}

export async function enable(): Promise<void> {
  await invokePlugin('autostart', 'enable');
}

export async function disable(): Promise<void> {
  await invokePlugin('autostart', 'disable');
}

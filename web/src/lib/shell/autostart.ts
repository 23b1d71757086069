// The page-side start-at-login service.
import { request } from '../bridge';

export async function isEnabled(): Promise<boolean> {
  return (await request({ kind: 'plugin', plugin: 'autostart', op: 'is_enabled' })) === true;
}

export async function enable(): Promise<void> {
  await request({ kind: 'plugin', plugin: 'autostart', op: 'enable' });
}

export async function disable(): Promise<void> {
  await request({ kind: 'plugin', plugin: 'autostart', op: 'disable' });
}

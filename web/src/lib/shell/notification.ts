// The page-side notification service: asks the shell whether notifications may be shown.
import { request } from '../bridge';

export type Permission = 'granted' | 'denied' | 'default';

export async function isPermissionGranted(): Promise<boolean> {
  return (await request({ kind: 'plugin', plugin: 'notification', op: 'is_permission_granted' })) === true;
}

export async function requestPermission(): Promise<Permission> {
  const answer = await request({ kind: 'plugin', plugin: 'notification', op: 'request_permission' });
  return answer === 'granted' || answer === 'denied' ? answer : 'default';
}

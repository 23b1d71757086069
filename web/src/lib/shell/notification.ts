// The page-side notification service: asks the shell whether notifications may be shown.
import { invokePlugin } from '../bridge';

export type Permission = 'granted' | 'denied' | 'default';

export async function isPermissionGranted(): Promise<boolean> {
  return (await invokePlugin('notification', 'is_permission_granted')) === true;
}

export async function requestPermission(): Promise<Permission> {
  const answer = await invokePlugin('notification', 'request_permission');
  return answer === 'granted' || answer === 'denied' ? answer : 'default';
}

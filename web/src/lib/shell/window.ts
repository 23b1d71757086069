// The page-side window service: the title bar's buttons and dragging.
import { request } from '../bridge';

export type WindowOp = 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging';

export async function windowOp(op: WindowOp): Promise<void> {
  await request({ kind: 'window', op });
}

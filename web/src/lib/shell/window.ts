// The page-side window service: the title bar's buttons, dragging and hiding the status window.
import { request } from '../bridge';

export type WindowOp = 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging' | 'hide';

export async function windowOp(op: WindowOp): Promise<void> {
  await request({ kind: 'window', op });
}

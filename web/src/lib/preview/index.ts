// The browser preview: outside the desktop shell every command answers from this demo data after a
// short wait, with state that follows what the user does (cleaned junk raises the free space,
// removed entries disappear, applied tweaks enter the journal). State lives for the page's life;
// settings and history also persist in local storage. Each module's demo lives in a file of its own;
// they share the demo machine and the state that crosses modules (world.ts). Each command takes the
// argument object the shell would get, as the preview's bridge (bridge.ts) hands it over.
import { appsPreview } from './apps';
import { cleanupPreview } from './cleanup';
import { cloudPreview } from './cloud';
import { diskPreview } from './disk';
import { gamesPreview } from './games';
import { protectionPreview } from './protection';
import { shellPreview } from './shell';
import { readSwitches, type PreviewSwitches } from './switches';
import { systemPreview } from './system';
import { tweaksPreview } from './tweaks';
import { createWorld } from './world';

export { PREVIEW_RELAUNCH_ERROR } from './shell';
export { previewHealth } from './system';

export function createPreview(switches: PreviewSwitches = readSwitches()) {
  const w = createWorld(switches);
  return {
    ...cleanupPreview(w),
    ...shellPreview(w),
    ...systemPreview(w),
    ...diskPreview(w),
    ...tweaksPreview(w),
    ...appsPreview(w),
    ...gamesPreview(w),
    ...protectionPreview(w),
    ...cloudPreview(w),
  };
}

export type Preview = ReturnType<typeof createPreview>;

export const preview: Preview = createPreview();

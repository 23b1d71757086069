// The line icon of a maintenance task, by task id.
import { AppWindow, Image, LayoutGrid, Network, Package, Settings2, Type } from '@lucide/svelte';
import type { IconComponent } from '../lib/modules';

const ICONS: Record<string, unknown> = {
  dns: Network,
  thumbnails: Image,
  icons: LayoutGrid,
  components: Package,
  fonts: Type,
  menu: AppWindow,
};

export function taskIcon(id: string): IconComponent {
  return (ICONS[id] ?? Settings2) as IconComponent;
}

// The illustrations: one per module and three for onboarding, plus the brand icon. Each has a small
// copy for the places that draw it as an icon (icons/, 72 px: sharp up to 36 px on a 2x screen), so
// a 28 px sidebar row never holds a decoded 512 px image.
import { ModuleList } from './modules';

const images = import.meta.glob<string>('../assets/art/*.png', { eager: true, import: 'default', query: '?url' });
const icons = import.meta.glob<string>('../assets/art/icons/*.png', { eager: true, import: 'default', query: '?url' });

function byName(urls: Record<string, string>): Map<string, string> {
  const found = new Map<string, string>();
  for (const [path, url] of Object.entries(urls)) found.set(path.slice(path.lastIndexOf('/') + 1, -'.png'.length), url);
  return found;
}
const artByName = byName(images);
const iconByName = byName(icons);

const ART_NAMES = new Set<string>([...ModuleList.map((m) => m.id), 'device', 'disk-access', 'notifications']);

/** The image of an illustration name; any other name gives an empty source. */
export function artFor(name: string): string {
  return ART_NAMES.has(name) ? (artByName.get(name) ?? '') : '';
}

/** The small copy of an illustration, for drawing it at icon size (at most 36 px); '' for other names. */
export function iconFor(name: string): string {
  return ART_NAMES.has(name) ? (iconByName.get(name) ?? '') : '';
}

/** The brand mark at icon size. */
export const brandIcon: string = iconByName.get('brand') ?? '';

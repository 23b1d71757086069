// The illustrations: one per module and three for onboarding, plus the brand icon.
const images = import.meta.glob<string>('../assets/art/*.png', { eager: true, import: 'default', query: '?url' });

const byName = new Map<string, string>();
for (const [path, url] of Object.entries(images)) {
  const name = path.slice(path.lastIndexOf('/') + 1, -'.png'.length);
  byName.set(name, url);
}

const ART_NAMES = new Set([
  'tuneup', 'cleanup', 'protection', 'speed', 'automation', 'apps', 'clutter', 'spacemap', 'cloud', 'tools',
  'activity', 'device', 'disk-access', 'notifications',
]);

/** The image of an illustration name; any other name gives an empty source. */
export function artFor(name: string): string {
  return ART_NAMES.has(name) ? (byName.get(name) ?? '') : '';
}

export const brandIcon: string = byName.get('brand') ?? '';

// The illustrations: an image and an icon-sized copy for every module and onboarding name.
import { describe, expect, it } from 'vitest';
import { artFor, brandIcon, iconFor } from '../../src/lib/art';
import { ModuleList } from '../../src/lib/modules';

describe('art', () => {
  it('has an image for every module and onboarding name and none for others', () => {
    for (const m of ModuleList) expect(artFor(m.id)).not.toBe('');
    for (const name of ['device', 'disk-access', 'notifications']) expect(artFor(name)).not.toBe('');
    expect(artFor('brand')).toBe('');
    expect(artFor('whatever')).toBe('');
  });

  it('has a small copy of every illustration for icon sizes, apart from the full image', () => {
    for (const name of [...ModuleList.map((m) => m.id), 'device', 'disk-access', 'notifications']) {
      expect(iconFor(name)).toMatch(/icons\/.*\.png$|^data:image\/png/);
      expect(iconFor(name)).not.toBe(artFor(name));
    }
    expect(iconFor('whatever')).toBe('');
    expect(brandIcon).not.toBe('');
  });
});

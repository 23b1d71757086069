// The sidebar's module list.
import { describe, expect, it } from 'vitest';
import { ModuleList, moduleById } from '../../src/lib/modules';

describe('modules and art', () => {
  it('lists the eleven modules in sidebar order with dashboards marked', () => {
    expect(ModuleList.map((m) => m.id)).toEqual([
      'tuneup', 'cleanup', 'protection', 'speed', 'automation', 'apps', 'clutter', 'spacemap', 'cloud', 'tools', 'activity',
    ]);
    expect(ModuleList.filter((m) => m.dashboard).map((m) => m.id)).toEqual(['tools', 'activity']);
    expect(ModuleList.every((m) => m.ready && m.features.length === 3)).toBe(true);
    expect(moduleById('nope')).toBeUndefined();
  });
});

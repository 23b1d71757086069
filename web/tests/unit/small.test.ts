import { describe, expect, it } from 'vitest';
import { avatarLetter, avatarWorld } from '../../src/lib/avatar';
import { chartTopGb, recordLine, recordValue, sessionLength, weekBuckets, weekStart } from '../../src/lib/activity';
import { fillPoints, glides, meterFill, percent, sparkPath, statusAdvice } from '../../src/lib/status';
import { artFor, brandIcon, iconFor } from '../../src/lib/art';
import { ModuleList, moduleById } from '../../src/lib/modules';
import type { LiveSample } from '../../src/lib/types';

describe('avatars', () => {
  it.each([
    ['7-Zip', '7'],
    ['(beta)', 'B'],
    ['…', '?'],
    ['éclair', 'É'],
  ])('%s shows %s', (name, letter) => expect(avatarLetter(name)).toBe(letter));

  it('picks the world from the name hash', () => {
    // h = 7, then h = h * 31 + code for each character, index h mod 8.
    let h = 7;
    for (const ch of 'Spotify') h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    const worlds = ['apps', 'cleanup', 'clutter', 'speed', 'cloud', 'spacemap', 'tools', 'protection'];
    expect(avatarWorld('Spotify')).toBe(worlds[h % 8]);
    expect(avatarWorld('')).toBe(worlds[7]);
  });
});

describe('activity arithmetic', () => {
  it('starts weeks on Monday at midnight', () => {
    const wednesday = new Date(2025, 2, 5, 15, 30).getTime() / 1000;
    const monday = weekStart(wednesday);
    expect(monday.getDay()).toBe(1);
    expect(monday.getDate()).toBe(3);
    expect(monday.getHours()).toBe(0);
    const sunday = new Date(2025, 2, 9, 23, 0).getTime() / 1000;
    expect(weekStart(sunday).getDate()).toBe(3);
  });

  it('puts records in eight weekly buckets and leaves older ones out', () => {
    const now = new Date(2025, 2, 5, 12).getTime() / 1000;
    const thisMonday = new Date(2025, 2, 3).getTime() / 1000;
    const records = [
      { date: thisMonday + 10, freed_bytes: 400e6, removed: 1, ids: ['x'] },
      { date: thisMonday - 1, freed_bytes: 2.2e9, removed: 1, ids: ['x'] },
      { date: thisMonday - 60 * 86_400, freed_bytes: 9e9, removed: 1, ids: ['x'] },
    ];
    const buckets = weekBuckets(records, now);
    expect(buckets).toHaveLength(8);
    expect(buckets[7].start).toBe(thisMonday);
    expect(buckets[7].value).toBe(400e6);
    expect(buckets[6].value).toBe(2.2e9);
    expect(buckets.reduce((s, b) => s + b.value, 0)).toBe(2.6e9);
  });

  it.each([
    [[0.4e9], 1],
    [[2.2e9], 3],
    [[0], 1],
    [[3e9], 3],
  ])('chart top of %j is %d GB', (values, top) => {
    expect(chartTopGb(values.map((value, k) => ({ start: k, value })))).toBe(top);
  });

  it.each([
    [59, '1 min'],
    [0, '1 min'],
    [3660, '1 h 1 min'],
    [7200, '2 h 0 min'],
    [600, '10 min'],
  ])('a session of %d s reads %s', (secs, text) => expect(sessionLength(secs)).toBe(text));

  it.each([
    [{ ids: ['game_mode'], removed: 0, title: 'Horizonte' }, 'Modo juego · Horizonte'],
    [{ ids: ['game_mode'], removed: 0 }, 'Modo juego · un juego'],
    [{ ids: ['aligerar'], removed: 1 }, 'Aligerar · 1 app quitada'],
    [{ ids: ['aligerar'], removed: 3 }, 'Aligerar · 3 apps quitadas'],
    [{ ids: ['automation'], removed: 1 }, '1 ajuste aplicado'],
    [{ ids: ['automation'], removed: 4 }, '4 ajustes aplicados'],
    [{ ids: ['system.temp'], removed: 1 }, '1 elemento'],
    [{ ids: ['cleanup'], removed: 12_000 }, '12.000 elementos'],
    [{ ids: ['clutter'], removed: 6, moved_bytes: 102e6 }, '6 elementos'],
    [{ ids: ['apps'], removed: 1, freed_bytes: 2e9, moved_bytes: 60e3 }, '1 elemento · 60,0 KB a la papelera'],
  ])('record line %j', (rec, text) => {
    expect(recordLine({ date: 0, freed_bytes: 0, ...rec })).toBe(text);
  });

  // A move to the bin reads as a move; what left the disk reads as bytes.
  it.each([
    [{ ids: ['clutter'], removed: 6, freed_bytes: 0, moved_bytes: 102e6 }, 'A la papelera: 102 MB'],
    [{ ids: ['spacemap'], removed: 1, freed_bytes: 0, moved_bytes: 30.4e6 }, 'A la papelera: 30,4 MB'],
    [{ ids: ['apps'], removed: 1, freed_bytes: 2e9, moved_bytes: 60e3 }, '2,0 GB'],
    [{ ids: ['trash.user'], removed: 3, freed_bytes: 565e6 }, '565 MB'],
    [{ ids: ['automation'], removed: 1, freed_bytes: 0 }, 'Automatización'],
    [{ ids: ['game_mode'], removed: 0, freed_bytes: 0, duration_secs: 600 }, '10 min'],
  ])('record value %j', (rec, text) => {
    expect(recordValue({ date: 0, ...rec })).toBe(text);
  });
});

describe('status panel arithmetic', () => {
  it('guards the percentage against a zero total', () => {
    expect(percent(5, 0)).toBe(0);
    expect(percent(451, 512)).toBe(88);
  });

  it('draws no sparkline below two samples and scales to the ceiling or the peak', () => {
    expect(sparkPath([])).toBe('');
    expect(sparkPath([40])).toBe('');
    expect(sparkPath([0, 50], 100)).toBe('M0.0,22.0 L3.4,12.0');
    expect(sparkPath([10, 20])).toBe('M0.0,12.0 L3.4,2.0');
    const full = sparkPath(Array.from({ length: 30 }, () => 0));
    expect(full.endsWith('L100.0,22.0')).toBe(true);
  });

  const sample = (p: Partial<LiveSample>): LiveSample => ({
    cpu_percent: 10, cpu_cores: 8, memory_used: 4, memory_total: 16, disk_available: 1, disk_total: 2,
    net_rx_per_sec: 0, net_tx_per_sec: 0, battery: null, devices: [], top_cpu: [], top_memory: [],
    health: { status: 'good', score: 80, reasons: [] }, ...p,
  });

  it.each([
    [null, 'Todo en orden. Norvel te avisará si algo cambia.'],
    [sample({ health: { status: 'critical', score: 30, reasons: ['very_low_disk', 'low_disk'] } }), 'Casi no queda espacio: haz una puesta a punto ahora.'],
    [sample({ health: { status: 'good', score: 80, reasons: ['low_disk'] } }), 'Queda poco espacio en el disco: una puesta a punto puede ayudar.'],
    [sample({ memory_used: 15, memory_total: 16, health: { status: 'good', score: 85, reasons: ['high_memory'] } }),
      'La memoria está casi llena: cierra las apps que no uses.'],
    [sample({ cpu_percent: 100, health: { status: 'good', score: 85, reasons: ['high_cpu'] } }),
      'El procesador va al límite: mira qué app lo usa.'],
    // The line follows the verdict's reasons, never figures the verdict did not count against.
    [sample({ cpu_percent: 90, health: { status: 'excellent', score: 100, reasons: [] } }),
      'Todo en orden. Norvel te avisará si algo cambia.'],
    [sample({ memory_used: 15, memory_total: 16, health: { status: 'excellent', score: 94, reasons: [] } }),
      'Todo en orden. Norvel te avisará si algo cambia.'],
    [sample({}), 'Todo en orden. Norvel te avisará si algo cambia.'],
  ])('advice %#', (s, text) => expect(statusAdvice(s)).toBe(text));

  it.each([
    [42, 42], [0, 0], [100, 100], [-5, 0], [130, 100], [NaN, 0], [Infinity, 0], [2.5, 2.5],
  ])('a fill of %s is %s points of its track', (value, points) => expect(fillPoints(value)).toBe(points));

  it.each([
    [0, 42, true], [42, 45, true], [45, 42, true], [42, 44, false], [44, 42, false], [42, 42, false],
    [99, 130, false], [-10, 3, true], [NaN, 2, false],
  ])('a fill moving from %s to %s glides: %s', (from, to, glide) => expect(glides(from, to)).toBe(glide));

  it('sets a meter at once when mounted and on a nudge, and lets a visible move glide', () => {
    const span = document.createElement('span');
    const fill = meterFill(span, 40);
    expect(span.style.transform).toBe('scaleX(0.4)');
    expect(span.dataset.glide).toBeUndefined();
    fill.update(41);
    expect(span.style.transform).toBe('scaleX(0.41)');
    expect(span.dataset.glide).toBeUndefined();
    fill.update(60);
    expect(span.style.transform).toBe('scaleX(0.6)');
    expect(span.dataset.glide).toBe('');
    fill.update(60);  // no change: the running glide is left alone
    expect(span.dataset.glide).toBe('');
    fill.update(59);
    expect(span.style.transform).toBe('scaleX(0.59)');
    expect(span.dataset.glide).toBeUndefined();
    fill.update(150);
    expect(span.style.transform).toBe('scaleX(1)');
    expect(span.dataset.glide).toBe('');
  });
});

describe('modules and art', () => {
  it('lists the eleven modules in sidebar order with dashboards marked', () => {
    expect(ModuleList.map((m) => m.id)).toEqual([
      'tuneup', 'cleanup', 'protection', 'speed', 'automation', 'apps', 'clutter', 'spacemap', 'cloud', 'tools', 'activity',
    ]);
    expect(ModuleList.filter((m) => m.dashboard).map((m) => m.id)).toEqual(['tools', 'activity']);
    expect(ModuleList.every((m) => m.ready && m.features.length === 3)).toBe(true);
    expect(moduleById('nope')).toBeUndefined();
  });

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

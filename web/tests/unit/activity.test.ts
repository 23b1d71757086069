// The Actividad page's arithmetic: weeks, the chart's top, record lines and game sessions.
import { describe, expect, it } from 'vitest';
import { chartTopGb, recordLine, recordValue, sessionLength, weekBuckets, weekStart } from '../../src/lib/activity';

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

// The status window's arithmetic: percentages, meters, the sparkline and the advice line.
import { describe, expect, it } from 'vitest';
import { fillPoints, glides, meterFill, percent, sparkPath, statusAdvice } from '../../src/lib/status';
import type { LiveSample } from '../../src/lib/types';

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

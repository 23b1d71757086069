import { describe, expect, it } from 'vitest';
import { capitalize, countOf, formatBytes, formatCount, relativeTime, shortenMiddle, splitBytes, unusedSince } from '../../src/lib/format';

describe('splitBytes and formatBytes', () => {
  const cases: [string, number, string, string][] = [
    ['zero', 0, '0', 'B'],
    ['negative reads zero', -5, '0', 'B'],
    ['bytes keep no decimals', 999, '999', 'B'],
    ['first kilobyte', 1000, '1,0', 'KB'],
    ['one decimal below 100', 99_900, '99,9', 'KB'],
    ['no decimals from 100', 100_000, '100', 'KB'],
    ['megabytes', 1_500_000, '1,5', 'MB'],
    ['rounded to whole', 123_456_789, '123', 'MB'],
    ['gigabytes', 4_312_000_000, '4,3', 'GB'],
    ['terabytes stay terabytes', 5e15, '5000', 'TB'],
    ['grouping from five digits', 12_345e12, '12.345', 'TB'],
    ['a saturated total past 2^53 does not wrap', JSON.parse('18446744073709551615'), '18.446.744', 'TB'],
  ];
  it.each(cases)('%s', (_name, bytes, value, unit) => {
    expect(splitBytes(bytes)).toEqual({ value, unit });
    expect(formatBytes(bytes)).toBe(`${value} ${unit}`);
  });
});

describe('formatCount', () => {
  it.each([
    [744_000, '744.000'],
    [1234, '1234'],
    [12_345, '12.345'],
    [0, '0'],
    [1.23456, '1,235'],
  ])('%d reads %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe('shortenMiddle', () => {
  it('leaves short texts alone', () => {
    expect(shortenMiddle('C:\\Users\\x', 72)).toBe('C:\\Users\\x');
    expect(shortenMiddle('a'.repeat(72))).toBe('a'.repeat(72));
  });
  it('keeps 32 leading and 39 trailing characters of a 100-character path at the default limit', () => {
    const text = Array.from({ length: 100 }, (_, k) => String.fromCharCode(65 + (k % 26))).join('');
    const short = shortenMiddle(text);
    expect(short).toHaveLength(72);
    expect(short.slice(0, 32)).toBe(text.slice(0, 32));
    expect(short[32]).toBe('…');
    expect(short.slice(33)).toBe(text.slice(61));
  });
  it('honours other limits exactly', () => {
    const short = shortenMiddle('x'.repeat(30) + 'END', 10);
    expect(short).toHaveLength(10);
    expect(short.endsWith('END')).toBe(true);
  });
});

describe('relativeTime', () => {
  const now = 1_700_000_000;
  it.each([
    ['59 s ago is now', now - 59, 'ahora mismo'],
    ['a future second is now', now + 30, 'ahora mismo'],
    ['90 s rounds to one minute', now - 90, 'hace 1 minuto'],
    ['120 s is two minutes', now - 120, 'hace 2 minutos'],
    ['one hour', now - 3600, 'hace 1 hora'],
    ['one day is yesterday', now - 86_400, 'ayer'],
    ['two days', now - 2 * 86_400, 'anteayer'],
    ['tomorrow', now + 86_400, 'mañana'],
    ['a week is last week', now - 604_800, 'la semana pasada'],
    ['three weeks', now - 3 * 604_800, 'hace 3 semanas'],
    ['a month', now - 2_592_000, 'el mes pasado'],
    ['two years', now - 2 * 31_536_000, 'hace 2 años'],
    ['in three hours', now + 3 * 3600, 'dentro de 3 horas'],
  ])('%s', (_name, t, text) => {
    expect(relativeTime(t, now)).toBe(text);
  });
});

describe('countOf', () => {
  it.each([
    [0, '0 elementos'],
    [1, '1 elemento'],
    [2, '2 elementos'],
    [12_040, '12.040 elementos'],
  ])('%i', (n, text) => {
    expect(countOf(n, 'elemento', 'elementos')).toBe(text);
  });
});

describe('unusedSince', () => {
  const now = 1_700_000_000;
  it.each([
    ['a file made this very second', now, 'Usado hace un momento'],
    ['59 s ago', now - 59, 'Usado hace un momento'],
    ['a time later than now', now + 3600, 'Usado hace un momento'],
    ['one minute ago', now - 60, 'Sin abrir desde hace 1 minuto'],
    ['yesterday', now - 86_400, 'Sin abrir desde ayer'],
    ['two years', now - 2 * 31_536_000, 'Sin abrir desde hace 2 años'],
  ])('%s', (_name, t, text) => {
    expect(unusedSince(t, now)).toBe(text);
  });
});

describe('capitalize', () => {
  it.each([
    ['hace 2 minutos', 'Hace 2 minutos'],
    ['ayer', 'Ayer'],
    ['', ''],
    ['élan', 'Élan'],
  ])('%s', (input, output) => expect(capitalize(input)).toBe(output));
});

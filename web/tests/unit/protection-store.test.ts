// The Protección store: the score and warning count, the minimum busy time with its status lines,
// and the removal of a risky startup entry.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProtectionReport, RiskyItem, SecurityItem, StartupItem } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { ProtectionStore, scoreBasis } = await import('../../src/stores/protection.svelte');

const sec = (id: string, state: SecurityItem['state'] = 'ok'): SecurityItem => ({ id, title: id, detail: '', state, settings_url: null });
const entry = (id: string, p: Partial<StartupItem> = {}): StartupItem => ({
  id, name: id, label: null, program: null, path: null, location: 'registry_user_run', removable: true, needs_admin: false,
  run_at_load: null, keep_alive: null, enabled: true, owner_app: null, toggleable: true, ...p,
});
const risky = (id: string, p: Partial<StartupItem> = {}): RiskyItem => ({ item: entry(id, p), risks: ['unsigned'] });
const six = (warn: string[] = [], unknown: string[] = []) =>
  ['defender', 'firewall', 'bitlocker', 'uac', 'updates', 'smartscreen'].map((id) =>
    sec(id, warn.includes(id) ? 'warning' : unknown.includes(id) ? 'unknown' : 'ok'));
const report = (security: SecurityItem[], r: RiskyItem[] = []): ProtectionReport => ({
  security, risky: r, startup_checked: 10, permissions: null,
});

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('protection score', () => {
  it.each([
    ['all fine', report(six()), 1, 0],
    ['one firewall warning', report(six(['firewall'])), 6 / 7, 1],
    // A defence that could not be read tells nothing: it counts neither way.
    ['unknown counts for nothing', report(six(['firewall'], ['uac'])), 5 / 6, 1],
    // Linux: no defence is listed, the startup entries are the whole score.
    ['startup entries alone', report([]), 1, 0],
    ['startup entries alone, one risky', report([], [risky('x')]), 0, 1],
    ['no startup entry examined', { ...report(six(['firewall'])), startup_checked: 0 }, 5 / 6, 1],
    ['a risky entry', report(six(), [risky('x')]), 6 / 7, 1],
    ['two warnings and two risky entries', report(six(['uac', 'updates']), [risky('x'), risky('y')]), 4 / 7, 4],
  ])('%s', (_n, r, score, warnings) => {
    const s = new ProtectionStore();
    s.report = r;
    expect(s.score).toBeCloseTo(score);
    expect(s.warnings).toBe(warnings);
  });

  it('is none without a report, and none when nothing was checked', () => {
    const s = new ProtectionStore();
    expect([s.score, s.warnings]).toEqual([null, 0]);
    s.report = { ...report([]), startup_checked: 0 };
    expect([s.score, s.warnings]).toEqual([null, 0]);
  });

  it.each([
    ['Linux: the startup entries alone', { ...report([]), startup_checked: 2 }, 'Puntuación sobre 2 programas de inicio.'],
    ['one entry', { ...report([]), startup_checked: 1 }, 'Puntuación sobre 1 programa de inicio.'],
    ['six defences read', report(six()), 'Puntuación sobre 6 defensas y 10 programas de inicio.'],
    ['one unread', report(six([], ['uac'])), 'Puntuación sobre 5 defensas y 10 programas de inicio · 1 defensa sin datos no cuenta.'],
    ['none read', { ...report(six([], ['defender', 'firewall', 'bitlocker', 'uac', 'updates', 'smartscreen'])), startup_checked: 0 },
      'No había nada que revisar en este sistema.'],
  ])('says what its score was computed from: %s', (_n, r, text) => {
    expect(scoreBasis(r)).toBe(text);
  });
});

describe('protection check', () => {
  it('walks the status lines and stays busy for at least 1.6 s', async () => {
    const s = new ProtectionStore();
    fake.reply('protection_check', report(six()));
    const run = s.scan('windows');
    expect(s.status).toBe('Comprobando las defensas de Windows…');
    await vi.advanceTimersByTimeAsync(700);
    expect(s.status).toBe('Revisando lo que se abre al iniciar…');
    await vi.advanceTimersByTimeAsync(700);
    expect(s.status).toBe('Leyendo los permisos de privacidad…');
    expect(s.phase).toBe('scanning');
    void s.scan('windows');
    expect(fake.of('protection_check')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    await run;
    expect(s.phase).toBe('ready');
    await vi.advanceTimersByTimeAsync(2000);
    expect(s.status).toBe('Leyendo los permisos de privacidad…');
  });

  it('uses the Linux line and keeps the old report on failure', async () => {
    const s = new ProtectionStore();
    s.report = report(six());
    fake.fail('protection_check', 'No se pudo leer el cortafuegos.');
    const run = s.scan('linux');
    // Only what Linux has is checked: no line claims a firewall or disk check.
    expect(s.status).toBe('Revisando lo que se abre al iniciar…');
    await vi.advanceTimersByTimeAsync(1400);
    expect(s.status).toBe('Revisando lo que se abre al iniciar…');
    await vi.advanceTimersByTimeAsync(200);
    await run;
    expect(s.phase).toBe('failed');
    expect(s.error).toBe('No se pudo leer el cortafuegos.');
    expect(s.report).not.toBeNull();
  });
});

describe('risky entry removal', () => {
  it.each([
    ['removed, named by its app', { status: 'removed' }, { owner_app: 'Sync' }, 'Sync ya no se abrirá al iniciar.', true, 0],
    ['removed, named by itself', { status: 'removed' }, {}, 'x ya no se abrirá al iniciar.', true, 0],
    ['refused', { status: 'refused' }, { owner_app: 'Sync' }, 'No se pudo quitar x.', false, 1],
  ])('%s', async (_n, reply, p, text, ok, left) => {
    const s = new ProtectionStore();
    s.report = report(six(), [risky('x', p)]);
    fake.reply('startup_remove', reply);
    await s.remove(s.report.risky[0]);
    expect(s.notice).toEqual({ text, ok });
    expect(s.report!.risky).toHaveLength(left);
    expect(s.report!.startup_checked).toBe(10);
    expect(s.removing.size).toBe(0);
  });

  it('shows the error of a failed removal call, settings page or folder', async () => {
    const s = new ProtectionStore();
    s.report = report(six(), [risky('x')]);
    fake.fail('startup_remove', 'Acceso denegado. (os error 5)');
    await s.remove(s.report.risky[0]);
    expect(s.notice).toEqual({ text: 'No se pudo quitar x: Acceso denegado. (os error 5)', ok: false });
    fake.fail('open_settings', 'No se pudo abrir la configuración.');
    await s.openSettings('ms-settings:windowsupdate');
    expect(s.notice).toEqual({ text: 'No se pudo abrir la configuración.', ok: false });
    fake.fail('reveal_path', 'El sistema no puede encontrar el archivo especificado. (os error 2)');
    await s.reveal('C:\\x.lnk');
    expect(s.notice?.text).toBe('El sistema no puede encontrar el archivo especificado. (os error 2)');
  });

  it('ignores an entry that is not removable or already being removed', async () => {
    const s = new ProtectionStore();
    s.report = report(six(), [risky('x', { removable: false }), risky('y')]);
    await s.remove(s.report.risky[0]);
    void s.remove(s.report.risky[1]);
    void s.remove(s.report.risky[1]);
    expect(fake.of('startup_remove').map((c) => c.args)).toEqual([['y']]);
  });
});

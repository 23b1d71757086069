// The Modo juego store: the step texts, the first-read loading flag, start, stop, options that
// never stay shown when saving them failed, network switches and the event subscription.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { GamesPayload, GameStep } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { GameModeStore, changedNothing, nothingChangedHint, stepText } = await import('../../src/stores/gamemode.svelte');

const payload = (p: Partial<GamesPayload> = {}): GamesPayload => ({
  report: { running: [{ pid: 7, name: 'Juego', process: 'juego.exe', exe: null, source: 'known' }], libraries: [], network_priority: [], session: null },
  steps: [], auto: true, power: true, priority: false, laptop: false,
  network: [{ name: 'Juego', process: 'juego.exe', running: true, on: false }, { name: 'Otro', process: null, running: false, on: false }],
  ...p,
});

beforeEach(() => {
  fake.reset();
  fake.reply('games_report', payload());
  fake.reply('history_list', []);
});

describe('step texts', () => {
  it.each([
    [{ id: 'power', status: 'done' }, false, 'Plan Norvel · Juego activo'],
    [{ id: 'priority', status: 'done' }, false, 'Prioridad alta'],
    [{ id: 'gamemode', status: 'done' }, false, 'GameMode de Feral'],
    [{ id: 'power', status: 'skipped' }, false, 'Plan Norvel · Juego: desactivado en las opciones'],
    [{ id: 'priority', status: 'needs_admin' }, false, 'Prioridad alta: necesita permisos de administrador'],
    [{ id: 'power', status: 'unsupported', detail: 'Sin Plan De Energía' }, false, 'Plan Norvel · Juego: sin Plan De Energía'],
    [{ id: 'power', status: 'unsupported' }, false, 'Plan Norvel · Juego: no disponible en este equipo'],
    [{ id: 'priority', status: 'failed' }, false, 'Prioridad alta: no se pudo aplicar'],
    [{ id: 'power', status: 'done' }, true, 'Perfil de energía Rendimiento'],
    [{ id: 'power', status: 'unsupported' }, true, 'Perfil de energía Rendimiento: falta el servicio de perfiles de energía'],
  ])('%j (linux %s) reads %s', (step, linux, text) => expect(stepText(step as GameStep, linux)).toBe(text));
});

describe('a start that changed nothing', () => {
  const power = (status: string, detail?: string) => ({ id: 'power', status, detail }) as GameStep;
  const boost = (id: string, status: string, detail?: string) => ({ id, status, detail }) as GameStep;
  it.each([
    ['Linux without either service', [power('unsupported'), boost('gamemode', 'unsupported', 'Instala GameMode de Feral para esto')], true,
      'Instala GameMode o el servicio de perfiles de energía (power-profiles-daemon) y vuelve a activarlo.'],
    ['Linux without GameMode, power switched off', [power('skipped'), boost('gamemode', 'unsupported')], true,
      'Instala GameMode y vuelve a activarlo. Activa «Plan de energía de juego» en las opciones.'],
    ['Linux where the profile is not offered', [power('failed', 'Este equipo no ofrece el perfil de rendimiento'), boost('gamemode', 'skipped')], true,
      'Activa «Registrar en GameMode de Feral» en las opciones.'],
    ['Windows without rights, priority off', [power('needs_admin'), boost('priority', 'skipped')], false,
      'Activa «Prioridad alta para el juego» en las opciones. Abre Norvel como administrador para que pueda crear su plan de energía.'],
    ['Windows where both were tried and failed', [power('failed'), boost('priority', 'failed')], false, null],
  ])('%s', (_n, steps, linux, hint) => {
    expect(changedNothing(steps)).toBe(true);
    expect(nothingChangedHint(steps, linux)).toBe(hint);
  });

  it('is not the case when one step took effect, nor without steps', () => {
    expect(changedNothing([power('done'), boost('gamemode', 'unsupported')])).toBe(false);
    expect(changedNothing([])).toBe(false);
  });
});

describe('game mode', () => {
  it('shows the loading text only on the first read and keeps the payload on failure', async () => {
    const s = new GameModeStore();
    const first = s.load();
    expect(s.loading).toBe(true);
    await first;
    expect(s.loading).toBe(false);
    fake.fail('games_report', 'sin respuesta');
    const again = s.load();
    expect(s.loading).toBe(false);
    await again;
    expect(s.payload).not.toBeNull();
    expect(s.notice).toEqual({ text: 'No se pudo leer el estado del modo juego: sin respuesta', ok: false });
  });

  it('starts with the current options and says when the game is gone', async () => {
    const s = new GameModeStore();
    await s.load();
    fake.reply('game_mode_start', { session: null, steps: [] });
    await s.start(7);
    expect(fake.last('game_mode_start').args).toEqual([7, true, false]);
    expect(s.notice).toEqual({ text: 'Ese juego ya no está en marcha.', ok: false });
    fake.fail('game_mode_start', 'Falló el arranque.');
    await s.start(7);
    expect(s.notice).toEqual({ text: 'Falló el arranque.', ok: false });
    expect(s.working.size).toBe(0);
  });

  it.each([
    ['all done', [{ id: 'power', status: 'done' }], 'Modo juego terminado: todo vuelve a como estaba.', true],
    ['a failed step', [{ id: 'power', status: 'failed' }], 'No se pudo volver al plan de energía anterior. Norvel lo intentará de nuevo.', false],
  ])('a stop with %s', async (_n, steps, text, ok) => {
    const s = new GameModeStore();
    await s.load();
    fake.reply('game_mode_stop', { session: null, steps });
    await s.stop();
    expect(s.notice).toEqual({ text, ok });
    expect(fake.of('games_report')).toHaveLength(2);
    expect(fake.of('history_list')).toHaveLength(1);
  });

  it('shows changed options at once and takes them back when saving fails', async () => {
    const s = new GameModeStore();
    await s.load();
    const saving = s.setOptions({ power: false });
    expect(s.payload?.power).toBe(false);
    expect(fake.last('game_mode_settings').args).toEqual([true, false, false]);
    fake.last('game_mode_settings').reject('No se pudo guardar game-mode.json.');
    await saving;
    expect(s.payload?.power).toBe(true);
    expect(s.notice?.ok).toBe(false);
    expect(s.notice?.text).toContain('No se pudo guardar game-mode.json.');
    fake.reply('game_mode_settings', null);
    await s.setOptions({ auto: false });
    expect(s.payload?.auto).toBe(false);
  });

  it.each([
    ['on', true, [{ id: 'qos:juego.exe', status: 'applied' }], 'Prioridad de red para Juego: se aplica al reiniciar.', true],
    ['off', false, [{ id: 'qos:juego.exe', status: 'undone' }], 'Prioridad de red quitada a Juego.', true],
    ['needing admin', true, [{ id: 'q', status: 'needs_admin' }], 'La prioridad de red necesita permisos de administrador.', false],
    ['failing', true, [{ id: 'q', status: 'failed' }], 'No se pudo cambiar la prioridad de red de Juego.', false],
    ['that changed nothing', true, [], 'No se pudo cambiar la prioridad de red de Juego.', false],
  ])('a network switch %s', async (_n, on, outcomes, text, ok) => {
    const s = new GameModeStore();
    await s.load();
    fake.reply('game_network', { outcomes, reboot: 'none' });
    await s.setNetwork(s.payload!.network[0], on);
    expect(fake.last('game_network').args).toEqual(['juego.exe', 'Juego', on]);
    expect(s.notice).toEqual({ text, ok });
  });

  it('does not switch a row without a process', async () => {
    const s = new GameModeStore();
    await s.load();
    await s.setNetwork(s.payload!.network[1], true);
    expect(fake.of('game_network')).toHaveLength(0);
  });

  it('a subscription that lands after the tab was hidden and shown again is ended, leaving one', async () => {
    const s = new GameModeStore();
    const ends = [vi.fn(), vi.fn()];
    void s.watch();
    s.unwatch();
    void s.watch();
    const [first, second] = fake.of('listenEvent');
    first.resolve(ends[0]);
    await settle();
    second.resolve(ends[1]);
    await settle();
    expect(ends[0]).toHaveBeenCalledOnce();
    expect(s.unlisten).toBe(ends[1]);
    s.unwatch();
    expect(ends[1]).toHaveBeenCalledOnce();
  });

  it('any game-mode event reads the state and the history again; unwatch ends it', async () => {
    const s = new GameModeStore();
    let handler: (() => void) | null = null;
    const unlisten = vi.fn();
    fake.reply('listenEvent', (_name: string, h: () => void) => {
      handler = h;
      return unlisten;
    });
    await s.watch();
    await s.watch();
    expect(fake.of('listenEvent')).toHaveLength(1);
    expect(fake.last('listenEvent').args[0]).toBe('game-mode');
    handler!();
    await settle();
    expect(fake.of('games_report')).toHaveLength(1);
    expect(fake.of('history_list')).toHaveLength(1);
    s.unwatch();
    expect(unlisten).toHaveBeenCalledOnce();
    expect(s.unlisten).toBeNull();
  });
});

describe('idle hint', () => {
  it('names the switch only once the options card is there', async () => {
    const { idleHint } = await import('../../src/stores/gamemode.svelte');
    expect(idleHint(null)).toBeNull();
    expect(idleHint(payload({ auto: false }))).toBe('Activa «Activar al abrir un juego» para que empiece solo.');
    expect(idleHint(payload({ auto: true }))).toBe('Cuando abras un juego, Norvel lo verá en unos segundos y le dará el equipo.');
  });
});

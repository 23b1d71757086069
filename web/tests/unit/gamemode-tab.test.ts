// The Modo juego tab: its hints name only the controls that are on the screen, and a failed read
// says what failed right under the cards.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import type { GamesPayload } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { default: GameModeTab } = await import('../../src/pages/automation/GameModeTab.svelte');
const { gameModeStore } = await import('../../src/stores/gamemode.svelte');
const { appStore } = await import('../../src/stores/app.svelte');

const payload = (p: Partial<GamesPayload> = {}): GamesPayload => ({
  report: { running: [], libraries: [], network_priority: [], session: null },
  steps: [], auto: false, power: true, priority: true, laptop: false, network: [],
  ...p,
});

beforeEach(() => {
  fake.reset();
  fake.reply('listenEvent', () => () => {});
  fake.reply('history_list', []);
  gameModeStore.payload = null;
  gameModeStore.notice = null;
  appStore.platform = { os: 'linux', elevated: false, can_elevate: false };
});

describe('GameModeTab', () => {
  it('names no switch when the games report cannot be read, and says why', async () => {
    fake.fail('games_report', 'Esta función aún no está disponible.');
    render(GameModeTab);
    const line = await screen.findByText(/No se pudo leer el estado del modo juego/);
    expect(line.textContent).toBe('No se pudo leer el estado del modo juego: Esta función aún no está disponible.');
    expect(screen.getByText('Ningún juego en marcha')).toBeInTheDocument();
    expect(screen.queryByText(/Activar al abrir un juego/)).toBeNull();
    // The line follows the cards directly, inside the tab.
    const tab = line.closest('.gaming')!;
    expect(tab.lastElementChild).toBe(line);
  });

  it('names the switch only beside it on Linux', async () => {
    fake.reply('games_report', payload());
    render(GameModeTab);
    await screen.findByText('Activa «Activar al abrir un juego» para que empiece solo.');
    expect(screen.getByText('Activar al abrir un juego')).toBeInTheDocument();
    expect(screen.getByText('Registrar en GameMode de Feral')).toBeInTheDocument();
    expect(screen.getByText(/La prioridad de red por juego es de Windows/)).toBeInTheDocument();
  });

  const celeste = { pid: 9, name: 'Celeste', process: 'Celeste', exe: '/home/u/Games/Celeste/Celeste', source: 'library' as const };
  const session = { game: celeste, started_at: 1700000000, previous_power: null, gamemode_registered: false };
  const playing = (steps: GamesPayload['steps']) =>
    payload({ report: { running: [celeste], libraries: [], network_priority: [], session }, steps });

  it('says plainly that a Linux session changed nothing, and what would let it', async () => {
    // No power profile service and no GameMode: the session is kept, but it is no game mode.
    fake.reply('games_report', playing([
      { id: 'power', status: 'unsupported' }, { id: 'gamemode', status: 'unsupported', detail: 'Instala GameMode de Feral para esto' },
    ]));
    render(GameModeTab);
    await screen.findByText('Celeste está en marcha');
    expect(screen.queryByText('Jugando a Celeste')).toBeNull();
    expect(screen.getByText('El modo juego no pudo cambiar nada en este equipo.')).toBeInTheDocument();
    expect(screen.getByText('Perfil de energía Rendimiento: falta el servicio de perfiles de energía')).toBeInTheDocument();
    expect(screen.getByText('GameMode de Feral: instala GameMode de Feral para esto')).toBeInTheDocument();
    expect(screen.getByText(
      'Instala GameMode o el servicio de perfiles de energía (power-profiles-daemon) y vuelve a activarlo.',
    )).toBeInTheDocument();
    expect(screen.queryByText(/powerprofilesctl/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Terminar ahora' })).toBeInTheDocument();
  });

  it('shows a session that changed something as game mode playing', async () => {
    fake.reply('games_report', playing([
      { id: 'power', status: 'done' }, { id: 'gamemode', status: 'unsupported', detail: 'Instala GameMode de Feral para esto' },
    ]));
    render(GameModeTab);
    await screen.findByText('Jugando a Celeste');
    expect(screen.getByText('Perfil de energía Rendimiento')).toBeInTheDocument();
    expect(screen.queryByText('El modo juego no pudo cambiar nada en este equipo.')).toBeNull();
    expect(screen.queryByText(/vuelve a activarlo/)).toBeNull();
  });
});

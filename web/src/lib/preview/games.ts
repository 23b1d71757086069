// The browser preview's games: the running demo game, its game-mode session and network priority.
import type {
  GameModeReport, GameSession, GamesPayload, GameStep, NetworkRow, RunningGame, TweakReport,
} from '../types';
import { pushHistory } from './shell';
import { nowSecs, wait, type PreviewWorld } from './world';

export function gamesPreview(w: PreviewWorld) {
  const { loadedAt } = w;
  const demoGame: RunningGame = {
    pid: 18422, name: 'Horizonte Final', process: 'HorizonteFinal.exe',
    exe: 'C:\\Games\\Steam\\steamapps\\common\\Horizonte Final\\HorizonteFinal.exe', source: 'library',
  };
  let gameSession: GameSession | null = {
    game: demoGame, started_at: loadedAt - 47 * 60, previous_power: 'balanced', gamemode_registered: false,
  };
  let gameSteps: GameStep[] = [{ id: 'power', status: 'done' }, { id: 'priority', status: 'done' }];
  let gameOptions = { auto: true, power: true, priority: true };
  const networkRows: NetworkRow[] = [
    { name: 'Horizonte Final', process: 'HorizonteFinal.exe', running: true, on: true },
    { name: 'Liga de Pilotos', process: 'LigaPilotos.exe', running: false, on: false },
    { name: 'Reinos de Piedra', process: null, running: false, on: false },
    { name: 'Órbita Cero', process: null, running: false, on: false },
    { name: 'Puzle Nocturno', process: null, running: false, on: false },
  ];

  return {
    async games_report(): Promise<GamesPayload> {
      await wait(250);
      return {
        report: {
          running: [demoGame],
          libraries: [
            'C:\\Games\\Steam\\steamapps\\common',
            'C:\\Program Files\\Epic Games',
            'D:\\SteamLibrary\\steamapps\\common',
          ],
          network_priority: networkRows.filter((r) => r.on && r.process).map((r) => r.process!.toLowerCase()),
          session: gameSession,
        },
        steps: gameSession ? gameSteps : [],
        ...gameOptions,
        laptop: false,
        network: networkRows.map((r) => ({ ...r })),
      };
    },

    async game_mode_start({ pid, power, priority }: { pid: number; power: boolean; priority: boolean }): Promise<GameModeReport> {
      await wait(900);
      if (pid !== demoGame.pid) return { session: null, steps: [] };
      gameSession = { game: demoGame, started_at: nowSecs(), previous_power: 'balanced', gamemode_registered: false };
      gameSteps = [
        { id: 'power', status: power ? 'done' : 'skipped' },
        { id: 'priority', status: priority ? 'done' : 'skipped' },
      ];
      return { session: gameSession, steps: gameSteps };
    },

    async game_mode_stop(): Promise<GameModeReport> {
      await wait(700);
      if (gameSession) {
        const now = nowSecs();
        pushHistory(w, {
          date: now, freed_bytes: 0, removed: 0, ids: ['game_mode'], title: gameSession.game.name,
          duration_secs: Math.max(0, now - gameSession.started_at),
        });
      }
      gameSession = null;
      gameSteps = [];
      return { session: null, steps: [{ id: 'power', status: 'done' }] };
    },

    async game_mode_settings({ auto, power, priority }: { auto: boolean; power: boolean; priority: boolean }): Promise<void> {
      gameOptions = { auto, power, priority };
    },

    async game_network({ process, on }: { process: string; name: string; on: boolean }): Promise<TweakReport> {
      await wait(600);
      const row = networkRows.find((r) => r.process?.toLowerCase() === process.toLowerCase());
      if (row) row.on = on;
      return {
        outcomes: [{ id: `qos:${process.toLowerCase()}`, status: on ? 'applied' : 'undone' }],
        reboot: on ? 'restart' : 'none',
      };
    },
  };
}

// The Modo juego tab: the last games payload, the start and stop of a session, the three options
// and the per-game network priority. Every reply is applied when it arrives (no run number).
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { errorText } from '../lib/errors';
import type { GamesPayload, GameStep, NetworkRow } from '../lib/types';
import { historyStore } from './history.svelte';
import type { Notice } from './notice';

export interface GameOptions {
  auto: boolean;
  power: boolean;
  priority: boolean;
}

const lowerFirst = (text: string) => (text ? text[0].toLowerCase() + text.slice(1) : text);

/** The line of one step of the last start. */
export function stepText(step: GameStep, linux = false): string {
  const label =
    step.id === 'power'
      ? linux ? 'Perfil de energía Rendimiento' : 'Plan Norvel · Juego'
      : step.id === 'gamemode' ? 'GameMode de Feral' : 'Prioridad alta';
  if (step.status === 'done') return step.id === 'power' && !linux ? 'Plan Norvel · Juego activo' : label;
  let reason: string;
  switch (step.status) {
    case 'skipped':
      reason = 'desactivado en las opciones';
      break;
    case 'needs_admin':
      reason = 'necesita permisos de administrador';
      break;
    case 'unsupported':
      reason = step.detail || (linux && step.id === 'power' ? 'falta el servicio de perfiles de energía' : 'no disponible en este equipo');
      break;
    default:
      reason = step.detail || 'no se pudo aplicar';
  }
  return `${label}: ${lowerFirst(reason)}`;
}

/** True when a start's steps changed nothing on the machine: there are steps and none took effect. */
export function changedNothing(steps: GameStep[]): boolean {
  return steps.length > 0 && steps.every((s) => s.status !== 'done');
}

/**
 * What would let game mode change something, after a start whose steps all came to nothing: the
 * software to install for what this machine lacks, the options to switch on, administrator rights.
 * Null when none of those would help (a step that was tried and failed says why on its own line).
 */
export function nothingChangedHint(steps: GameStep[], linux = false): string | null {
  const installs: string[] = [];
  const options: string[] = [];
  let admin = false;
  for (const step of steps) {
    if (step.status === 'unsupported' && step.id === 'gamemode') installs.unshift('GameMode');
    else if (step.status === 'unsupported' && step.id === 'power' && linux) installs.push('el servicio de perfiles de energía (power-profiles-daemon)');
    else if (step.status === 'skipped') {
      options.push(step.id === 'power' ? 'Plan de energía de juego' : linux ? 'Registrar en GameMode de Feral' : 'Prioridad alta para el juego');
    } else if (step.status === 'needs_admin') admin = true;
  }
  const lines: string[] = [];
  if (installs.length) lines.push(`Instala ${installs.join(' o ')} y vuelve a activarlo.`);
  if (options.length) lines.push(`Activa ${options.map((o) => `«${o}»`).join(' o ')} en las opciones.`);
  if (admin) lines.push('Abre Norvel como administrador para que pueda crear su plan de energía.');
  return lines.length ? lines.join(' ') : null;
}

const timeFormat = new Intl.DateTimeFormat('es-ES', { hour: '2-digit', minute: '2-digit' });

export function sessionStart(startedAt: number): string {
  return timeFormat.format(new Date(startedAt * 1000));
}

/**
 * The line under "Ningún juego en marcha". It names the switch «Activar al abrir un juego» only
 * when the options card that holds it is on the screen, that is once a games report was read.
 */
export function idleHint(payload: GamesPayload | null): string | null {
  if (!payload) return null;
  return payload.auto
    ? 'Cuando abras un juego, Norvel lo verá en unos segundos y le dará el equipo.'
    : 'Activa «Activar al abrir un juego» para que empiece solo.';
}

export class GameModeStore {
  payload = $state.raw<GamesPayload | null>(null);
  loading = $state(false);
  working = new SvelteSet<string>();
  notice = $state<Notice | null>(null);
  unlisten: (() => void) | null = null;
  #subscribing = false;
  /** Raised by every watch and unwatch, so a subscription that lands after an unwatch is ended. */
  #generation = 0;

  session = $derived(this.payload?.report.session ?? null);

  async load(): Promise<void> {
    this.loading = this.payload === null;
    try {
      this.payload = await cmd.games_report();
    } catch (error) {
      this.notice = { text: `No se pudo leer el estado del modo juego: ${errorText(error)}`, ok: false };
    }
    this.loading = false;
  }

  /** Follows the shell's "game-mode" event: any session change reads the state and the history again. */
  async watch(): Promise<void> {
    if (this.unlisten || this.#subscribing) return;
    this.#subscribing = true;
    const generation = ++this.#generation;
    try {
      const unlisten = await cmd.listenEvent('game-mode', () => {
        void this.load();
        void historyStore.load();
      });
      if (generation === this.#generation) this.unlisten = unlisten;
      else unlisten();
    } catch {
      // Without the event the 5 s poll still keeps the tab fresh.
    } finally {
      if (generation === this.#generation) this.#subscribing = false;
    }
  }

  unwatch(): void {
    this.#generation++;
    this.#subscribing = false;
    this.unlisten?.();
    this.unlisten = null;
  }

  async stop(): Promise<void> {
    if (this.working.has('stop')) return;
    this.working.add('stop');
    try {
      const reply = await cmd.game_mode_stop();
      this.notice = reply.steps.some((s) => s.status !== 'done')
        ? { text: 'No se pudo volver al plan de energía anterior. Norvel lo intentará de nuevo.', ok: false }
        : { text: 'Modo juego terminado: todo vuelve a como estaba.', ok: true };
      await this.load();
      await historyStore.load();
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    } finally {
      this.working.delete('stop');
    }
  }

  async start(pid: number): Promise<void> {
    if (this.working.has('start') || !this.payload) return;
    this.working.add('start');
    try {
      const reply = await cmd.game_mode_start(pid, this.payload.power, this.payload.priority);
      this.notice = reply.session ? null : { text: 'Ese juego ya no está en marcha.', ok: false };
      await this.load();
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    } finally {
      this.working.delete('start');
    }
  }

  /**
   * Shows the changed options at once and saves all three. When saving fails the options go back
   * to what was shown before, so the card never shows settings that were not saved.
   */
  async setOptions(change: Partial<GameOptions>): Promise<void> {
    const before = this.payload;
    if (!before) return;
    const next = { ...before, ...change };
    this.payload = next;
    try {
      await cmd.game_mode_settings(next.auto, next.power, next.priority);
    } catch (error) {
      if (this.payload === next) this.payload = { ...next, auto: before.auto, power: before.power, priority: before.priority };
      this.notice = { text: `No se pudieron guardar las opciones: ${errorText(error)}`, ok: false };
    }
  }

  async setNetwork(row: NetworkRow, on: boolean): Promise<void> {
    const process = row.process;
    if (!process || this.working.has(process)) return;
    this.working.add(process);
    try {
      const report = await cmd.game_network(process, row.name, on);
      const statuses = report.outcomes.map((o) => o.status);
      if (statuses.includes('needs_admin')) {
        this.notice = { text: 'La prioridad de red necesita permisos de administrador.', ok: false };
      } else if (statuses.length === 0 || statuses.some((s) => s !== 'applied' && s !== 'already_applied' && s !== 'undone')) {
        // A reply that changed nothing is no success either.
        this.notice = { text: `No se pudo cambiar la prioridad de red de ${row.name}.`, ok: false };
      } else {
        this.notice = {
          text: on ? `Prioridad de red para ${row.name}: se aplica al reiniciar.` : `Prioridad de red quitada a ${row.name}.`,
          ok: true,
        };
      }
      await this.load();
    } catch (error) {
      this.notice = { text: errorText(error), ok: false };
    } finally {
      this.working.delete(process);
    }
  }
}

export const gameModeStore = new GameModeStore();

// The tweaks store of the Automatización module: which tweaks are suggested and tickable, load and quiet load, apply,
// undo notices, restore points (a created point stays created when the list cannot be read), the
// titles of journal entries and the machine lines.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Machine, TweakStatus } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const auto = await import('../../src/stores/tweaks.svelte');
const { lightenStore } = await import('../../src/stores/lighten.svelte');
const { TweaksStore, isSuggested, isTweakTickable, restorePointText, machineHeadline, machineSummary, shownRestorePoints, restorePointTime } = auto;

const tweak = (id: string, p: Partial<TweakStatus> = {}): TweakStatus => ({
  id, platform: 'windows', category: 'performance', title: { es: `Ajuste ${id}`, en: id }, description: { es: 'd', en: 'd' },
  impact: 'low', reboot: 'none', recommended: true, state: 'not_applied', undoable: false, needs_admin: false, ...p,
});
const machine: Machine = {
  platform: 'windows', os_name: 'Windows 11 Pro', build: '1', model: null, chassis: 'desktop', has_battery: false,
  cpu_vendor: 'amd', cpu_name: 'Ryzen', cores: 8, threads: 16, gpus: [], memory_bytes: 32 * 2 ** 30, boot_disk: 'ssd',
};
const TWEAKS = [
  tweak('a'), tweak('b', { state: 'partial' }), tweak('c', { state: 'unknown' }), tweak('d', { state: 'applied' }),
  tweak('e', { misfit: 'Solo para Windows 10' }), tweak('f', { recommended: false }), tweak('g', { state: 'not_applicable' }),
];

function answerRefresh(tweaks = TWEAKS, journal = [{ tweak_id: 'a', applied_at: 5, changes: [] }, { tweak_id: 'b', applied_at: 9, changes: [] }]) {
  fake.reply('machine_info', machine);
  fake.reply('tweaks_status', tweaks);
  fake.reply('tweak_journal', { version: 1, entries: journal });
  fake.reply('restore_points', { kind: 'system_restore', supported: true, points: [] });
}

beforeEach(() => {
  fake.reset();
  fake.reply('history_record', []);
});

describe('tweak rules', () => {
  it.each([
    ['not applied', {}, true, true],
    ['partial', { state: 'partial' as const }, true, true],
    ['unknown', { state: 'unknown' as const }, true, true],
    ['applied', { state: 'applied' as const }, false, false],
    ['not applicable', { state: 'not_applicable' as const }, false, false],
    ['with a misfit', { misfit: 'Solo para discos duros mecánicos' }, false, false],
    ['not recommended', { recommended: false }, false, true],
  ])('a tweak %s: suggested %s, tickable %s', (_n, p, suggested, tickable) => {
    expect(isSuggested(tweak('x', p))).toBe(suggested);
    expect(isTweakTickable(tweak('x', p))).toBe(tickable);
  });

  it.each([
    [{ kind: 'system_restore', status: 'created' }, 'Antes se creó un punto de restauración del sistema.'],
    [{ kind: 'apfs_snapshot', status: 'created' }, 'Antes se creó una instantánea local.'],
    [{ kind: 'system_restore', status: 'recent_exists' }, 'Ya había un punto de restauración de hoy: Windows solo crea uno al día.'],
    [{ kind: 'system_restore', status: 'disabled' }, 'La protección del sistema está apagada, así que no hay punto de restauración. Los cambios se pueden deshacer igualmente.'],
    [null, 'No se pudo crear el punto de restauración. Los cambios se pueden deshacer igualmente.'],
  ])('restore point %j', (r, text) => expect(restorePointText(r as never)).toBe(text));

  it.each([
    [null, 'Tu equipo', ''],
    [machine, 'Sobremesa · Ryzen', 'Windows 11 Pro · 32 GB · SSD'],
    [{ ...machine, model: 'ThinkPad X1', chassis: 'laptop' as const, boot_disk: 'hdd' as const }, 'ThinkPad X1 · Ryzen', 'Windows 11 Pro · 32 GB · Disco duro'],
    [{ ...machine, chassis: 'laptop' as const, cpu_name: '', memory_bytes: 0, boot_disk: 'unknown' as const }, 'Portátil', 'Windows 11 Pro'],
    [{ ...machine, chassis: 'unknown' as const }, 'Equipo · Ryzen', 'Windows 11 Pro · 32 GB · SSD'],
  ])('machine lines of %#', (m, headline, summary) => {
    expect(machineHeadline(m)).toBe(headline);
    expect(machineSummary(m)).toBe(summary);
  });

  it('lists the six newest restore points newest first, with the id when the time is unreadable', () => {
    const points = Array.from({ length: 8 }, (_, k) => ({ id: String(k), description: '', created: k === 7 ? 'nunca' : null }));
    expect(shownRestorePoints({ kind: 'system_restore', supported: true, points }).map((p) => p.id)).toEqual(['7', '6', '5', '4', '3', '2']);
    expect(restorePointTime(points[7])).toBe('7');
    expect(restorePointTime({ id: '1', created: '2026-03-05T14:07:00.000+01:00' })).toMatch(/5 de marzo.*\d{2}:\d{2}/);
  });
});

describe('tweak load', () => {
  it('ticks the suggested tweaks, sorts the journal newest first and opens Recomendados', async () => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load('windows');
    expect(s.phase).toBe('ready');
    expect([...s.selection]).toEqual(['a', 'b', 'c']);
    expect(s.suggested.map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(s.journal.map((e) => e.tweak_id)).toEqual(['b', 'a']);
    expect(s.tab).toBe('recommended');
  });

  it('keeps Modo juego on the first load after openGaming, and not on later loads', async () => {
    const s = new TweaksStore();
    s.openGaming();
    expect([s.phase, s.tab]).toEqual(['ready', 'gaming']);
    answerRefresh();
    await s.load();
    expect(s.tab).toBe('gaming');
    await s.load();
    expect(s.tab).toBe('recommended');
  });

  it('fails on a tweak command error but not on a restore-point one', async () => {
    const s = new TweaksStore();
    answerRefresh();
    fake.fail('restore_points', 'x');
    await s.load();
    expect(s.phase).toBe('ready');
    expect(s.restorePoints).toBeNull();
    fake.fail('tweak_journal', 'No se pudo leer el diario.');
    await s.load('linux');
    expect(s.status).toBe('Reconociendo tu equipo y sus ajustes de GNOME…');
    expect([s.phase, s.error]).toEqual(['failed', 'No se pudo leer el diario.']);
  });

  it('a quiet load adds suggestions without clearing, and a failure only sets the notice', async () => {
    const s = new TweaksStore();
    s.selection.add('f');
    fake.fail('tweaks_status', 'sin acceso');
    fake.reply('machine_info', machine);
    fake.reply('tweak_journal', { version: 1, entries: [] });
    await s.loadQuietly();
    expect([s.phase, s.loaded, s.notice]).toEqual(['idle', false, { text: 'sin acceso', ok: false }]);
    answerRefresh();
    await s.loadQuietly();
    expect([...s.selection]).toEqual(['f', 'a', 'b', 'c']);
    expect([s.phase, s.loaded]).toEqual(['ready', true]);
    await s.loadQuietly();
    expect(fake.of('tweaks_status')).toHaveLength(2);
  });
});

describe('tweak apply and undo', () => {
  it('applies the ticked ids in list order, shows progress titles, records and clears', async () => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load();
    s.toggle('f');
    const run = s.applySelected();
    expect(s.status).toBe('Creando un punto de restauración para poder volver atrás…');
    const call = fake.last('tweak_apply');
    expect(call.args.slice(0, 2)).toEqual([['a', 'b', 'c', 'f'], true]);
    (call.args[2] as (e: unknown) => void)({ event: 'progress', task: 'tweak-apply', done: 0, total: 4, detail: 'Ajuste a' });
    expect(s.status).toBe('Ajuste a');
    call.resolve({
      outcomes: [{ id: 'a', status: 'applied' }, { id: 'b', status: 'applied' }, { id: 'c', status: 'already_applied' }, { id: 'f', status: 'needs_admin' }],
      reboot: 'logoff', restore_point: { kind: 'system_restore', status: 'needs_admin' },
    });
    await run;
    await settle();
    expect(s.phase).toBe('done');
    expect(s.restoreResult?.status).toBe('needs_admin');
    expect(s.selection.size).toBe(0);
    expect(fake.last('history_record').args).toEqual([0, 2, ['automation']]);
    s.finish();
    expect([s.phase, s.tab, s.report]).toEqual(['ready', 'settings', null]);
  });

  it('an apply that changes nothing records nothing; a failed apply keeps the selection', async () => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load();
    fake.reply('tweak_apply', { outcomes: [{ id: 'a', status: 'already_applied' }], reboot: 'none' });
    await s.applySelected();
    await settle();
    expect(fake.of('history_record')).toHaveLength(0);
    s.phase = 'ready';
    s.toggle('a');
    fake.fail('tweak_apply', 'Acceso denegado.');
    await s.applySelected();
    expect([s.phase, s.error, [...s.selection]]).toEqual(['failed', 'Acceso denegado.', ['a']]);
  });

  it.each([
    ['one undone', 'a', [{ id: 'a', status: 'undone' }], 'Ajuste deshecho: el valor de antes está de vuelta.', true],
    ['all undone', undefined, [{ id: 'a', status: 'undone' }], 'Todo está como antes de Norvel.', true],
    ['empty journal', undefined, [], 'Todo está como antes de Norvel.', true],
    ['one needs admin', undefined, [{ id: 'a', status: 'needs_admin' }, { id: 'b', status: 'failed' }], 'Algún ajuste necesita permisos de administrador para deshacerse.', false],
    ['not in journal', 'a', [{ id: 'a', status: 'not_in_journal' }], 'No se pudo deshacer todo. Vuelve a intentarlo.', false],
    ['a failed call', 'a', null, 'No se pudo deshacer todo. Vuelve a intentarlo. Acceso denegado.', false],
  ])('undo with %s', async (_n, id, outcomes, text, ok) => {
    const s = new TweaksStore();
    answerRefresh();
    if (outcomes) fake.reply('tweak_undo', { outcomes, reboot: 'none' });
    else fake.fail('tweak_undo', 'Acceso denegado.');
    await s.undo(id);
    expect(fake.last('tweak_undo').args[0]).toEqual(id === undefined ? [] : [id]);
    expect(s.notice).toEqual({ text, ok });
    expect(s.working.size).toBe(0);
  });
});

describe('notices belong to their tab', () => {
  it('shows a notice only on the tab whose action raised it, and drops it once the user leaves that tab', async () => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load();
    s.showTab('backups');
    fake.reply('tweak_undo', { outcomes: [{ id: 'a', status: 'undone' }], reboot: 'none' });
    await s.undo();
    expect(s.shownNotice).toEqual({ text: 'Todo está como antes de Norvel.', ok: true });
    for (const tab of ['recommended', 'settings', 'gaming', 'lighten'] as const) {
      s.showTab(tab);
      expect([tab, s.shownNotice]).toEqual([tab, null]);
    }
    s.showTab('backups');
    expect(s.shownNotice).toBeNull();
  });

  it('a reply that lands while the user is on another tab waits on its own tab', async () => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load();
    s.showTab('backups');
    const undo = s.undo('a');
    s.showTab('recommended');
    fake.last('tweak_undo').resolve({ outcomes: [{ id: 'a', status: 'undone' }], reboot: 'none' });
    await undo;
    expect(s.shownNotice).toBeNull();
    s.showTab('gaming');
    expect(s.shownNotice).toBeNull();
    s.showTab('backups');
    expect(s.shownNotice?.text).toBe('Ajuste deshecho: el valor de antes está de vuelta.');
    // Opening Modo juego from the intro and finishing an apply change tabs the same way.
    s.openGaming();
    expect(s.notice).toBeNull();
  });
});

describe('restore points', () => {
  it('reports a created point as created even when the list read afterwards fails', async () => {
    const s = new TweaksStore();
    fake.reply('restore_point_create', { kind: 'system_restore', status: 'created' });
    fake.fail('restore_points', 'La lista no responde.');
    await s.createRestorePoint();
    expect(fake.last('restore_point_create').args).toEqual(['Norvel']);
    expect(s.restoreResult?.status).toBe('created');
    expect(s.notice).toEqual({ text: 'Antes se creó un punto de restauración del sistema.', ok: true });
    expect(s.listError).toBe('La lista no responde.');
  });

  it.each([
    ['recent point', { kind: 'system_restore', status: 'recent_exists' }, 'Ya había un punto de restauración de hoy: Windows solo crea uno al día.', false],
    ['failed create', null, 'No se pudo crear el punto de restauración. Los cambios se pueden deshacer igualmente. Acceso denegado.', false],
  ])('a %s is a warning', async (_n, reply, text, ok) => {
    const s = new TweaksStore();
    if (reply) fake.reply('restore_point_create', reply);
    else fake.fail('restore_point_create', 'Acceso denegado.');
    fake.reply('restore_points', { kind: 'system_restore', supported: true, points: [] });
    await s.createRestorePoint();
    expect(s.notice).toEqual({ text, ok });
    expect(s.listError).toBeNull();
  });

  it.each([
    ['created', { kind: 'system_restore', status: 'created' }, 'Protección del sistema activada. Ya puedes crear puntos de restauración.', true],
    ['needs admin', { kind: 'system_restore', status: 'needs_admin' }, 'No se creó el punto de restauración: Windows pide permisos de administrador. Los cambios se pueden deshacer igualmente.', false],
    ['a failed call', null, 'No se pudo activar la protección del sistema. Acceso denegado.', false],
  ])('enable %s', async (_n, reply, text, ok) => {
    const s = new TweaksStore();
    if (reply) fake.reply('restore_point_enable', reply);
    else fake.fail('restore_point_enable', 'Acceso denegado.');
    await s.enableRestorePoints();
    expect(s.notice).toEqual({ text, ok });
    expect(fake.of('restore_points')).toHaveLength(0);
  });
});

describe('journal titles', () => {
  it.each([
    ['a', 'Ajuste a'],
    ['startup:run:HKCU:Spotify', 'Spotify App no se abre al iniciar'],
    ['startup:C:\\Users\\u\\Startup\\Notas.LNK', 'Notas no se abre al iniciar'],
    ['startup:/home/u/.config/autostart/nube.desktop', 'nube no se abre al iniciar'],
    ['qos:juego.exe', 'qos:juego.exe'],
  ])('%s reads %s', async (id, title) => {
    const s = new TweaksStore();
    answerRefresh();
    await s.load();
    lightenStore.startup = [{
      id: 'run:HKCU:Spotify', name: 'Spotify', label: null, program: null, path: null, location: 'registry_user_run',
      removable: true, needs_admin: false, run_at_load: null, keep_alive: null, enabled: true, owner_app: 'Spotify App', toggleable: true,
    }];
    expect(s.title(id)).toBe(title);
  });
});

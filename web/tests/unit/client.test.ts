// The command client inside the shell: what each wrapper posts, how replies, channels and events
// come back. A fake bridge stands in for the shell.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Commands = typeof import('../../src/lib/commands');
type Bridge = typeof import('../../src/lib/bridge');

interface Posted {
  id: number;
  kind: string;
  cmd?: string;
  args?: Record<string, unknown>;
  [key: string]: unknown;
}

let posted: Posted[];
let cmd: Commands;
let bridge: Bridge;

function shell() {
  return window.__NORVEL__ as Required<NonNullable<Window['__NORVEL__']>>;
}

function last(): Posted {
  return posted[posted.length - 1];
}

beforeEach(async () => {
  posted = [];
  vi.resetModules();
  window.__NORVEL__ = { post: (text: string) => posted.push(JSON.parse(text)) };
  bridge = await import('../../src/lib/bridge');
  cmd = await import('../../src/lib/commands');
});

afterEach(() => {
  delete window.__NORVEL__;
});

describe('presence', () => {
  it('is in the shell as soon as the bridge object exists, before any answer', () => {
    expect(cmd.inShell).toBe(true);
    expect(typeof shell().reply).toBe('function');
    expect(typeof shell().channel).toBe('function');
    expect(typeof shell().emit).toBe('function');
  });
});

describe('wrappers send exactly their argument objects', () => {
  const noop = () => {};
  const cases: [string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>][] = [
    ['list_rules', (c) => c.list_rules(), 'list_rules', {}],
    ['cancel without task', (c) => c.cancel(), 'cancel', {}],
    ['cancel with task', (c) => c.cancel('spacemap'), 'cancel', { task: 'spacemap' }],
    ['platform_info', (c) => c.platform_info(), 'platform_info', {}],
    ['relaunch_elevated', (c) => c.relaunch_elevated(), 'relaunch_elevated', {}],
    ['reveal_path', (c) => c.reveal_path('C:\\a'), 'reveal_path', { path: 'C:\\a' }],
    ['open_settings', (c) => c.open_settings('ms-settings:x'), 'open_settings', { uri: 'ms-settings:x' }],
    ['close_app', (c) => c.close_app('chrome'), 'close_app', { name: 'chrome' }],
    ['get_settings', (c) => c.get_settings(), 'get_settings', {}],
    ['set_settings', (c) => c.set_settings({ onboarding_done: true, tray: false }), 'set_settings', { settings: { onboarding_done: true, tray: false } }],
    ['open_main', (c) => c.open_main(true), 'open_main', { scan: true }],
    ['history_list', (c) => c.history_list(), 'history_list', {}],
    ['history_record', (c) => c.history_record(5, 2, ['a']), 'history_record', { freedBytes: 5, removed: 2, ids: ['a'] }],
    ['history_record of a move', (c) => c.history_record(0, 6, ['clutter'], 102), 'history_record',
      { freedBytes: 0, removed: 6, ids: ['clutter'], movedBytes: 102 }],
    ['system_info without a value sends null', (c) => c.system_info(), 'system_info', { junkBytes: null }],
    ['system_info with a value', (c) => c.system_info(0), 'system_info', { junkBytes: 0 }],
    ['system_live', (c) => c.system_live(), 'system_live', {}],
    ['machine_info', (c) => c.machine_info(), 'machine_info', {}],
    ['trash_files', (c) => c.trash_files([{ path: 'x', path_bytes: null }]), 'trash_files', { paths: [{ path: 'x', path_bytes: null }] }],
    ['tweaks_status', (c) => c.tweaks_status(), 'tweaks_status', {}],
    ['tweak_journal', (c) => c.tweak_journal(), 'tweak_journal', {}],
    ['restore_points', (c) => c.restore_points(), 'restore_points', {}],
    ['restore_point_create', (c) => c.restore_point_create('Norvel'), 'restore_point_create', { description: 'Norvel' }],
    ['restore_point_enable', (c) => c.restore_point_enable(), 'restore_point_enable', {}],
    ['uninstall_app', (c) => c.uninstall_app('id', ['l']), 'uninstall_app', { app: 'id', leftovers: ['l'] }],
    ['close_app_by_id', (c) => c.close_app_by_id('id'), 'close_app_by_id', { id: 'id' }],
    ['startup_remove', (c) => c.startup_remove('s'), 'startup_remove', { id: 's' }],
    ['startup_toggle', (c) => c.startup_toggle('s', false), 'startup_toggle', { id: 's', enabled: false }],
    ['preinstalled_report', (c) => c.preinstalled_report(), 'preinstalled_report', {}],
    ['preinstalled_remove', (c) => c.preinstalled_remove(['a']), 'preinstalled_remove', { ids: ['a'] }],
    ['preinstalled_restore', (c) => c.preinstalled_restore(['a']), 'preinstalled_restore', { ids: ['a'] }],
    ['games_report', (c) => c.games_report(), 'games_report', {}],
    ['game_mode_start', (c) => c.game_mode_start(12, true, false), 'game_mode_start', { pid: 12, power: true, priority: false }],
    ['game_mode_stop', (c) => c.game_mode_stop(), 'game_mode_stop', {}],
    ['game_mode_settings', (c) => c.game_mode_settings(true, false, true), 'game_mode_settings', { auto: true, power: false, priority: true }],
    ['game_network', (c) => c.game_network('g.exe', 'G', true), 'game_network', { process: 'g.exe', name: 'G', on: true }],
    ['maintenance_probe', (c) => c.maintenance_probe(), 'maintenance_probe', {}],
    ['maintenance_run', (c) => c.maintenance_run(['dns']), 'maintenance_run', { ids: ['dns'] }],
    ['protection_check', (c) => c.protection_check(), 'protection_check', {}],
    ['cloud_free', (c) => c.cloud_free(['p']), 'cloud_free', { paths: ['p'] }],
  ];
  it.each(cases)('%s', async (_name, call, name, args) => {
    const result = call(cmd);
    expect(last()).toEqual({ id: last().id, kind: 'invoke', cmd: name, args });
    shell().reply(last().id, true, null);
    await result;
  });

  const channelCases: [string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>][] = [
    ['scan sends no rule filter', (c) => c.scan(noop), 'scan', { ruleIds: null }],
    ['clean with the analysis it confirms', (c) => c.clean(['r'], ['p'], { started: 5, items: [{ path: 'q', is_dir: true }], cut: ['r'] }, noop),
      'clean', { ruleIds: ['r'], exclude: ['p'], analysis: { started: 5, items: [{ path: 'q', is_dir: true }], cut: ['r'] } }],
    ['lens of the home folder', (c) => c.lens(null), 'lens', { path: null, depth: 3, top: 40 }],
    ['lens of a folder', (c) => c.lens({ path: 'C:\\Users\\x\\Videos', path_bytes: null }), 'lens',
      { path: { path: 'C:\\Users\\x\\Videos', path_bytes: null }, depth: 2, top: 30 }],
    ['large_files', (c) => c.large_files(noop), 'large_files', { minMb: 50 }],
    ['duplicates', (c) => c.duplicates(noop), 'duplicates', { minKb: 1024 }],
    ['tweak_apply', (c) => c.tweak_apply(['t'], true), 'tweak_apply', { ids: ['t'], restorePoint: true }],
    ['tweak_undo defaults to all', (c) => c.tweak_undo(), 'tweak_undo', { ids: [] }],
    ['apps', (c) => c.apps(noop), 'apps', {}],
    ['cloud_scan', (c) => c.cloud_scan(noop), 'cloud_scan', {}],
  ];
  it.each(channelCases)('%s, with a channel reference under onEvent', async (_name, call, name, args) => {
    const result = call(cmd);
    const sent = last();
    expect(sent.cmd).toBe(name);
    const { onEvent, ...rest } = sent.args!;
    expect(rest).toEqual(args);
    expect(onEvent).toMatch(/^__CHANNEL__:\d+$/);
    shell().reply(sent.id, true, null);
    await result;
  });

  it('covers every command wrapper of the client', () => {
    const names = new Set([...cases.map((c) => c[2]), ...channelCases.map((c) => c[2]), 'startup']);
    // The wrappers are the client's snake_case functions, each named after its command.
    const wrappers = Object.keys(cmd).filter((key) => /^[a-z]+(_[a-z]+)*$/.test(key));
    expect([...names].sort()).toEqual(wrappers.sort());
  });
});

describe('replies', () => {
  it('resolves with the reply and rejects with the error value unchanged', async () => {
    const ok = cmd.get_settings();
    shell().reply(last().id, true, { onboarding_done: true, tray: true });
    await expect(ok).resolves.toEqual({ onboarding_done: true, tray: true });

    const bad = cmd.set_settings({ onboarding_done: true, tray: true });
    shell().reply(last().id, false, 'No se encontró la carpeta de configuración.');
    await expect(bad).rejects.toBe('No se encontró la carpeta de configuración.');
  });

  it('matches replies to requests by id, whatever their order', async () => {
    const a = cmd.close_app('a');
    const idA = last().id;
    const b = cmd.close_app('b');
    const idB = last().id;
    expect(idA).not.toBe(idB);
    shell().reply(idB, true, 2);
    shell().reply(idA, true, 1);
    shell().reply(idA, true, 99); // a second answer to one request is ignored
    await expect(a).resolves.toBe(1);
    await expect(b).resolves.toBe(2);
  });

  it('unwraps the startup report into its items', async () => {
    const items = cmd.startup();
    expect(last()).toMatchObject({ kind: 'invoke', cmd: 'startup', args: {} });
    shell().reply(last().id, true, { items: [{ id: 'x' }], duration_ms: 3 });
    await expect(items).resolves.toEqual([{ id: 'x' }]);
  });
});

describe('progress channels', () => {
  function channelId(): number {
    return Number(String(last().args!.onEvent).split(':')[1]);
  }

  it('delivers messages in index order, holding back early ones', () => {
    const seen: unknown[] = [];
    void cmd.scan((e) => seen.push(e));
    const id = channelId();
    shell().channel(id, { index: 2, message: 'c' });
    shell().channel(id, { index: 0, message: 'a' });
    expect(seen).toEqual(['a']);
    shell().channel(id, { index: 1, message: 'b' });
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('ends after everything up to the end marker, even when the marker comes first', () => {
    const seen: unknown[] = [];
    void cmd.scan((e) => seen.push(e));
    const id = channelId();
    shell().channel(id, { index: 1, end: true });
    shell().channel(id, { index: 1, message: 'b' });
    shell().channel(id, { index: 0, message: 'a' });
    shell().channel(id, { index: 2, message: 'late' });
    expect(seen).toEqual(['a', 'b']);
  });

  it('ends at once when nothing was sent', () => {
    const seen: unknown[] = [];
    void cmd.scan((e) => seen.push(e));
    const id = channelId();
    shell().channel(id, { index: -1, end: true });
    shell().channel(id, { index: 0, message: 'late' });
    expect(seen).toEqual([]);
  });

  it('keeps delivering after a handler throws, re-throwing asynchronously', async () => {
    const thrown: unknown[] = [];
    const spy = vi.spyOn(globalThis, 'queueMicrotask').mockImplementation((fn) => {
      try {
        fn();
      } catch (e) {
        thrown.push(e);
      }
    });
    const seen: unknown[] = [];
    void cmd.scan((e) => {
      seen.push(e);
      if (e === ('a' as unknown)) throw new Error('boom');
    });
    const id = channelId();
    shell().channel(id, { index: 0, message: 'a' });
    shell().channel(id, { index: 1, message: 'b' });
    expect(seen).toEqual(['a', 'b']);
    expect(thrown).toHaveLength(1);
    spy.mockRestore();
  });

  it('ignores frames for channels it does not know', () => {
    expect(() => shell().channel(12345, { index: 0, message: 'x' })).not.toThrow();
  });
});

describe('events and services', () => {
  it('listens once per event name and unlistens after the last handler goes', async () => {
    const got: unknown[] = [];
    const first = cmd.listenEvent('tray-scan', (r) => got.push(r));
    await vi.waitFor(() => expect(last()).toMatchObject({ kind: 'listen', event: 'tray-scan' }), { timeout: 30_000 });
    shell().reply(last().id, true, null);
    const offA = await first;
    const offB = await cmd.listenEvent('tray-scan', (r) => got.push(['b', r]));
    expect(posted.filter((p) => p.kind === 'listen')).toHaveLength(1);
    shell().emit('tray-scan', null);
    expect(got).toEqual([{ event: 'tray-scan', payload: null }, ['b', { event: 'tray-scan', payload: null }]]);
    offA();
    expect(posted.some((p) => p.kind === 'unlisten')).toBe(false);
    offB();
    expect(last()).toMatchObject({ kind: 'unlisten', event: 'tray-scan' });
    shell().emit('tray-scan', null);
    expect(got).toHaveLength(2);
  });

  it('asks the shell for start at login and answers the state it reports after a change', async () => {
    const result = cmd.setAutostart(true);
    await vi.waitFor(() => expect(last()).toMatchObject({ kind: 'plugin', plugin: 'autostart', op: 'enable' }), { timeout: 30_000 });
    shell().reply(last().id, true, null);
    await vi.waitFor(() => expect(last()).toMatchObject({ plugin: 'autostart', op: 'is_enabled' }), { timeout: 30_000 });
    shell().reply(last().id, true, true);
    await expect(result).resolves.toBe(true);
  });

  it('reads an undecided page permission from the notification service', async () => {
    const result = cmd.notificationPermission();
    await vi.waitFor(() => expect(last()).toMatchObject({ plugin: 'notification', op: 'is_permission_granted' }), { timeout: 30_000 });
    shell().reply(last().id, true, true);
    await expect(result).resolves.toBe('granted');
  });

  it('turns any other permission answer into "default"', async () => {
    const result = cmd.requestNotificationPermission();
    await vi.waitFor(() => expect(last()).toMatchObject({ plugin: 'notification', op: 'request_permission' }), { timeout: 30_000 });
    shell().reply(last().id, true, 'prompt');
    await expect(result).resolves.toBe('default');
  });

  it('sends the title bar buttons as window requests', async () => {
    const done = cmd.windowAction('toggle_maximize');
    await vi.waitFor(() => expect(last()).toMatchObject({ kind: 'window', op: 'toggle_maximize' }), { timeout: 30_000 });
    shell().reply(last().id, true, null);
    await done;
  });
});

describe('outside the shell', () => {
  it('answers from the preview and subscribes to nothing', async () => {
    delete window.__NORVEL__;
    vi.resetModules();
    const outside = await import('../../src/lib/commands');
    expect(outside.inShell).toBe(false);
    await expect(outside.relaunch_elevated()).rejects.toBe('En la vista previa no se puede reiniciar.');
    const off = await outside.listenEvent('tray-scan', () => {});
    expect(() => off()).not.toThrow();
    expect(posted).toHaveLength(0);
    expect(bridge).toBeDefined();
  });
});

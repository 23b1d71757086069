// The Aligerar store: the first-load ticks, the app order, removal with its record, reinstall,
// startup switches and removals with their notes, labels and sorting.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PreinstalledApp, StartupItem } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { LightenStore, lightenSourceLabel, outcomeLabel } = await import('../../src/stores/lighten.svelte');

const storeApp = (id: string, p: Partial<PreinstalledApp> = {}): PreinstalledApp => ({
  id, title: { es: id, en: id }, note: { es: '', en: '' }, recommended: true, installed: true, removed_by_norvel: false,
  bytes: 10, path: null, package: id, reinstall_url: '', ...p,
});
const item = (id: string, p: Partial<StartupItem> = {}): StartupItem => ({
  id, name: id, label: null, program: null, path: null, location: 'registry_user_run', removable: true, needs_admin: false,
  run_at_load: null, keep_alive: null, enabled: true, owner_app: null, toggleable: true, ...p,
});
const APPS = [
  storeApp('Zeta'), storeApp('Alfa', { recommended: false }), storeApp('Gone', { installed: false, removed_by_norvel: true }),
  storeApp('Beta', { bytes: null }),
];

beforeEach(() => {
  fake.reset();
  fake.reply('history_record', []);
  fake.reply('preinstalled_report', { apps: APPS });
  fake.reply('startup', [item('b'), item('once', { toggleable: false, location: 'registry_user_run_once' }), item('a', { owner_app: 'Aplicación' })]);
});

describe('lighten lists', () => {
  it('ticks installed recommended apps on the first load only and orders the lists', async () => {
    const s = new LightenStore();
    await s.load();
    expect([...s.selection].sort()).toEqual(['Beta', 'Zeta']);
    expect(s.sortedApps.map((a) => a.id)).toEqual(['Beta', 'Zeta', 'Alfa', 'Gone']);
    expect(s.sortedStartup.map((i) => i.id)).toEqual(['a', 'b', 'once']);
    expect(s.selectedBytes).toBe(10);
    s.toggle('Zeta');
    s.toggle('Gone');
    await s.load();
    expect([...s.selection].sort()).toEqual(['Beta', 'Gone']);
    expect(s.ticked.map((a) => a.id)).toEqual(['Beta']);
  });

  it('turns failed listings into empty lists', async () => {
    const s = new LightenStore();
    fake.fail('preinstalled_report', 'x');
    fake.fail('startup', 'y');
    await s.load();
    expect([s.apps, s.startup]).toEqual([[], []]);
    expect(s.notice?.ok).toBe(false);
    expect(['x', 'y']).toContain(s.notice?.text);
  });

  it.each([
    ['registry_machine_run', 'Para todos los usuarios'],
    ['registry_user_run_once', 'Solo una vez'],
    ['registry_user_run', 'Registro de Windows'],
    ['startup_folder', 'Carpeta Inicio'],
    ['system_autostart', 'Para todos los usuarios'],
    ['user_autostart', 'Inicio automático'],
  ])('%s is labelled %s', (l, label) => expect(lightenSourceLabel(l)).toBe(label));

  it('labels outcomes', () => {
    expect(['removed', 'restored', 'store_opened', 'not_found', 'failed'].map(outcomeLabel)).toEqual([
      'Quitada', 'Instalada de nuevo', 'Abierta en Microsoft Store', 'No estaba instalada', 'No se pudo',
    ]);
  });
});

describe('lighten removal and reinstall', () => {
  it('removes the ticked installed apps in list order, records and reads again', async () => {
    const s = new LightenStore();
    await s.load();
    s.toggle('Alfa');
    s.confirmOpen = true;
    fake.reply('preinstalled_remove', { outcomes: [{ id: 'Zeta', status: 'removed' }, { id: 'Alfa', status: 'failed', error: 'E' }, { id: 'Beta', status: 'removed' }] });
    await s.removeSelected();
    await settle();
    expect(fake.last('preinstalled_remove').args).toEqual([['Zeta', 'Alfa', 'Beta']]);
    expect(s.confirmOpen).toBe(false);
    expect(fake.last('history_record').args).toEqual([0, 2, ['aligerar']]);
    expect(s.selection.size).toBe(0);
    expect(fake.of('preinstalled_report')).toHaveLength(2);
    expect(s.working.size).toBe(0);
  });

  it('closes the dialog and calls nothing with nothing ticked; a failed removal keeps outcomes and ticks', async () => {
    const s = new LightenStore();
    await s.load();
    s.selection.clear();
    s.confirmOpen = true;
    await s.removeSelected();
    expect([s.confirmOpen, fake.of('preinstalled_remove').length]).toEqual([false, 0]);
    s.toggle('Zeta');
    fake.fail('preinstalled_remove', 'PowerShell no responde.');
    await s.removeSelected();
    expect(s.notice).toEqual({ text: 'PowerShell no responde.', ok: false });
    expect([...s.selection]).toEqual(['Zeta']);
    expect(s.outcomes).toEqual([]);
  });

  it('reinstalls one app and shows a failed call as a warning', async () => {
    const s = new LightenStore();
    await s.load();
    fake.reply('preinstalled_restore', { outcomes: [{ id: 'Gone', status: 'store_opened' }] });
    await s.restore(APPS[2]);
    expect(s.outcomes).toEqual([{ id: 'Gone', status: 'store_opened' }]);
    fake.fail('preinstalled_restore', 'La Tienda no se abrió.');
    await s.restore(APPS[2]);
    expect(s.notice).toEqual({ text: 'La Tienda no se abrió.', ok: false });
    expect(s.working.size).toBe(0);
  });
});

describe('lighten startup', () => {
  it.each([
    ['applied, off', 'applied', false, 'No se abrirá la próxima vez; sigue instalado'],
    ['undone, on', 'undone', true, 'Se abrirá al iniciar sesión otra vez'],
    ['already applied', 'already_applied', false, 'No se abrirá la próxima vez; sigue instalado'],
    ['needs admin', 'needs_admin', false, 'Necesita permisos de administrador'],
    ['not applicable', 'not_applicable', false, 'No se pudo cambiar'],
    ['no outcome', null, false, 'No se pudo cambiar'],
  ])('a switch %s notes %s', async (_n, status, on, note) => {
    const s = new LightenStore();
    await s.load();
    fake.reply('startup_toggle', { outcomes: status ? [{ id: 'startup:b', status }] : [], reboot: 'none' });
    await s.setStartup(item('b'), on);
    expect(fake.last('startup_toggle').args).toEqual(['b', on]);
    expect(s.notes.get('b')).toBe(note);
    expect(fake.of('startup')).toHaveLength(2);
  });

  it('keeps the old list when the re-read fails and shows a failed switch command', async () => {
    const s = new LightenStore();
    await s.load();
    const before = s.startup;
    fake.fail('startup_toggle', 'Acceso denegado.');
    fake.fail('startup', 'x');
    await s.setStartup(item('b'), false);
    expect(s.notes.get('b')).toBe('No se pudo cambiar');
    expect(s.notice).toEqual({ text: 'Acceso denegado.', ok: false });
    expect(s.startup).toBe(before);
  });

  it.each([
    ['removed', { status: 'removed' }, { owner_app: 'Notas' }, 'Notas ya no se abrirá al iniciar.', true],
    ['refused', { status: 'refused' }, {}, 'No se pudo quitar once.', false],
  ])('a removal %s', async (_n, reply, p, text, ok) => {
    const s = new LightenStore();
    await s.load();
    fake.reply('startup_remove', reply);
    await s.removeStartup(item('once', p));
    expect(s.notice).toEqual({ text, ok });
  });

  it('loads the startup list once for the journal titles', async () => {
    const s = new LightenStore();
    await s.loadStartup();
    await s.loadStartup();
    expect(fake.of('startup')).toHaveLength(1);
  });
});

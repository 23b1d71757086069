// The pages that show startup entries read them again after any page changes them: an entry taken
// out on Velocidad leaves Protección (and so Actividad's count) and Aligerar; one switched on
// Aligerar shows on Velocidad as it now is.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProtectionReport, StartupItem } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { speedStore } = await import('../../src/stores/speed.svelte');
const { protectionStore } = await import('../../src/stores/protection.svelte');
const { lightenStore } = await import('../../src/stores/lighten.svelte');

const entry = (id: string, p: Partial<StartupItem> = {}): StartupItem => ({
  id, name: id, label: null, program: null, path: `/home/u/.config/autostart/${id}.desktop`, location: 'user_autostart',
  removable: true, needs_admin: false, run_at_load: null, keep_alive: null, enabled: true, owner_app: null, toggleable: true, ...p,
});
const check = (risky: StartupItem[]): ProtectionReport => ({
  security: [], risky: risky.map((item) => ({ item, risks: ['hidden_location'] })), startup_checked: 3, permissions: null,
});

const reminders = entry('Recordatorios');
const chat = entry('Chat');

beforeEach(() => {
  fake.reset();
  speedStore.phase = 'ready';
  speedStore.startup = [reminders, chat];
  protectionStore.phase = 'ready';
  protectionStore.report = check([reminders]);
  lightenStore.startup = [reminders, chat];
});

describe('startup entries changed on another page', () => {
  it('an entry taken out on Velocidad leaves Protección, its count and Aligerar', async () => {
    expect(protectionStore.warnings).toBe(1);
    fake.reply('startup_remove', { id: reminders.id, status: 'removed', reason: null, error: null });
    fake.reply('startup', [chat]);
    fake.reply('protection_check', check([]));
    await speedStore.removeStartup(reminders);
    await settle();
    expect(speedStore.startup).toEqual([chat]);
    expect(protectionStore.report?.risky).toEqual([]);
    expect(protectionStore.warnings).toBe(0);
    expect(protectionStore.phase).toBe('ready');
    expect(lightenStore.startup).toEqual([chat]);
  });

  it('an entry switched on Aligerar is read again by Velocidad; a failed removal changes nothing', async () => {
    fake.reply('startup_toggle', { outcomes: [{ id: `startup:${chat.id}`, status: 'applied' }], reboot: 'none' });
    const off = { ...chat, enabled: false };
    fake.reply('startup', [reminders, off]);
    fake.reply('protection_check', check([reminders]));
    await lightenStore.setStartup(chat, false);
    await settle();
    expect(speedStore.startup).toEqual([reminders, off]);
    expect(fake.of('protection_check')).toHaveLength(1);

    fake.reset();
    fake.reply('startup_remove', { id: reminders.id, status: 'failed', reason: null, error: 'Permiso denegado' });
    await protectionStore.remove(protectionStore.report!.risky[0]);
    await settle();
    expect(protectionStore.notice).toEqual({ text: 'No se pudo quitar Recordatorios: Permiso denegado', ok: false });
    expect(fake.of('startup')).toHaveLength(0);
    expect(fake.of('protection_check')).toHaveLength(0);
    expect(protectionStore.warnings).toBe(1);
  });

  it('pages that show no list yet read nothing, and a failed read keeps what is shown', async () => {
    speedStore.phase = 'idle';
    protectionStore.report = null;
    lightenStore.startup = null;
    fake.reply('startup_remove', { id: reminders.id, status: 'removed', reason: 'not_found', error: null });
    const { removeStartupEntry } = await import('../../src/stores/notice');
    expect((await removeStartupEntry(reminders)).removed).toBe(true);
    await settle();
    expect(fake.of('startup')).toHaveLength(0);
    expect(fake.of('protection_check')).toHaveLength(0);

    speedStore.phase = 'ready';
    protectionStore.report = check([reminders]);
    fake.fail('startup', 'sin permiso');
    fake.fail('protection_check', 'sin permiso');
    await removeStartupEntry(reminders);
    await settle();
    expect(speedStore.startup).toEqual([reminders, chat]);
    expect(protectionStore.report?.risky.map((r) => r.item.id)).toEqual(['Recordatorios']);
  });
});

// The machine's figures: read once with no junk, read again as scans and cleans change the junk.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { machineStore } = await import('../../src/stores/machine.svelte');

const figures = (score: number) => ({
  system: { host_name: 'equipo', disk_total: 100, disk_available: 40 },
  health: { status: 'good', score, reasons: [] },
});

beforeEach(() => {
  fake.reset();
  machineStore.system = null;
  machineStore.junkMeasured = false;
});

describe('machine store', () => {
  it('reads the figures with no junk counted, then with the junk given', async () => {
    fake.reply('system_info', (junk: unknown) => figures(junk === null ? 90 : 70));
    await machineStore.load();
    expect(machineStore.system?.health.score).toBe(90);
    // The junk is not measured yet: the figures are there, no verdict is claimed.
    expect(machineStore.health).toBeNull();
    await machineStore.refresh(350);
    expect(machineStore.system?.health.score).toBe(70);
    expect(machineStore.health?.score).toBe(70);
    expect(fake.of('system_info').map((c) => c.args)).toEqual([[null], [350]]);
  });

  it('keeps the previous figures when a refresh fails, and rejects a failed first read', async () => {
    fake.reply('system_info', () => figures(90));
    await machineStore.load();
    fake.fail('system_info', { code: 'io', message: 'sin disco' });
    await machineStore.refresh(0);
    expect(machineStore.system?.health.score).toBe(90);
    expect(machineStore.health).toBeNull();
    machineStore.system = null;
    await expect(machineStore.load()).rejects.toBeTruthy();
    expect(machineStore.system).toBeNull();
  });
});

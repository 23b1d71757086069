// The Activity dashboard's recommendations over the preview's stored history.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import ActivityPage from '../../src/pages/activity/ActivityPage.svelte';
import { appStore } from '../../src/stores/app.svelte';
import { cleanupStore } from '../../src/stores/cleanup.svelte';
import { protectionStore } from '../../src/stores/protection.svelte';

const NOW = 1_765_000_000;
const WEEK = 7 * 86_400;

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
  protectionStore.report = null;
  appStore.platform = null;
});

describe('ActivityPage recommendations', () => {
  it.each([
    ['exactly a week after the last run', NOW - WEEK, 3, false],
    ['one second later', NOW - WEEK - 1, 4, true],
  ])('%s', async (_name, date, removed, tuneup) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW * 1000);
    localStorage.setItem('norvel.history', JSON.stringify([{ date, freed_bytes: 5e8, removed, ids: ['cleanup'] }]));
    render(ActivityPage);
    // The history store outlives a page; wait for this page's own read of the stored list.
    await screen.findByText(`${removed} elementos`);
    expect(!!screen.queryByText('Haz una puesta a punto')).toBe(tuneup);
    if (tuneup) expect(screen.getByText('Hace más de una semana de la última limpieza.')).toBeInTheDocument();
  });

  it('without a record, says nothing was cleaned yet, also right after an analysis', async () => {
    cleanupStore.report = { platform: 'linux', total_bytes: 5e8, selected_bytes: 5e8, duration_ms: 1, started: 0, rules: [], cancelled: false };
    cleanupStore.phase = 'ready';
    localStorage.setItem('norvel.history', '[]');
    render(ActivityPage);
    // Wait for this page's own read of the (empty) stored list.
    await screen.findByText('Cuando limpies, verás aquí cuánto liberaste y cuándo.');
    expect(screen.getByText('Haz una puesta a punto')).toBeInTheDocument();
    expect(screen.getByText('Aún no has limpiado con Norvel.')).toBeInTheDocument();
    expect(screen.queryByText('Aún no has analizado este equipo.')).toBeNull();
    cleanupStore.finish();
  });

  it('"Haz una puesta a punto" analyses afresh even while old cleanup results are kept', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW * 1000);
    localStorage.setItem('norvel.history', JSON.stringify([{ date: NOW - 2 * WEEK, freed_bytes: 5e8, removed: 2, ids: ['cleanup'] }]));
    cleanupStore.report = { platform: 'windows', total_bytes: 0, selected_bytes: 0, duration_ms: 1, started: 0, rules: [], cancelled: false };
    cleanupStore.phase = 'ready';
    render(ActivityPage);
    await screen.findByText('2 elementos');
    screen.getByText('Haz una puesta a punto').closest('button')!.click();
    expect(appStore.module).toBe('tuneup');
    expect(cleanupStore.phase).toBe('scanning');
    cleanupStore.stopScan();
    cleanupStore.finish();
  });

  it('shows only "Todo en orden" with a clean protection report, a recent run and notifications allowed', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW * 1000);
    localStorage.setItem('norvel.history', JSON.stringify([{ date: NOW - 60, freed_bytes: 5e8, removed: 1, ids: ['cleanup'] }]));
    protectionStore.report = { security: [], risky: [], startup_checked: 0, permissions: null };
    const { preview } = await import('../../src/lib/preview');
    await preview.services.notification.request_permission();
    render(ActivityPage);
    await screen.findByText('1 elemento');
    await vi.waitFor(() => expect(screen.getByText('Todo en orden')).toBeInTheDocument(), { timeout: 30_000 });
    expect(screen.queryByText('Activa los avisos')).toBeNull();
    expect(screen.queryByText('Revisa tu protección')).toBeNull();
    expect(screen.queryByText('Haz una puesta a punto')).toBeNull();
  });

  it.each([
    ['linux', 'Lo que se abre al iniciar sesión, en un momento.'],
    ['windows', 'Cortafuegos, cifrado y lo que se abre al iniciar, en un momento.'],
  ] as const)('asks for a protection check in the words of %s', async (os, detail) => {
    appStore.platform = { os, elevated: false, can_elevate: false };
    localStorage.setItem('norvel.history', JSON.stringify([{ date: Math.floor(Date.now() / 1000) - 60, freed_bytes: 1, removed: 1, ids: ['cleanup'] }]));
    render(ActivityPage);
    await screen.findByText('Revisa tu protección');
    expect(screen.getByText(detail)).toBeInTheDocument();
  });

  // Desorden moved 102 MB to the bin, then emptying the bin freed 565 MB (those 102 MB among
  // them): the disk got 565 MB back, and that is what the page calls freed.
  it('counts a byte as freed once, when it leaves the disk, and shows moves as moves', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW * 1000);
    localStorage.setItem('norvel.history', JSON.stringify([
      { date: NOW - 60, freed_bytes: 565e6, removed: 3, ids: ['trash.user'] },
      { date: NOW - 120, freed_bytes: 0, moved_bytes: 102e6, removed: 6, ids: ['clutter'] },
    ]));
    const { container } = render(ActivityPage);
    await screen.findByText('6 elementos');
    const total = container.querySelector('.freed [data-bytes]');
    expect(total?.getAttribute('data-bytes')).toBe(String(565e6));
    expect(screen.getByText('Movido a la papelera: 102 MB')).toBeInTheDocument();
    expect(screen.getByText('A la papelera: 102 MB')).toBeInTheDocument();
    expect(screen.getByText('565 MB')).toBeInTheDocument();
    const bars = [...container.querySelectorAll('.chart .col')];
    expect(bars.at(-1)?.getAttribute('title')).toMatch(/^565 MB la semana/);
  });
});

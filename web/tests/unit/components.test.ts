// Shared components rendered in jsdom: the states the pages rely on.
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Database from '@lucide/svelte/icons/database';
import OrbButton from '../../src/components/OrbButton.svelte';
import ProgressView from '../../src/components/ProgressView.svelte';
import DoneView from '../../src/components/DoneView.svelte';
import AppAvatar from '../../src/components/AppAvatar.svelte';
import SwitchRow from '../../src/components/SwitchRow.svelte';
import RuleCard from '../../src/components/RuleCard.svelte';
import { icon, moduleById } from '../../src/lib/modules';

const tuneup = moduleById('tuneup')!;

describe('OrbButton', () => {
  it('uses the smaller type from ten characters on', () => {
    render(OrbButton, { label: 'A la papelera', world: 'clutter' });
    expect(screen.getByRole('button', { name: 'A la papelera' })).toHaveClass('small');
  });

  it('keeps the normal type for "Analizar"', () => {
    render(OrbButton, { label: 'Analizar', world: 'tuneup' });
    expect(screen.getByRole('button', { name: 'Analizar' })).not.toHaveClass('small');
  });

  it('lights the ring by the progress and spins it without one', () => {
    const c = 2 * Math.PI * 64;
    const { container, unmount } = render(OrbButton, { label: 'Detener', world: 'tuneup', busy: true, progress: 0.25 });
    expect(screen.getByRole('button', { name: 'Detener' })).toHaveAttribute('aria-busy', 'true');
    const lit = container.querySelector('.lit')!;
    expect(Number(lit.getAttribute('stroke-dashoffset'))).toBeCloseTo(c * 0.75, 3);
    unmount();
    const spinning = render(OrbButton, { label: 'Espera', world: 'tuneup', busy: true, progress: null, interactive: false });
    expect(Number(spinning.container.querySelector('.lit')!.getAttribute('stroke-dashoffset'))).toBeCloseTo(c * 0.72, 3);
    expect(spinning.container.querySelector('.ring')).toHaveClass('spin');
  });

  it('greys out and drops its glow when disabled', () => {
    const { container } = render(OrbButton, { label: 'Limpiar', world: 'tuneup', disabled: true });
    expect(screen.getByRole('button', { name: 'Limpiar' })).toBeDisabled();
    expect(container.querySelector('.aura')).toBeNull();
  });
});

describe('ProgressView', () => {
  it('shows at least a 2 % fill and the rounded value', () => {
    const { container } = render(ProgressView, { mod: tuneup, title: 'Analizando…', fraction: 0.005 });
    const bar = screen.getByRole('progressbar');
    expect(bar).toHaveAttribute('aria-valuenow', '1');
    expect((container.querySelector('.fill') as HTMLElement).style.width).toBe('2%');
  });

  it('sweeps without a current value while the fraction is unknown', () => {
    const { container } = render(ProgressView, { mod: tuneup, title: 'Revisando…', fraction: null });
    expect(screen.getByRole('progressbar')).not.toHaveAttribute('aria-valuenow');
    expect(container.querySelector('.sweep')).not.toBeNull();
  });

  it('shows the found bytes only when given', () => {
    render(ProgressView, { mod: tuneup, title: 'Analizando…', fraction: 0.5, found: 1_500_000 });
    expect(screen.getByText('encontrados hasta ahora')).toBeInTheDocument();
    expect(screen.getByText('1,5')).toBeInTheDocument();
  });
});

describe('DoneView', () => {
  it.each([
    [0, null],
    [1, '1 elemento no se pudo mover: estaba en uso o sin permiso.'],
    [3, '3 elementos no se pudieron mover: estaban en uso o sin permiso.'],
  ])('with %d failures', (failures, text) => {
    render(DoneView, { mod: tuneup, freed: 2_000_000_000, caption: 'Listo', failures });
    expect(screen.getByText('Liberaste')).toBeInTheDocument();
    if (text) expect(screen.getByText(text)).toBeInTheDocument();
    else expect(screen.queryByText(/no se pud/)).toBeNull();
  });

  // Bytes moved to the bin are still on the disk: they are never called freed.
  it.each([
    ['only moved', 0, 102e6, 'Movido a la papelera', 102e6, null],
    ['a page that moves, nothing moved', 0, 0, 'Movido a la papelera', 0, null],
    ['freed and moved', 2e9, 60e3, 'Liberaste', 2e9, 'Movido a la papelera: 60,0 KB'],
    ['only freed', 5e6, undefined, 'Liberaste', 5e6, null],
  ])('%s', (_n, freed, moved, lead, figure, line) => {
    const { container } = render(DoneView, { mod: tuneup, freed, moved, caption: 'Listo' });
    expect(screen.getByText(lead)).toBeInTheDocument();
    expect(container.querySelector('[data-bytes]')?.getAttribute('data-bytes')).toBe(String(figure));
    if (line) expect(screen.getByText(line)).toBeInTheDocument();
    else expect(screen.queryByText(/^Movido a la papelera:/)).toBeNull();
    if (lead !== 'Liberaste') expect(screen.queryByText('Liberaste')).toBeNull();
  });
});

describe('small pieces', () => {
  it('an avatar shows the initial', () => {
    const { container } = render(AppAvatar, { name: '7-Zip' });
    expect(container.textContent).toBe('7');
  });

  it('a switch row asks for the opposite state', async () => {
    const asked: boolean[] = [];
    render(SwitchRow, { label: 'Mostrar en la bandeja del sistema', checked: true, onchange: (v: boolean) => asked.push(v) });
    const sw = screen.getByRole('switch', { name: 'Mostrar en la bandeja del sistema' });
    expect(sw).toHaveAttribute('aria-checked', 'true');
    sw.click();
    expect(asked).toEqual([false]);
  });
});

describe('RuleCard', () => {
  const props = () => ({
    world: 'cleanup', icon: icon(Database), title: 'Cachés', description: 'Archivos que las apps vuelven a crear.',
    bytes: 2_000_000, onselect: vi.fn(), ontoggle: vi.fn(), onaction: vi.fn(), actionLabel: 'Ver',
  });

  it.each([
    ['its title', (c: HTMLElement) => c.querySelector('.title')!],
    ['its description', (c: HTMLElement) => c.querySelector('.desc')!],
    ['its size', (c: HTMLElement) => c.querySelector('.bytes')!],
    ['its icon', (c: HTMLElement) => c.querySelector('.card')!.children[1]],
    ['the card itself', (c: HTMLElement) => c.querySelector('.card')!],
  ])('is selected by a click on %s', async (_n, target) => {
    const p = props();
    const { container } = render(RuleCard, p);
    await fireEvent.click(target(container));
    expect(p.onselect).toHaveBeenCalledTimes(1);
    expect(p.ontoggle).not.toHaveBeenCalled();
  });

  it('leaves its own controls to themselves', async () => {
    const p = props();
    render(RuleCard, p);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Limpiar Cachés' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Ver' }));
    expect(p.ontoggle).toHaveBeenCalledTimes(1);
    expect(p.onaction).toHaveBeenCalledTimes(1);
    expect(p.onselect).not.toHaveBeenCalled();
  });
});

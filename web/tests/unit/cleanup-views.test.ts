// The cleanup flow's views over a store holding a scan report: counts read in es-ES.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import type { RuleReport } from '../../src/lib/types';
import { cleanupStore } from '../../src/stores/cleanup.svelte';
import CleanupResults from '../../src/pages/cleanup/CleanupResults.svelte';
import CleanConfirmDialog from '../../src/pages/cleanup/CleanConfirmDialog.svelte';
import CleanDoneView from '../../src/pages/cleanup/CleanDoneView.svelte';

// jsdom's dialog element has no modal methods; the dialog only needs them to exist.
HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) { this.open = true; };
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) { this.open = false; };

function bigRule(): RuleReport {
  const items = Array.from({ length: 200 }, (_, k) => ({
    path: `C:\\Users\\u\\AppData\\Local\\Temp\\f${k}.tmp`, name: `f${k}.tmp`, bytes: 1000, files: 1, is_dir: false, modified: null,
  }));
  return {
    rule_id: 'system.temp', category: 'system_junk', title: { es: 'Archivos temporales', en: 'Archivos temporales' },
    description: { es: 'Restos', en: 'Restos' }, safety: 'safe', default_selected: true, disposal: 'delete',
    bytes: 12_500_000, files: 12_500, item_count: 12_500, items, items_truncated: true, running_apps: [], blocked: null,
  };
}

describe('CleanupResults', () => {
  it('writes large item counts with the thousands dot', () => {
    cleanupStore.report = { platform: 'windows', total_bytes: 12_500_000, selected_bytes: 0, duration_ms: 1, started: Date.now(), rules: [bigRule()], cancelled: false };
    cleanupStore.focusRule = 'system.temp';
    render(CleanupResults);
    expect(screen.getByText(/^12\.500 elementos ·/)).toBeInTheDocument();
    expect(screen.getByText('y 12.300 elementos más pequeños')).toBeInTheDocument();
    cleanupStore.report = null;
  });

  it('shows the rest of a cut list as one summary item, ticked like the others', async () => {
    const rule = { ...bigRule(), others: { count: 12_300, bytes: 12_300_000, files: 12_300 } };
    cleanupStore.report = { platform: 'windows', total_bytes: 12_500_000, selected_bytes: 0, duration_ms: 1, started: 1, rules: [rule], cancelled: false };
    cleanupStore.focusRule = 'system.temp';
    cleanupStore.selected.clear();
    cleanupStore.selected.add('system.temp');
    cleanupStore.othersExcluded.clear();
    render(CleanupResults);
    const summary = screen.getByRole('checkbox', { name: 'y 12.300 elementos más pequeños' }) as HTMLInputElement;
    expect(summary.checked).toBe(true);
    expect(summary.disabled).toBe(false);
    expect(summary.closest('label')?.textContent).toContain('12,3 MB');
    expect(cleanupStore.selectedBytes).toBe(12_500_000);
    expect(cleanupStore.confirmedAnalysis().cut).toEqual(['system.temp']);

    await fireEvent.click(summary);
    expect(summary.checked).toBe(false);
    expect(cleanupStore.othersExcluded.has('system.temp')).toBe(true);
    expect(cleanupStore.selectedBytes).toBe(200_000);
    expect(cleanupStore.selectedItems).toBe(200);
    expect(cleanupStore.confirmedAnalysis().cut).toEqual([]);
    // The rule's own box says that part of it is left.
    expect((screen.getByRole('checkbox', { name: /Archivos temporales/ }) as HTMLInputElement).indeterminate).toBe(true);

    await fireEvent.click(summary);
    expect(summary.checked).toBe(true);
    expect(cleanupStore.confirmedAnalysis().cut).toEqual(['system.temp']);
    cleanupStore.selected.clear();
    cleanupStore.report = null;
  });

  describe('the age of the results', () => {
    afterEach(() => {
      vi.useRealTimers();
      vi.restoreAllMocks();
      cleanupStore.report = null;
    });

    it('offers a new analysis, and says how old the results are once they are a few minutes old', async () => {
      vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
      const started = new Date('2026-12-17T20:00:00Z').getTime();
      vi.setSystemTime(started + 60_000);
      const small = { ...bigRule(), items: bigRule().items.slice(0, 2), item_count: 2, items_truncated: false };
      cleanupStore.report = { platform: 'linux', total_bytes: 1, selected_bytes: 0, duration_ms: 1, started, rules: [small], cancelled: false };
      cleanupStore.focusRule = 'system.temp';
      const rescan = vi.spyOn(cleanupStore, 'startScan').mockResolvedValue();
      render(CleanupResults);
      expect(screen.queryByRole('status')).toBeNull();
      // The clock moves on while the results stay on screen.
      await vi.advanceTimersByTimeAsync(11 * 60_000);
      expect(screen.getByRole('status').textContent).toBe('Análisis de hace 12 minutos');
      await fireEvent.click(screen.getByRole('button', { name: 'Volver a analizar' }));
      expect(rescan).toHaveBeenCalledWith('system.temp');
    }, 30_000);
  });
});

describe('what cannot go, and what frees nothing', () => {
  const home = '/home/ana/.cache';
  const file = (name: string, bytes: number, extra: object = {}) => ({
    path: `${home}/${name}`, name, bytes, files: 1, is_dir: true, modified: null, ...extra,
  });
  function caches(): RuleReport {
    return {
      ...bigRule(), rule_id: 'system.user_caches', title: { es: 'Cachés de usuario', en: 'User caches' },
      items: [file('ok', 6_700, { linked_bytes: 50_000_000 })], bytes: 6_700, item_count: 1, items_truncated: false,
      linked_bytes: 50_000_000, held_bytes: 40_900, held_count: 3,
      held_items: [
        file('pip', 40_000, { held: { kind: 'needs_admin', reason: 'folder_not_writable', path: `${home}/pip/http` } }),
        file('mozilla', 800, { held: { kind: 'app_running', reason: 'firefox-esr', path: `${home}/mozilla` } }),
        file('theirs.bin', 100, { held: { kind: 'needs_admin', reason: 'sticky_folder', path: `${home}/theirs.bin` } }),
      ],
    };
  }
  afterEach(() => {
    cleanupStore.report = null;
    cleanupStore.selected.clear();
  });

  it('shows the held items apart, unticked, out of the total, each saying why', () => {
    cleanupStore.report = { platform: 'linux', total_bytes: 6_700, selected_bytes: 6_700, duration_ms: 1, started: Date.now(), rules: [caches()], cancelled: false };
    cleanupStore.selected.add('system.user_caches');
    cleanupStore.focusRule = 'system.user_caches';
    render(CleanupResults);
    // Selected: what can go alone.
    expect(cleanupStore.selectedBytes).toBe(6_700);
    const held = screen.getByRole('region', { name: 'No se puede limpiar ahora' });
    expect(held.textContent!.replace(/\s+/g, ' ')).toContain('No se puede limpiar ahora: 3 elementos · 40,9 KB, fuera del total');
    const boxes = held.querySelectorAll('input[type=checkbox]');
    expect(boxes).toHaveLength(3);
    for (const box of boxes) {
      expect((box as HTMLInputElement).checked).toBe(false);
      expect((box as HTMLInputElement).disabled).toBe(true);
    }
    expect(screen.getByText('Pertenece a otro usuario: hace falta ser administrador para borrarlo')).toBeInTheDocument();
    expect(screen.getByText('Cierra Firefox para limpiar esto')).toBeInTheDocument();
    expect(screen.getByText('Es de otro usuario, en una carpeta compartida: hace falta ser administrador para borrarlo')).toBeInTheDocument();
    // Linked files: the item and the rule say they free nothing.
    expect(screen.getByText(/^50,0 MB enlazados con archivos fuera de la limpieza: no se liberan$/)).toBeInTheDocument();
    expect(screen.getByRole('note').textContent).toContain('no se liberan y no cuentan en el total');
    // The confirmed analysis names none of the held items.
    expect(cleanupStore.confirmedAnalysis().items.map((i) => i.path)).toEqual([`${home}/ok`]);
  });

  it('a rule whose every find is held is listed with the reason', () => {
    const all = { ...caches(), items: [], bytes: 0, item_count: 0, linked_bytes: 0 };
    cleanupStore.report = { platform: 'linux', total_bytes: 0, selected_bytes: 0, duration_ms: 1, started: Date.now(), rules: [all], cancelled: false };
    expect(cleanupStore.visibleRules.map((r) => r.rule_id)).toEqual(['system.user_caches']);
  });
});

describe('CleanDoneView', () => {
  const done = (p: object) => ({
    dry_run: false, freed_bytes: 0, moved_bytes: 0, removed: 1, rules: [], failures: [], duration_ms: 1, cancelled: false, ...p,
  });
  afterEach(() => {
    cleanupStore.cleanReport = null;
  });

  it.each([
    ['only moves to the Trash', done({ moved_bytes: 3_000_000_000 }), 'Movido a la papelera', '3000000000', null],
    ['frees and moves', done({ freed_bytes: 2_000_000, moved_bytes: 3_000_000_000, removed: 2 }), 'Liberaste', '2000000',
      /^Movido a la papelera: 3/],
    ['only frees', done({ freed_bytes: 2_000_000 }), 'Liberaste', '2000000', null],
  ])('%s', (_name, report, lead, figure, movedLine) => {
    cleanupStore.cleanReport = report;
    render(CleanDoneView);
    expect(screen.getByText(lead)).toBeInTheDocument();
    expect(document.querySelector('.figure')!.getAttribute('data-bytes')).toBe(figure);
    if (movedLine) expect(screen.getByText(movedLine)).toBeInTheDocument();
    else expect(screen.queryByText(/^Movido a la papelera:/)).toBeNull();
  });

  it('says why items were left apart from what failed', () => {
    cleanupStore.cleanReport = done({
      freed_bytes: 10, removed: 1,
      failures: [
        { path: '/home/ana/.cache/thumbnails', error: 'changed since the analysis' },
        { path: '/home/ana/.cache/pip', error: 'needs_admin' },
        { path: '/home/ana/.cache/locked', error: 'Permission denied (os error 13)' },
      ],
    });
    render(CleanDoneView);
    expect(screen.getByText('Se dejaron 2 elementos:')).toBeInTheDocument();
    expect(screen.getByText('/home/ana/.cache/thumbnails: cambió después del análisis')).toBeInTheDocument();
    expect(screen.getByText('/home/ana/.cache/pip: hace falta ser administrador')).toBeInTheDocument();
    expect(screen.getByText('No se pudo borrar 1 elemento porque estaba en uso o sin permiso:')).toBeInTheDocument();
  });
});

describe('CleanConfirmDialog', () => {
  const one = (id: string, p: Partial<RuleReport>): RuleReport => ({
    ...bigRule(), rule_id: id, items: [], item_count: 1, bytes: 1_000_000, items_truncated: false, ...p,
  });
  it.each([
    ['one item of one rule: both singular', [one('a', {})], 'Se borrará 1 elemento de 1 categoría.', false],
    ['a rule that goes to the bin', [one('a', {}), one('ai.models', { category: 'ai', disposal: 'trash' })],
      'Se borrarán 2 elementos de 2 categorías. Los modelos de IA irán a la papelera del sistema.', false],
    ['the bin itself', [one('trash', { category: 'trash' })], 'Se borrará 1 elemento de 1 categoría.', true],
  ])('%s', async (_name, rules, text, binWarning) => {
    cleanupStore.report = { platform: 'windows', total_bytes: 0, selected_bytes: 0, duration_ms: 1, started: 0, rules, cancelled: false };
    cleanupStore.selected.clear();
    for (const r of rules) cleanupStore.selected.add(r.rule_id);
    cleanupStore.confirmOpen = true;
    render(CleanConfirmDialog);
    const body = document.querySelector('dialog p')!;
    expect(body.textContent!.replace(/\s+/g, ' ').trim()).toBe(text);
    expect(!!screen.queryByText('Lo que ya está en la papelera no se podrá recuperar.')).toBe(binWarning);
    cleanupStore.confirmOpen = false;
    cleanupStore.selected.clear();
    cleanupStore.report = null;
  });
});

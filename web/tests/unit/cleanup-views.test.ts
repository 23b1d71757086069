// The cleanup flow's views over a store holding a scan report: counts read in es-ES.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import type { RuleReport } from '../../src/lib/types';
import { cleanupStore } from '../../src/stores/cleanup.svelte';
import CleanupResults from '../../src/pages/cleanup/CleanupResults.svelte';
import CleanConfirmDialog from '../../src/pages/cleanup/CleanConfirmDialog.svelte';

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

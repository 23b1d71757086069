// The Herramientas page over a failing task list: the error line names what could not be read; and
// its trash tool, whose cleanup results tick the Trash alone.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import type { Rule, RuleReport } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { default: ToolsPage } = await import('../../src/pages/tools/ToolsPage.svelte');
const { default: CleanupResults } = await import('../../src/pages/cleanup/CleanupResults.svelte');
const { speedStore } = await import('../../src/stores/speed.svelte');
const { cleanupStore } = await import('../../src/stores/cleanup.svelte');
const { appStore } = await import('../../src/stores/app.svelte');

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  speedStore.tasks = [];
  speedStore.tasksError = null;
});

describe('ToolsPage task list', () => {
  it('says what failed when the maintenance tasks cannot be read', async () => {
    fake.fail('maintenance_probe', 'Esta función aún no está disponible.');
    render(ToolsPage);
    const line = await screen.findByText(/Esta función aún no está disponible\./);
    expect(line.textContent).toBe(
      'No se pudo leer la lista de tareas de mantenimiento: Esta función aún no está disponible.',
    );
    // The two fixed tools stay.
    expect(screen.getByRole('heading', { name: 'Puesta a punto rápida' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Vaciar la papelera' })).toBeInTheDocument();
  });

  it('shows no error line when the tasks are read', async () => {
    fake.reply('maintenance_probe', [
      { id: 'dns', title: 'Vaciar la caché DNS', detail: 'd', needs_admin: false, available: true, note: null, recommended: true },
    ]);
    render(ToolsPage);
    await screen.findByRole('heading', { name: 'Vaciar la caché DNS' });
    expect(screen.queryByText(/No se pudo leer/)).toBeNull();
  });
});

// Rules as a Linux machine lists them: one that is not ticked by default, one that is, the Trash.
const linuxRules: [string, RuleReport['category'], boolean, string][] = [
  ['ai.huggingface', 'ai', false, 'Modelos de Hugging Face'],
  ['browser.chrome', 'browser', true, 'Caché de Google Chrome'],
  ['trash.user', 'trash', true, 'Papelera'],
];

function listed([id, category, default_selected, es]: (typeof linuxRules)[number]): Rule {
  return {
    id, category, title: { es, en: es }, description: { es: '', en: '' },
    targets: { macos: [], windows: [], linux: [`~/${id}`] }, mode: 'contents', safety: 'safe', default_selected,
    disposal: 'delete', min_age_days: 0, requires_closed: [], exclude: [],
  };
}

function found([id, category, default_selected, es]: (typeof linuxRules)[number]): RuleReport {
  const items = [{ path: `/home/u/${id}/a`, name: 'a', bytes: 1000, files: 1, is_dir: false, modified: null }];
  return {
    rule_id: id, category, title: { es, en: es }, description: { es: '', en: '' }, safety: 'safe', default_selected,
    disposal: 'delete', bytes: 1000, files: 1, item_count: 1, items, items_truncated: false, running_apps: [], blocked: null,
  };
}

describe('ToolsPage trash tool', () => {
  async function openTrashTool(rules: (typeof linuxRules)[number][]) {
    fake.reply('maintenance_probe', []);
    fake.reply('system_info', { system: { host_name: 'x', disk_total: 10, disk_available: 5 }, health: { status: 'good', score: 80, reasons: [] } });
    fake.reply('list_rules', rules.map(listed));
    await cleanupStore.load();
    render(ToolsPage);
    const card = screen.getByRole('heading', { name: 'Vaciar la papelera' }).closest('article')!;
    await fireEvent.click(within(card as HTMLElement).getByRole('button', { name: 'Abrir' }));
    expect(appStore.module).toBe('cleanup');
    fake.last('scan').resolve({
      platform: 'linux', total_bytes: 3000, selected_bytes: 0, duration_ms: 1, rules: linuxRules.map(found), cancelled: false,
    });
    await settle();
    expect(cleanupStore.phase).toBe('ready');
    render(CleanupResults);
  }

  // The rule cards' boxes ("Limpiar …"), not those of the focused rule's items.
  const ticked = () =>
    screen.getAllByRole('checkbox', { name: /^Limpiar / })
      .filter((box) => (box as HTMLInputElement).checked)
      .map((box) => box.getAttribute('aria-label'));

  beforeEach(() => cleanupStore.finish());

  it('opens the cleanup on the Trash with only the Trash ticked', async () => {
    await openTrashTool(linuxRules);
    expect(cleanupStore.focusRule).toBe('trash.user');
    expect([...cleanupStore.selected]).toEqual(['trash.user']);
    expect(ticked()).toEqual(['Limpiar Papelera']);
    expect(screen.getByRole('button', { name: 'Papelera', pressed: true })).toBeInTheDocument();
  });

  it('ticks nothing on a system whose rule list has no Trash', async () => {
    await openTrashTool(linuxRules.filter(([, category]) => category !== 'trash'));
    expect(cleanupStore.selected.size).toBe(0);
    expect(ticked()).toEqual([]);
  });
});

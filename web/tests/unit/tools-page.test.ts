// The Herramientas page over a failing task list: the error line names what could not be read.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { default: ToolsPage } = await import('../../src/pages/tools/ToolsPage.svelte');
const { speedStore } = await import('../../src/stores/speed.svelte');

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

// The Mapa de espacio store and its drawing: breadcrumbs kept across a re-measure, on-demand
// folders, stops, the move with its failures, the selected bytes, and the slices' geometry.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EventHandler, LensNode, LensReport, SentPath } from '../../src/lib/types';

const fake = await vi.hoisted(async () => (await import('./fake-commands')).makeFake());
vi.mock('../../src/lib/commands', () => fake.module);
const { settle } = await import('./fake-commands');
const { SpaceMapStore } = await import('../../src/stores/spacemap.svelte');
const sun = await import('../../src/pages/spacemap/sunburst');

const node = (path: string, bytes: number, children?: LensNode[], p: Partial<LensNode> = {}): LensNode => ({
  name: path.split('\\').pop()!, path, path_bytes: null, bytes, files: 10, is_dir: true, children, other_count: null, unreadable: false, ...p,
});
const other = (parent: string, bytes: number, count = 37) => node(parent, bytes, undefined, { name: 'Otros', is_dir: false, other_count: count });
const tree = (): LensNode =>
  node('H', 1000, [
    node('H\\A', 600, [node('H\\A\\x', 400, [node('H\\A\\x\\deep', 300, [])]), node('H\\A\\y', 200, [])]),
    node('H\\B', 300, [node('H\\B\\empty', 0, [], { files: 0 })]),
    other('H', 100),
  ]);
const lensReport = (root: LensNode): LensReport => ({ root, total_files: 1, unreadable: [], unreadable_count: 0, duration_ms: 1, cancelled: false });

beforeEach(() => {
  fake.reset();
  fake.reply('history_record', []);
});

async function ready(s: InstanceType<typeof SpaceMapStore>, root = tree()) {
  fake.reply('lens', (sent: SentPath | null) =>
    lensReport(sent === null ? root : node(sent.path, 50, [node(`${sent.path}\\n`, 50, [])])));
  await s.scan();
}

describe('space map navigation', () => {
  it('counts files seen by its own run and a stop keeps the previous map', async () => {
    const s = new SpaceMapStore();
    const first = s.scan();
    (fake.last('lens').args[1] as EventHandler)({ event: 'progress', task: 'lens', done: 4800, total: null, detail: null });
    expect(s.filesSeen).toBe(4800);
    s.cancel();
    expect([s.phase, fake.last('cancel').args]).toEqual(['idle', ['spacemap']]);
    fake.last('lens').resolve(lensReport(tree()));
    await first;
    expect(s.stack).toEqual([]);
    await ready(s);
    fake.replies.delete('lens');
    void s.scan(true);
    s.cancel();
    expect(s.phase).toBe('ready');
    expect(s.current?.path).toBe('H');
  });

  it('opens measured folders at once, empty ones without a measure, deeper ones on demand', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    await s.open(s.current!.children![0]);
    await s.open(s.current!.children![0]);
    expect(s.stack.map((n) => n.path)).toEqual(['H', 'H\\A', 'H\\A\\x']);
    fake.replies.delete('lens');
    const deep = s.open(s.current!.children![0]);
    expect(s.loadingPath).toBe('H\\A\\x\\deep');
    expect(fake.last('lens').args[0]).toEqual({ path: 'H\\A\\x\\deep', path_bytes: null });
    await s.open(s.current!.children![0]);
    expect(fake.of('lens')).toHaveLength(2);
    fake.last('lens').reject('Acceso denegado. (os error 5)');
    await deep;
    expect(s.openError).toEqual({ path: 'H\\A\\x\\deep', text: 'Acceso denegado. (os error 5)' });
    expect(s.current?.path).toBe('H\\A\\x\\deep');
    expect(s.loadingPath).toBeNull();
    s.up();
    s.goTo(0);
    await s.open(s.current!.children![1]);
    await s.open(s.current!.children![0]);
    expect(s.current?.path).toBe('H\\B\\empty');
    expect(fake.of('lens')).toHaveLength(2);
    s.goTo(5);
    expect(s.stack).toHaveLength(3);
  });

  it('never opens or ticks an "other" group or the root', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    const o = s.current!.children![2];
    await s.open(o);
    s.toggle(o);
    s.toggle(s.current!);
    expect([s.stack.length, s.selection.size]).toEqual([1, 0]);
  });
});

describe('space map selection and move', () => {
  it('sums ticked nodes of the tree and of folders measured on demand', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    s.toggle(s.current!.children![1]);
    await s.open(s.current!.children![0]);
    s.toggle(s.current!.children![1]);
    expect(s.selectedBytes).toBe(300 + 200);
    await s.open(s.current!.children![0]);
    await s.open(s.current!.children![0]);
    s.toggle(s.current!.children![0]);
    expect(s.selectedBytes).toBe(300 + 200 + 50);
  });

  it('moves the ticked paths sorted, records, and re-measures keeping the breadcrumb as deep as it exists', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    await s.open(s.current!.children![0]);
    await s.open(s.current!.children![0]);
    s.toggle(s.current!.children![0]);
    s.toggle(s.stack[0].children![1]);
    const shrunk = node('H', 700, [node('H\\A', 600, [node('H\\A\\y', 200, [])])]);
    fake.reply('trash_files', { removed: ['H\\A\\x\\deep'], failures: [{ path: 'H\\B', error: 'not_allowed' }], moved_bytes: 300 });
    fake.reply('lens', () => lensReport(shrunk));
    await s.trashSelected();
    await settle();
    expect(fake.last('trash_files').args).toEqual([[{ path: 'H\\A\\x\\deep', path_bytes: null }, { path: 'H\\B', path_bytes: null }]]);
    expect(fake.last('history_record').args).toEqual([0, 1, ['spacemap'], 300]);
    expect(s.stack.map((n) => n.path)).toEqual(['H', 'H\\A']);
    expect([s.phase, s.selection.size, s.lastTrash?.failures.length]).toEqual(['ready', 0, 1]);
  });

  it('tells apart two files whose names read alike and sends back the bytes of the one ticked', async () => {
    // "x\xff.jpg" and a file literally named "x\uFFFD.jpg": one path text, the first with its bytes.
    const raw = node('H\\x\uFFFD.jpg', 5000, undefined, { is_dir: false, path_bytes: 'SFx4/y5qcGc=' });
    const literal = node('H\\x\uFFFD.jpg', 10, undefined, { is_dir: false });
    fake.reply('lens', () => lensReport(node('H', 5010, [raw, literal])));
    const s = new SpaceMapStore();
    await s.scan();
    await settle();
    s.toggle(s.current!.children![0]);
    expect([s.ticked(s.current!.children![0]), s.ticked(s.current!.children![1]), s.selectedBytes]).toEqual([true, false, 5000]);
    fake.reply('trash_files', { removed: ['H\\x\uFFFD.jpg'], failures: [], moved_bytes: 5000 });
    await s.trashSelected();
    expect(fake.last('trash_files').args).toEqual([[{ path: 'H\\x\uFFFD.jpg', path_bytes: 'SFx4/y5qcGc=' }]]);
  });

  it('a re-measure that keeps a folder measured on demand measures it again instead of showing it empty', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    for (let k = 0; k < 3; k++) await s.open(s.current!.children![0]);
    expect(s.stack.map((n) => n.path)).toEqual(['H', 'H\\A', 'H\\A\\x', 'H\\A\\x\\deep']);
    s.toggle(s.current!.children![0]);
    fake.reply('trash_files', { removed: ['H\\A\\x\\deep\\n'], failures: [], moved_bytes: 50 });
    await s.trashSelected();
    await settle();
    const deep = { path: 'H\\A\\x\\deep', path_bytes: null };
    expect(fake.of('lens').map((c) => c.args[0])).toEqual([null, deep, null, deep]);
    expect(s.stack.map((n) => n.path)).toEqual(['H', 'H\\A', 'H\\A\\x', 'H\\A\\x\\deep']);
    expect(s.current?.children?.map((n) => n.path)).toEqual(['H\\A\\x\\deep\\n']);
    expect([s.phase, s.loadingPath]).toEqual(['ready', null]);
  });

  it('shows the contents of a ticked folder ticked, counts them once, and keeps them out of single ticks', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    const a = s.current!.children![0];
    await s.open(a);
    s.toggle(s.current!.children![0]);
    expect(s.selectedBytes).toBe(400);
    s.goTo(0);
    s.toggle(a);
    // H\A holds H\A\x: its 400 bytes are in the folder's 600.
    expect(s.selectedBytes).toBe(600);
    expect(s.ticked(a)).toBe(true);
    await s.open(a);
    expect(s.insideSelection).toBe(true);
    expect(s.current!.children!.map((c) => s.ticked(c))).toEqual([true, true]);
    const y = s.current!.children![1];
    s.toggle(y);
    expect([s.selection.has(y.path), s.selectedBytes]).toEqual([false, 600]);
    s.goTo(0);
    expect([s.insideSelection, s.ticked(s.current!.children![1])]).toEqual([false, false]);
    // A ring-2 slice of a ticked folder belongs to it.
    const slice = sun.slicesOf(s.current!).find((x) => x.node.path === 'H\\A\\x')!;
    expect(slice.parent?.path).toBe('H\\A');
  });

  it('says why each refused path was not moved, one line per reason', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    await s.open(s.current!.children![0]);
    s.toggle(s.current!.children![0]);
    s.toggle(s.current!.children![1]);
    s.toggle(s.stack[0].children![1]);
    fake.reply('trash_files', {
      removed: [],
      failures: [
        { path: 'H\\A\\x', error: 'not_allowed' },
        { path: 'H\\A\\y', error: 'not_allowed' },
        { path: 'H\\B', error: 'Permiso denegado (os error 13)' },
      ],
      moved_bytes: 0,
    });
    fake.reply('lens', () => lensReport(tree()));
    await s.trashSelected();
    await settle();
    expect(s.lastFailures).toEqual([
      'x y y: son carpetas, y Norvel solo mueve archivos a la papelera. Ábrelas y marca los archivos que quieras quitar.',
      'B: Permiso denegado (os error 13)',
    ]);
    fake.reply('trash_files', { removed: [], failures: [{ path: 'H\\A', error: 'not_allowed' }, { path: 'H\\gone.txt', error: 'not_allowed' }], moved_bytes: 0 });
    s.toggle(s.stack[0].children![0]);
    await s.trashSelected();
    await settle();
    expect(s.lastFailures).toEqual([
      'A: es una carpeta, y Norvel solo mueve archivos a la papelera. Ábrela y marca los archivos que quieras quitar.',
      'gone.txt: Norvel no mueve a la papelera archivos ocultos, de programas o del sistema, ni los que ya no están.',
    ]);
  });

  it('counts every sent path as failed when the move command fails, and keeps the selection', async () => {
    const s = new SpaceMapStore();
    await ready(s);
    s.toggle(s.current!.children![0]);
    fake.fail('trash_files', 'La papelera no responde.');
    await s.trashSelected();
    expect(s.lastTrash).toEqual({ removed: [], failures: [{ path: 'H\\A', error: 'La papelera no responde.' }], moved_bytes: 0 });
    expect(s.lastFailures).toEqual(['A: La papelera no responde.']);
    expect(s.selection.has('H\\A')).toBe(true);
  });
});

describe('sunburst slices', () => {
  it('spans children by bytes on ring 1 and grandchildren inside them on ring 2', () => {
    const slices = sun.slicesOf(tree());
    const ring1 = slices.filter((x) => x.ring === 1);
    expect(ring1.map((x) => x.node.path)).toEqual(['H\\A', 'H\\B', 'H']);
    expect(ring1[0].end - ring1[0].start).toBeCloseTo(0.6 * 2 * Math.PI);
    expect(ring1[1].start).toBeCloseTo(ring1[0].end);
    expect(ring1.map((x) => [x.color, x.opacity])).toEqual([
      [sun.PALETTE[0], 0.9], [sun.PALETTE[1], 0.9], [sun.OTHER_COLOR, 0.9],
    ]);
    const x = slices.find((s) => s.node.path === 'H\\A\\x')!;
    expect([x.ring, x.color, x.opacity, x.start]).toEqual([2, sun.PALETTE[0], 0.6, 0]);
    expect(x.end).toBeCloseTo((400 / 600) * 0.6 * 2 * Math.PI);
    expect(slices.some((s) => s.node.path === 'H\\B\\empty')).toBe(false);
  });

  it('leaves out slices of 0.004 radians or less and colours an inner "other" group', () => {
    const root = node('R', 10_000, [
      node('R\\a', 9_992, [node('R\\a', 1_000, undefined, { other_count: 3, is_dir: false })]),
      node('R\\tiny', 7),
      node('R\\small', 1),
    ]);
    const slices = sun.slicesOf(root);
    expect(slices.map((s) => s.node.path)).toEqual(['R\\a', 'R\\a', 'R\\tiny']);
    expect([slices[1].color, slices[1].opacity]).toEqual([sun.OTHER_COLOR, 0.7]);
    expect(sun.slicesOf(node('E', 0, [node('E\\z', 0)]))).toEqual([]);
  });

  it('draws a slice clockwise from the top with two-decimal points and the large-arc flag', () => {
    expect(sun.slicePath(0, Math.PI / 2, 1)).toBe(
      'M 210.00 58.80 A 151.2 151.2 0 0 1 361.20 209.98 L 298.00 209.99 A 88 88 0 0 0 210.00 122.00 Z',
    );
    expect(sun.slicePath(0, 1.5 * Math.PI, 2)).toContain('A 205.8 205.8 0 1 1');
    // At the start of the sweep every slice is a hairline at the top.
    expect(sun.slicePath(1, 2, 1, 0)).toBe('M 210.00 58.80 A 151.2 151.2 0 0 1 210.02 58.80 L 210.01 122.00 A 88 88 0 0 0 210.00 122.00 Z');
    expect([sun.sweep(0), sun.sweep(0.5), sun.sweep(1), sun.sweep(2)]).toEqual([0, 0.875, 1, 1]);
  });

  it('colours rows and sizes their bars', () => {
    const root = tree();
    expect(sun.rowColor(root.children![0], 10)).toBe(sun.PALETTE[1]);
    expect(sun.rowColor(root.children![2], 0)).toBe(sun.OTHER_ROW_COLOR);
    expect(sun.barWidth(root.children![0], root)).toBe(60);
    expect(sun.barWidth(node('t', 1), root)).toBe(1);
  });
});

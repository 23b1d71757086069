// The Mapa de espacio module: the measured tree of the home folder, the breadcrumb of opened
// folders, the ticked nodes and their move to the Recycle Bin. An analysis carries a run number;
// on-demand folder measures and moves do not.
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { entryKey, sentPath } from '../lib/entry';
import { errorText, trashFailureLines } from '../lib/errors';
import type { LensNode, ProgressEvent, SentPath, TrashReport } from '../lib/types';
import { historyStore } from './history.svelte';
import { RunNumber, toggleIn } from './notice';
import type { Phase } from '../lib/modules';

export type SpaceMapPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'trashing' | 'failed'>;

/** An "other" group stands for the smaller items of its parent: it can be neither opened nor ticked. */
export function isOther(node: LensNode): boolean {
  return node.other_count !== null && node.other_count !== undefined;
}

/** A folder below the measured depth: it holds files but arrived without its children. */
function unmeasured(node: LensNode): boolean {
  return node.is_dir && !isOther(node) && node.files > 0 && !(node.children && node.children.length > 0);
}

export class SpaceMapStore {
  phase = $state<SpaceMapPhase>('idle');
  error = $state<string | null>(null);
  stack = $state.raw<LensNode[]>([]);
  filesSeen = $state(0);
  loadingPath = $state<string | null>(null);
  lastTrash = $state.raw<TrashReport | null>(null);
  /** The folder that was shown when the last move was asked for: its report belongs there. */
  trashedIn = $state<string | null>(null);
  selection = new SvelteSet<string>();
  /** Folders measured on demand since the last analysis; their contents count in `selectedBytes` too. */
  measured = $state.raw<LensNode[]>([]);
  /** The last failed on-demand folder measure: its entryKey and error, shown while that folder is shown. */
  openError = $state<{ path: string; text: string } | null>(null);
  runs = new RunNumber();

  current = $derived(this.stack.length ? this.stack[this.stack.length - 1] : null);
  busy = $derived(this.phase === 'scanning' || this.phase === 'trashing');

  /** The folders measured on demand, by entryKey: a node of the first tree that arrived without
   * its contents has them here once opened. */
  #measuredByPath = $derived(new Map(this.measured.map((m) => [entryKey(m), m])));

  /** True when the shown folder lies inside a ticked folder: everything shown goes with it. */
  insideSelection = $derived(this.stack.slice(1).some((n) => this.selection.has(entryKey(n))));

  /** The ticked bytes, each byte once: a ticked node inside a ticked folder is already counted with
   * that folder. Folders measured on demand count with their contents. */
  selectedBytes = $derived.by(() => {
    let sum = 0;
    const walk = (node: LensNode, inside: boolean) => {
      if (isOther(node)) return;
      const ticked = !inside && this.selection.has(entryKey(node));
      if (ticked) sum += node.bytes;
      const children = node.children?.length ? node.children : (this.#measuredByPath.get(entryKey(node))?.children ?? []);
      for (const child of children) walk(child, inside || ticked);
    };
    if (this.stack.length) walk(this.stack[0], false);
    return sum;
  });

  /** Why the paths of the last move that failed were not moved, one line per reason. */
  lastFailures = $state.raw<string[]>([]);

  /** Whether `node`, a child of the shown folder, shows ticked: ticked itself or inside a ticked folder. */
  ticked(node: LensNode): boolean {
    return !isOther(node) && (this.insideSelection || this.selection.has(entryKey(node)));
  }

  /** Measures the home folder; with `keep` the selection stays and the breadcrumb follows the new tree. */
  async scan(keep = false): Promise<void> {
    if (this.phase === 'scanning') return;
    const remembered = keep ? this.stack.map((n) => entryKey(n)) : [];
    this.filesSeen = 0;
    if (!keep) this.selection.clear();
    await this.runs.scan(
      this,
      (current) =>
        cmd.lens(null, (event: ProgressEvent) => {
          if (current() && event.event === 'progress') this.filesSeen = event.done;
        }),
      async (report) => {
        const stack = [report.root];
        for (const key of remembered.slice(1)) {
          const next = (stack[stack.length - 1].children ?? []).find((c) => entryKey(c) === key && !isOther(c));
          if (!next) break;
          stack.push(next);
        }
        this.measured = [];
        this.stack = stack;
        this.phase = 'ready';
        // A folder that was measured on demand comes back without its contents: measure it again.
        const shown = stack[stack.length - 1];
        if (stack.length > 1 && unmeasured(shown)) {
          const fresh = await this.#measure(shown);
          if (this.stack[this.stack.length - 1] === shown) this.stack = [...this.stack.slice(0, -1), fresh];
        }
      },
    );
  }

  /** Drops the running analysis; the previous map stays when there is one. */
  cancel(): void {
    this.runs.stop('spacemap');
    this.phase = this.stack.length ? 'ready' : 'idle';
  }

  async open(node: LensNode): Promise<void> {
    if (!node.is_dir || isOther(node) || this.phase !== 'ready' || this.loadingPath !== null) return;
    if (!unmeasured(node)) {
      this.stack = [...this.stack, node];
      return;
    }
    const shown = this.measured.find((m) => entryKey(m) === entryKey(node)) ?? (await this.#measure(node));
    this.stack = [...this.stack, shown];
  }

  /** Measures one folder with "Midiendo…" in the centre; on failure the folder itself, and why. */
  async #measure(node: LensNode): Promise<LensNode> {
    this.loadingPath = node.path;
    this.openError = null;
    let shown = node;
    try {
      shown = (await cmd.lens(sentPath(node))).root;
      this.measured = [...this.measured, shown];
    } catch (error) {
      // The folder shows without children, and why.
      this.openError = { path: entryKey(node), text: errorText(error) };
    }
    this.loadingPath = null;
    return shown;
  }

  goTo(level: number): void {
    if (level < this.stack.length - 1) this.stack = this.stack.slice(0, level + 1);
  }

  up(): void {
    this.goTo(Math.max(this.stack.length - 2, 0));
  }

  /** Ticks or unticks a node; a node inside a ticked folder goes with that folder and cannot be changed alone. */
  toggle(node: LensNode): void {
    if (isOther(node) || (this.stack[0] && entryKey(node) === entryKey(this.stack[0]))) return;
    if (this.insideSelection && (this.current?.children ?? []).includes(node)) return;
    toggleIn(this.selection, entryKey(node));
  }

  async trashSelected(): Promise<void> {
    const keys = [...this.selection].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    if (keys.length === 0 || this.busy) return;
    // Each ticked node by its key, and the name of each sent path and whether it is a folder, read
    // from the map before the move changes it.
    const nodes = new Map<string, LensNode>();
    const byText = new Map<string, LensNode>();
    const walk = (node: LensNode) => {
      if (isOther(node)) return;
      nodes.set(entryKey(node), node);
      byText.set(node.path, node);
      const children = node.children?.length ? node.children : (this.#measuredByPath.get(entryKey(node))?.children ?? []);
      for (const child of children) walk(child);
    };
    if (this.stack.length) walk(this.stack[0]);
    const paths: SentPath[] = [];
    for (const key of keys) {
      const node = nodes.get(key);
      if (node) paths.push(sentPath(node));
    }
    if (paths.length === 0) return;
    this.trashedIn = this.current ? entryKey(this.current) : null;
    this.phase = 'trashing';
    try {
      const result = await cmd.trash_files(paths);
      this.lastTrash = result;
      this.selection.clear();
      void historyStore.record(0, result.removed.length, ['spacemap'], result.moved_bytes);
    } catch (error) {
      const text = errorText(error);
      this.lastTrash = { removed: [], failures: paths.map(({ path }) => ({ path, error: text })), moved_bytes: 0 };
    }
    this.lastFailures = trashFailureLines(this.lastTrash.failures, (path) => byText.get(path));
    this.phase = 'ready';
    await this.scan(true);
  }
}

export const spaceMapStore = new SpaceMapStore();

// The Desorden module: one analysis finds large files and duplicate copies together; the ticked
// paths (shared by both tabs) go to the Recycle Bin. A stopped analysis is dropped by run number.
import { SvelteSet } from 'svelte/reactivity';
import * as cmd from '../lib/commands';
import { entryKey, sentPath } from '../lib/entry';
import { countOf, formatCount } from '../lib/format';
import type { DupesReport, FileKind, LargeFile, LargeFilesReport, ProgressEvent, SentPath, TrashReport } from '../lib/types';
import { historyStore } from './history.svelte';
import { nowSeconds, revealFailure, RunNumber, toggleIn } from './notice';
import type { Phase } from '../lib/modules';

export type ClutterPhase = Extract<Phase, 'idle' | 'scanning' | 'ready' | 'trashing' | 'done' | 'failed'>;
export type ClutterTab = 'large' | 'duplicates';

export const YEAR_SECS = 31_536_000;

export const fileKinds: { kind: FileKind; title: string }[] = [
  { kind: 'video', title: 'Vídeos' },
  { kind: 'image', title: 'Imágenes' },
  { kind: 'audio', title: 'Audio' },
  { kind: 'archive', title: 'Comprimidos' },
  { kind: 'disk_image', title: 'Imágenes de disco' },
  { kind: 'installer', title: 'Instaladores' },
  { kind: 'document', title: 'Documentos' },
  { kind: 'other', title: 'Otros' },
];

/** The later of a file's modified and accessed times; null when neither is known. */
export function lastUse(f: Pick<LargeFile, 'modified' | 'accessed'>): number | null {
  const times = [f.modified, f.accessed].filter((t): t is number => t !== null && t !== undefined);
  return times.length ? Math.max(...times) : null;
}

/** The line of a comparing phase of the duplicate finder. Its two phases count different files (the
 * first reads the start of every file of a shared size, the second reads the files still alike
 * whole), so each has its own words: one count following the other never seems to go backwards. */
export function compareStatus(detail: string | null, done: number, total: number): string {
  const of = (one: string, many: string) => `${formatCount(done)} de ${countOf(total, one, many)}`;
  if (detail === 'partial') return `Comparando el principio de ${of('posible copia', 'posibles copias')}`;
  if (detail === 'full') return `Comparando por completo ${of('copia probable', 'copias probables')}`;
  return `Comparando ${of('posible copia', 'posibles copias')}`;
}

export class ClutterStore {
  phase = $state<ClutterPhase>('idle');
  error = $state<string | null>(null);
  large = $state.raw<LargeFilesReport | null>(null);
  duplicates = $state.raw<DupesReport | null>(null);
  status = $state('');
  /** How far the current comparing phase is, 0 to 1; null while its total is not known. */
  fraction = $state<number | null>(null);
  result = $state.raw<TrashReport | null>(null);
  tab = $state<ClutterTab>('large');
  kindFilter = $state<FileKind | null>(null);
  onlyOld = $state(false);
  selection = new SvelteSet<string>();
  runs = new RunNumber();
  /** The error of the last failed "Mostrar en la carpeta"; null when there is none. */
  revealError = $state<string | null>(null);

  busy = $derived(this.phase === 'scanning' || this.phase === 'trashing');

  visibleLarge = $derived.by(() => {
    const files = this.large?.files ?? [];
    const limit = nowSeconds() - YEAR_SECS;
    return files.filter((f) => {
      if (this.kindFilter !== null && f.kind !== this.kindFilter) return false;
      if (this.onlyOld) {
        const used = lastUse(f);
        if (used === null || used >= limit) return false;
      }
      return true;
    });
  });

  /** The kinds present in the large list, in the chips' order. */
  presentKinds = $derived(fileKinds.filter((k) => (this.large?.files ?? []).some((f) => f.kind === k.kind)));

  /** Size of every ticked entry (by entryKey), each counted once: a large file's size, or one copy of its group. */
  sizes = $derived.by(() => {
    const sizes = new Map<string, number>();
    for (const g of this.duplicates?.groups ?? []) for (const f of g.files) sizes.set(entryKey(f), g.bytes);
    for (const f of this.large?.files ?? []) sizes.set(entryKey(f), f.bytes);
    return sizes;
  });

  /** Every listed entry by its key, as the move sends it back. */
  #entries = $derived.by(() => {
    const entries = new Map<string, SentPath>();
    for (const g of this.duplicates?.groups ?? []) for (const f of g.files) entries.set(entryKey(f), sentPath(f));
    for (const f of this.large?.files ?? []) entries.set(entryKey(f), sentPath(f));
    return entries;
  });

  selectedBytes = $derived([...this.selection].reduce((sum, p) => sum + (this.sizes.get(p) ?? 0), 0));

  async scan(): Promise<void> {
    if (this.busy) return;
    this.status = 'Buscando archivos grandes y copias…';
    this.fraction = null;
    this.selection.clear();
    this.result = null;
    await this.runs.scan(
      this,
      (current) =>
        Promise.all([
          cmd.large_files(() => {}),
          cmd.duplicates((event: ProgressEvent) => {
            if (!current() || event.event !== 'progress') return;
            const known = event.detail !== 'walk' && event.total !== null;
            this.status = known ? compareStatus(event.detail, event.done, event.total!) : `Revisando ${formatCount(event.done)} archivos`;
            this.fraction = known ? Math.min(1, event.done / Math.max(1, event.total!)) : null;
          }),
        ]),
      ([large, dupes]) => {
        this.large = large;
        this.duplicates = dupes;
        for (const g of dupes.groups) for (const f of g.files) if (!f.keep) this.selection.add(entryKey(f));
        this.tab = large.files.length === 0 && dupes.groups.length > 0 ? 'duplicates' : 'large';
        this.kindFilter = null;
        this.phase = 'ready';
      },
    );
  }

  /** Stops both walks (they share one job) and returns to the intro at once. */
  cancel(): void {
    this.runs.stop('clutter');
    this.phase = 'idle';
  }

  /** Ticks or unticks an entry by its entryKey. */
  toggle(key: string): void {
    toggleIn(this.selection, key);
  }

  async trashSelected(): Promise<void> {
    const keys = [...this.selection].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const paths = keys.map((key) => this.#entries.get(key)).filter((p): p is SentPath => p !== undefined);
    if (paths.length === 0 || this.busy) return;
    this.status = 'Moviendo a la papelera…';
    await this.runs.act(this, 'trashing', () => cmd.trash_files(paths), (result) => {
      this.result = result;
      void historyStore.record(0, result.removed.length, ['clutter'], result.moved_bytes);
      this.phase = 'done';
    });
  }

  /** Shows a file in its folder; a failure shows its error under the list. */
  async reveal(path: string): Promise<void> {
    this.revealError = null;
    this.revealError = await revealFailure(path);
  }

  reset(): void {
    if (this.busy) return;
    this.phase = 'idle';
    this.large = null;
    this.duplicates = null;
    this.selection.clear();
  }
}

export const clutterStore = new ClutterStore();

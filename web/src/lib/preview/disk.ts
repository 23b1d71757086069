// The browser preview's disk analysis: large files, duplicates, the space map and the Recycle Bin.
import type {
  DupesReport, DupGroup, EventHandler, LargeFile, LargeFilesReport, LensNode, LensReport, SentPath, TrashReport,
} from '../types';
import { DAY, demoProgress, GB, lastSegment, MB, nowSecs, wait, type PreviewWorld } from './world';

export function diskPreview(w: PreviewWorld) {
  const { home, join } = w;
  const trashed = new Set<string>();

  const largeDemo: [string, string, number, LargeFile['kind'], number][] = [
    ['Downloads', 'Win11_24H2_Spanish_x64.iso', 5.8 * GB, 'disk_image', 140],
    ['Videos', 'Vacaciones 2023.mp4', 3.9 * GB, 'video', 420],
    ['Documents', 'Copia de proyectos.zip', 2.6 * GB, 'archive', 260],
    ['Downloads', 'ubuntu-24.04-desktop-amd64.iso', 2.4 * GB, 'disk_image', 300],
    ['Downloads', 'GameSetup_v2.1.exe', 1.1 * GB, 'installer', 95],
    ['Downloads', 'OfficeSetup.exe', 640 * MB, 'installer', 510],
    ['Music', 'Grabación concierto.wav', 410 * MB, 'audio', 700],
  ];

  function largeFilesList(): LargeFile[] {
    const now = nowSecs();
    return largeDemo
      .map(([folder, name, bytes, kind, age]) => ({
        path: join(home, folder, name), path_bytes: null, name, bytes: Math.round(bytes),
        modified: now - age * DAY, accessed: now - age * DAY, kind, is_package: false,
      }))
      .filter((f) => !trashed.has(f.path))
      .sort((a, b) => b.bytes - a.bytes || a.path.localeCompare(b.path));
  }

  const dupDemo: [number, string, [string, string][]][] = [
    [1.4 * GB, 'a3f1', [['Videos', 'Boda.mp4'], ['Downloads', 'Boda.mp4'], ['Desktop', 'Boda (1).mp4']]],
    [320 * MB, 'b72c', [['Documents', 'Presentación final.pptx'], ['Downloads', 'Presentación final.pptx']]],
    [48 * MB, 'c9d0', [['Pictures', 'Panorama.jpg'], ['Pictures\\Copias', 'Panorama.jpg'], ['Downloads', 'Panorama.jpg']]],
  ];

  function dupGroups(): DupGroup[] {
    const now = nowSecs();
    const groups: DupGroup[] = [];
    for (const [bytes, seed, files] of dupDemo) {
      const list = files
        .map(([folder, name], k) => ({
          path: join(home, ...folder.split('\\'), name), path_bytes: null, name, modified: now - (90 - k * 20) * DAY,
          in_downloads: folder === 'Downloads', keep: false,
        }))
        .filter((f) => !trashed.has(f.path));
      if (list.length < 2) continue;
      const keepIndex = Math.max(0, list.findIndex((f) => !f.in_downloads));
      list.forEach((f, k) => (f.keep = k === keepIndex));
      const keep = list.splice(keepIndex, 1);
      const ordered = [...keep, ...list];
      const size = Math.round(bytes);
      groups.push({ bytes: size, hash: seed.padEnd(64, '0'), files: ordered, wasted: size * (ordered.length - 1) });
    }
    return groups.sort((a, b) => b.wasted - a.wasted);
  }

  const lensDemo: [string, number, [string, number][]][] = [
    ['Videos', 96 * GB, [['Películas', 0.62], ['Grabaciones', 0.3]]],
    ['Pictures', 64 * GB, [['Cámara', 0.7], ['Capturas', 0.12], ['Editadas', 0.1]]],
    ['Downloads', 41 * GB, [['Instaladores', 0.55], ['Comprimidos', 0.3]]],
    ['AppData', 38 * GB, [['Local', 0.72], ['Roaming', 0.24]]],
    ['Documents', 27 * GB, [['Proyectos', 0.5], ['Facturas', 0.08], ['Escuela', 0.2]]],
    ['Music', 18 * GB, [['Biblioteca', 0.9]]],
    ['OneDrive', 12 * GB, [['Compartido', 0.4], ['Personal', 0.55]]],
    ['Desktop', 6 * GB, [['Varios', 0.6]]],
  ];

  // Sizes of the sub-folders that a measured folder showed, so moving one to the bin frees its size.
  const folderSizes = new Map<string, number>();

  function lensSizes(): Map<string, number> {
    const sizes = new Map<string, number>();
    for (const [name, bytes, subs] of lensDemo) {
      const p = join(home, name);
      sizes.set(p, bytes);
      for (const [sub, frac] of subs) sizes.set(join(p, sub), Math.round(bytes * frac));
    }
    return sizes;
  }

  function lensHome(): LensNode {
    const children: LensNode[] = [];
    for (const [name, bytes, subs] of lensDemo) {
      const p = join(home, name);
      if (trashed.has(p)) continue;
      const kids: LensNode[] = subs
        .map(([sub, frac]) => ({
          name: sub, path: join(p, sub), path_bytes: null, bytes: Math.round(bytes * frac), files: Math.round(bytes * frac / 2_000_000),
          is_dir: true, children: [], other_count: null, unreadable: false,
        }))
        .filter((k) => !trashed.has(k.path))
        .sort((a, b) => b.bytes - a.bytes);
      const own = bytes - subs.reduce((s, [, f]) => s + Math.round(bytes * f), 0);
      const size = kids.reduce((s, k) => s + k.bytes, 0) + own;
      children.push({
        name, path: p, path_bytes: null, bytes: size, files: Math.round(size / 2_000_000), is_dir: true, children: kids,
        other_count: null, unreadable: false,
      });
    }
    children.sort((a, b) => b.bytes - a.bytes);
    children.push({
      name: 'Otros', path: home, path_bytes: null, bytes: 3.6 * GB, files: 37, is_dir: false, other_count: 37, unreadable: false,
    });
    const total = children.reduce((s, c) => s + c.bytes, 0);
    return {
      name: lastSegment(home), path: home, path_bytes: null, bytes: total, files: 744_000, is_dir: true, children,
      other_count: null, unreadable: false,
    };
  }

  return {
    async lens({ path: sent }: { path: SentPath | null }, handler: EventHandler): Promise<LensReport> {
      if (sent === null) {
        await demoProgress('lens', handler, 12);
        return { root: lensHome(), total_files: 744_000, unreadable: [], unreadable_count: 12, duration_ms: 1800, cancelled: false };
      }
      await wait(500);
      const path = sent.path;
      const shares: [string, number][] = [['2024', 0.42], ['2025', 0.24], ['Borradores', 0.14], ['Viejo', 0.09], ['Varios', 0.06]];
      const bytes = 6 * GB;
      const children: LensNode[] = shares
        .map(([name, f]) => ({
          name, path: join(path, name), path_bytes: null, bytes: Math.round(bytes * f), files: 120, is_dir: true,
          other_count: null, unreadable: false,
        }))
        .filter((c) => !trashed.has(c.path));
      for (const c of children) folderSizes.set(c.path, c.bytes);
      return {
        root: { name: lastSegment(path), path, path_bytes: null, bytes, files: 1200, is_dir: true, children, other_count: null, unreadable: false },
        total_files: 1200, unreadable: [], unreadable_count: 0, duration_ms: 300, cancelled: false,
      };
    },

    async large_files(_args: { minMb: number }, handler: EventHandler): Promise<LargeFilesReport> {
      await demoProgress('large_files', handler, 6);
      const files = largeFilesList();
      return {
        files, total_count: files.length, total_bytes: files.reduce((s, f) => s + f.bytes, 0),
        scanned_files: 184_000, duration_ms: 1250, cancelled: false,
      };
    },

    async duplicates(_args: { minKb: number }, handler: EventHandler): Promise<DupesReport> {
      await demoProgress('duplicates', handler, 8);
      const groups = dupGroups();
      return {
        groups, group_count: groups.length, wasted_bytes: groups.reduce((s, g) => s + g.wasted, 0),
        scanned_files: 184_000, hashed_files: 48, duration_ms: 1500, cancelled: false,
      };
    },

    async trash_files({ paths: sent }: { paths: SentPath[] }): Promise<TrashReport> {
      const paths = sent.map((p) => p.path);
      await wait(600 + 120 * paths.length);
      const sizes = new Map<string, number>();
      for (const f of largeFilesList()) sizes.set(f.path, f.bytes);
      for (const g of dupGroups()) for (const f of g.files) sizes.set(f.path, g.bytes);
      for (const [p, b] of lensSizes()) if (!sizes.has(p)) sizes.set(p, b);
      for (const [p, b] of folderSizes) if (!sizes.has(p)) sizes.set(p, b);
      let moved = 0;
      for (const p of paths) {
        moved += sizes.get(p) ?? 50 * MB;
        trashed.add(p);
      }
      return { removed: [...paths], failures: [], moved_bytes: moved };
    },
  };
}

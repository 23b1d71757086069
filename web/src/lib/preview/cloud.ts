// The browser preview's cloud folders: files kept on the computer that the cloud also holds.
import type { CloudFile, CloudFreeResult, CloudReport, EventHandler } from '../types';
import { DAY, demoProgress, GB, MB, nowSecs, wait, type PreviewWorld } from './world';

export function cloudPreview(w: PreviewWorld) {
  const { linux, home, join } = w;
  const cloudFreed = new Set<string>();

  const cloudProviders = [
    { id: join(home, 'OneDrive'), name: 'OneDrive', cloudOnly: 18_240 },
    { id: join(home, 'Dropbox'), name: 'Dropbox', cloudOnly: 3_410 },
    { id: join(home, 'iCloudDrive'), name: 'iCloud Drive', cloudOnly: 920 },
  ];
  const cloudDemo: [number, string, number, number, boolean][] = [
    [0, 'Vídeos de la familia.mp4', 3.2 * GB, 200, false],
    [0, 'Copia del portátil.zip', 1.9 * GB, 340, false],
    [1, 'Fotos 2022.zip', 1.2 * GB, 600, true],
    [0, 'Presentaciones.pptx', 420 * MB, 120, false],
    [2, 'Backup iPhone.zip', 880 * MB, 90, false],
    [1, 'Diseños.psd', 260 * MB, 45, false],
    [2, 'Notas de voz.m4a', 64 * MB, 30, false],
  ];

  function cloudFiles(): CloudFile[] {
    const now = nowSecs();
    return cloudDemo
      .map(([p, name, bytes, age, pinned]) => ({
        path: join(cloudProviders[p].id, name), name, bytes: Math.round(bytes), provider_id: cloudProviders[p].id,
        modified: now - age * DAY, pinned,
      }))
      .filter((f) => !cloudFreed.has(f.path))
      .sort((a, b) => b.bytes - a.bytes);
  }

  async function cloudReport(handler: EventHandler): Promise<CloudReport> {
    await demoProgress('cloud', handler, 6, (k) => cloudProviders[Math.min(Math.floor((k - 1) / 2), 2)].name);
    if (linux) return { supported: false, summaries: [], files: [], cancelled: false };
    const files = cloudFiles();
    const summaries = cloudProviders.map((p) => {
      const own = files.filter((f) => f.provider_id === p.id);
      return {
        provider: { id: p.id, name: p.name },
        local_bytes: own.reduce((s, f) => s + f.bytes, 0) + 0.8 * GB,
        local_files: own.length + 140,
        cloud_only_files: p.cloudOnly,
      };
    });
    return { supported: true, summaries, files, cancelled: false };
  }

  return {
    async cloud_scan(_args: unknown, handler: EventHandler): Promise<CloudReport> {
      return cloudReport(handler);
    },

    async cloud_free({ paths }: { paths: string[] }): Promise<CloudFreeResult> {
      await wait(900);
      const fresh = await cloudReport(() => {});
      const listed = new Map(fresh.files.map((f) => [f.path, f.bytes]));
      const freed = paths.filter((p) => listed.has(p));
      for (const p of freed) cloudFreed.add(p);
      return { freed_bytes: freed.reduce((s, p) => s + (listed.get(p) ?? 0), 0), freed, failures: [] };
    },
  };
}

// The browser preview's system: the demo machine, its health and its live figures.
import type { Health, HealthReason, LiveSample, Machine, SystemPayload } from '../types';
import { GB, wait, type PreviewWorld } from './world';

/**
 * Score and reasons of the demo machine: free bytes f of disk bytes d, junk bytes j and, for a live
 * sample, the processor's use in percent (from 85 on, as the engine's, it costs 15 points).
 */
export function previewHealth(f: number, d: number, j: number, cpu: number | null = null): Health {
  let score = 100;
  const reasons: HealthReason[] = [];
  const r = d > 0 ? f / d : 0;
  if (r < 0.1) {
    score -= 40;
    reasons.push('very_low_disk');
  } else if (r < 0.2) {
    score -= 20;
    reasons.push('low_disk');
  } else if (r < 0.3) {
    score -= 8;
  }
  if (cpu !== null && cpu >= 85) {
    score -= 15;
    reasons.push('high_cpu');
  }
  if (j > 20 * GB) {
    score -= 20;
    reasons.push('junk');
  } else if (j > 5 * GB) {
    score -= 12;
    reasons.push('junk');
  } else if (j > 1 * GB) {
    score -= 5;
  }
  const status =
    score >= 90 ? 'excellent' : score >= 75 ? 'good' : score >= 60 ? 'fair' : score >= 40 ? 'attention' : 'critical';
  return { status, score, reasons };
}

export function systemPreview(w: PreviewWorld) {
  const { linux } = w;
  let cpuLoad = 18;

  return {
    async system_info({ junkBytes }: { junkBytes: number | null }): Promise<SystemPayload> {
      await wait(120);
      const disk_total = 512 * GB;
      const disk_available = Math.min(disk_total, 61 * GB + w.freedBytes);
      const system = {
        os_name: 'Windows', os_version: '11 24H2 (26100)', host_name: 'EQUIPO-DEMO',
        cpu_brand: 'AMD Ryzen 7 7700X 8-Core Processor', cpu_cores: 16,
        memory_total: 16 * GB, memory_used: 10.4 * GB, disk_total, disk_available, uptime_secs: 86_000,
      };
      return { system, health: previewHealth(disk_available, disk_total, junkBytes ?? w.junkBytes) };
    },

    async system_live(): Promise<LiveSample> {
      cpuLoad = Math.min(96, Math.max(3, cpuLoad + (Math.random() - 0.45) * 14));
      const jitter = (x: number) => Math.max(0, x + (Math.random() - 0.5) * 0.4 * x);
      const programs: [string, number, number, number][] = [
        ['Google Chrome', 6, 2.4, 14], ['Visual Studio Code', 4, 1.3, 9], ['Explorador de archivos', 2, 0.4, 1],
        ['Spotify', 1.5, 0.35, 5], ['Microsoft Teams', 3, 0.9, 6],
      ];
      const rows = programs.map(([name, weight, gb, processes]) => ({
        name, cpu_percent: jitter((weight * cpuLoad) / 20), memory: Math.round(jitter(gb * GB)), processes,
      }));
      return {
        cpu_percent: cpuLoad, cpu_cores: 16,
        memory_used: Math.round(10.4 * GB + (Math.random() - 0.5) * 0.3 * GB), memory_total: 16 * GB,
        disk_available: 61 * GB, disk_total: 512 * GB,
        net_rx_per_sec: Math.round(Math.random() * 2_400_000), net_tx_per_sec: Math.round(Math.random() * 380_000),
        battery: { percent: 74, charging: false },
        devices: [{ name: 'PENDRIVE', mount: linux ? '/media/usuario/PENDRIVE' : 'E:\\', total: 64 * GB, available: 21 * GB }],
        top_cpu: [...rows].sort((a, b) => b.cpu_percent - a.cpu_percent),
        top_memory: [...rows].sort((a, b) => b.memory - a.memory),
        health: previewHealth(61 * GB, 512 * GB, 0, cpuLoad),
      };
    },

    async machine_info(): Promise<Machine> {
      await wait(300);
      return {
        platform: 'windows', os_name: 'Windows 11 Pro', build: '26100', model: null, chassis: 'desktop',
        has_battery: false, cpu_vendor: 'amd', cpu_name: 'AMD Ryzen 7 7700X 8-Core Processor', cores: 8, threads: 16,
        gpus: [{ vendor: 'nvidia', name: 'NVIDIA GeForce RTX 4070' }], memory_bytes: 32 * 1024 ** 3, boot_disk: 'ssd',
      };
    },
  };
}

// The browser preview's maintenance tasks and protection check.
import type { MaintenanceTask, ProtectionReport } from '../types';
import { startupList } from './apps';
import { demoLinuxStartup, demoLinuxTasks, demoStartup, demoTasks } from './system-demo';
import { wait, type PreviewWorld } from './world';

export function protectionPreview(w: PreviewWorld) {
  const { linux, home } = w;

  return {
    async maintenance_probe(): Promise<MaintenanceTask[]> {
      await wait(300);
      return (linux ? demoLinuxTasks : demoTasks).map((t) => ({ ...t }));
    },

    async maintenance_run({ ids }: { ids: string[] }): Promise<string[]> {
      await wait(1400);
      return ids.filter((id) => id !== 'icons');
    },

    async protection_check(): Promise<ProtectionReport> {
      await wait(1600);
      const startupAll = linux ? demoLinuxStartup(home) : demoStartup(home);
      const live = startupList(w);
      const byId = (id: string) => live.find((s) => s.id === id);
      if (linux) {
        const risky = live.find((s) => s.name === 'Updater helper');
        // As the engine answers outside Windows: no Windows defence is listed there.
        return {
          security: [],
          risky: risky ? [{ item: risky, risks: ['hidden_location'] }] : [],
          startup_checked: startupAll.length,
          permissions: null,
        };
      }
      const risky = [] as ProtectionReport['risky'];
      const temp = byId('run:HKCU:SyncHelper');
      if (temp) risky.push({ item: temp, risks: ['hidden_location', 'unsigned'] });
      const missing = byId('run:HKCU:OldUpdater');
      if (missing) risky.push({ item: missing, risks: ['missing_program'] });
      return {
        security: [
          { id: 'defender', title: 'Protección en tiempo real', detail: 'Microsoft Defender vigila tu equipo.', state: 'ok', settings_url: 'windowsdefender://threat' },
          { id: 'firewall', title: 'Cortafuegos', detail: 'Apagado en: redes públicas.', state: 'warning', settings_url: 'windowsdefender://network' },
          { id: 'bitlocker', title: 'Cifrado del disco', detail: 'BitLocker protege la unidad C:.', state: 'ok', settings_url: 'ms-settings:deviceencryption' },
          { id: 'uac', title: 'Control de cuentas de usuario', detail: 'Te avisa antes de los cambios importantes.', state: 'ok', settings_url: null },
          { id: 'updates', title: 'Actualizaciones', detail: 'Windows Update está activo.', state: 'ok', settings_url: 'ms-settings:windowsupdate' },
          { id: 'smartscreen', title: 'SmartScreen', detail: 'Revisa las apps y archivos descargados.', state: 'ok', settings_url: 'windowsdefender://appbrowser' },
        ],
        risky,
        startup_checked: startupAll.length,
        permissions: [
          { service: 'webcam', title: 'Cámara', apps: ['Microsoft Teams', 'Zoom'], settings_url: 'ms-settings:privacy-webcam' },
          { service: 'microphone', title: 'Micrófono', apps: ['Discord', 'Microsoft Teams', 'Zoom'], settings_url: 'ms-settings:privacy-microphone' },
          { service: 'location', title: 'Ubicación', apps: ['Mapas', 'Tiempo'], settings_url: 'ms-settings:privacy-location' },
        ],
      };
    },
  };
}

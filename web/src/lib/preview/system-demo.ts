// Demo apps, startup entries, Store apps and maintenance tasks of the browser preview.
import type { AppInfo, MaintenanceTask, StartupItem } from '../types';

const MB = 1_000_000;
const GB = 1_000_000_000;

function registryApp(
  home: string, key: string, name: string, publisher: string, version: string, folder: string, bytes: number,
  leftovers: [string, 'application_data' | 'local_data', number][], running = false,
): AppInfo {
  const path = `C:\\Program Files\\${folder}`;
  const lefts = leftovers.map(([dir, kind, b]) => ({
    path: `${home}\\AppData\\${kind === 'application_data' ? 'Roaming' : 'Local'}\\${dir}`,
    kind, bytes: b, matched_by: 'name',
  }));
  return {
    id: `HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${key}`,
    name, bundle_id: null, version, publisher, path, bytes, is_running: running, is_system: false, removable: true,
    leftovers: lefts, leftovers_bytes: lefts.reduce((s, l) => s + l.bytes, 0), leftovers_searched: true,
    uninstall_command: `"${path}\\uninstall.exe"`, source: 'registry',
  };
}

export function demoApps(home: string): AppInfo[] {
  return [
    registryApp(home, 'EstudioFoto', 'Estudio Foto Pro', 'Lumen Software', '24.1.2', 'Estudio Foto Pro', 2.8 * GB,
      [['Estudio Foto Pro', 'application_data', 640 * MB], ['EstudioFoto', 'local_data', 1.1 * GB]]),
    registryApp(home, 'Spotify', 'Spotify', 'Spotify AB', '1.2.40', 'Spotify', 380 * MB,
      [['Spotify', 'application_data', 120 * MB], ['Spotify', 'local_data', 1.6 * GB]], true),
    registryApp(home, 'JuegoCarreras', 'Liga de Pilotos', 'Estudio Rueda', '3.0.1', 'Liga de Pilotos', 1.9 * GB,
      [['Liga de Pilotos', 'local_data', 210 * MB]]),
    registryApp(home, '7-Zip', '7-Zip 23.01 (x64)', 'Igor Pavlov', '23.01', '7-Zip', 6 * MB, []),
    registryApp(home, 'Zoom', 'Zoom Workplace', 'Zoom Video Communications', '6.0.2', 'Zoom', 410 * MB,
      [['Zoom', 'application_data', 96 * MB]]),
    registryApp(home, 'VLC', 'VLC media player', 'VideoLAN', '3.0.20', 'VideoLAN\\VLC', 170 * MB,
      [['vlc', 'application_data', 2 * MB]]),
  ];
}

export function demoLinuxApps(home: string): AppInfo[] {
  const base = (
    id: string, name: string, path: string, bytes: number, source: AppInfo['source'], system: boolean, bundle: string | null,
    leftovers: [string, number][] = [], running = false,
  ): AppInfo => {
    const lefts = leftovers.map(([p, b]) => ({ path: `${home}/${p}`, kind: 'config', bytes: b, matched_by: 'app_id' }));
    return {
      id, name, bundle_id: bundle, version: null, publisher: null, path, bytes, is_running: running,
      is_system: system, removable: !system, leftovers: lefts, leftovers_bytes: lefts.reduce((s, l) => s + l.bytes, 0),
      leftovers_searched: !system, uninstall_command: null, source,
    };
  };
  return [
    base('flatpak:org.gimp.GIMP', 'GIMP', '/var/lib/flatpak/app/org.gimp.GIMP', 1.2 * GB, 'flatpak', false, 'org.gimp.GIMP', [['.var/app/org.gimp.GIMP', 80 * MB]]),
    base('desktop:editor-notas.desktop', 'Editor de notas', `${home}/Aplicaciones/EditorNotas.AppImage`, 240 * MB, 'desktop', false, null, [['.config/editor-notas', 12 * MB]]),
    base('flatpak:com.spotify.Client', 'Spotify', '/var/lib/flatpak/app/com.spotify.Client', 620 * MB, 'flatpak', false, 'com.spotify.Client', [['.var/app/com.spotify.Client', 900 * MB]], true),
    base('desktop:firefox.desktop', 'Firefox', '/usr/lib/firefox', 260 * MB, 'desktop', true, 'firefox'),
    base('desktop:libreoffice-writer.desktop', 'LibreOffice Writer', '/usr/lib/libreoffice', 520 * MB, 'desktop', true, 'libreoffice-writer'),
    base('desktop:juego-bloques.desktop', 'Juego de bloques', `${home}/.local/share/juego-bloques`, 90 * MB, 'desktop', false, null, [['.local/share/juego-bloques-saves', 4 * MB]]),
  ];
}

function startupItem(p: Partial<StartupItem> & Pick<StartupItem, 'id' | 'name' | 'location'>): StartupItem {
  return {
    label: null, program: null, path: null, removable: true, needs_admin: false, run_at_load: null,
    keep_alive: null, enabled: true, owner_app: null, toggleable: true, ...p,
  };
}

export function demoStartup(home: string): StartupItem[] {
  const local = `${home}\\AppData\\Local`;
  return [
    startupItem({ id: 'run:HKCU:Spotify', name: 'Spotify', location: 'registry_user_run', program: `${home}\\AppData\\Roaming\\Spotify\\Spotify.exe` }),
    startupItem({ id: 'run:HKCU:Teams', name: 'Microsoft Teams', location: 'registry_user_run', program: `${local}\\Microsoft\\Teams\\Update.exe` }),
    startupItem({ id: 'run:HKCU:Discord', name: 'Discord', location: 'registry_user_run', program: `${local}\\Discord\\Update.exe`, enabled: false }),
    startupItem({ id: 'run:HKCU:OneDrive', name: 'OneDrive', location: 'registry_user_run', program: `${local}\\Microsoft\\OneDrive\\OneDrive.exe` }),
    startupItem({ id: 'run:HKCU:Steam', name: 'Steam', location: 'registry_user_run', program: 'C:\\Program Files (x86)\\Steam\\steam.exe' }),
    startupItem({ id: 'run:HKCU:SyncHelper', name: 'SyncHelper', location: 'registry_user_run', program: `${local}\\Temp\\sync\\synchelper.exe` }),
    startupItem({ id: 'run:HKCU:OldUpdater', name: 'OldUpdater', location: 'registry_user_run', program: `${local}\\OldApp\\updater.exe` }),
    startupItem({ id: 'runonce:HKCU:SetupCleanup', name: 'SetupCleanup', location: 'registry_user_run_once', program: `${local}\\Temp\\cleanup.exe`, toggleable: false }),
    startupItem({ id: 'run:HKLM:SecurityHealth', name: 'SecurityHealth', location: 'registry_machine_run', program: 'C:\\Windows\\System32\\SecurityHealthSystray.exe', needs_admin: true, removable: false }),
    startupItem({
      id: `folder:${home}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Notas.lnk`,
      name: 'Notas', location: 'startup_folder', program: 'C:\\Program Files\\Notas\\notas.exe',
      path: `${home}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Notas.lnk`,
    }),
  ].map((s) => (s.location === 'startup_folder' ? { ...s, id: s.path! } : s));
}

export function demoLinuxStartup(home: string): StartupItem[] {
  const user = (file: string, name: string, program: string, owner: string | null = null, enabled = true) => {
    const path = `${home}/.config/autostart/${file}`;
    return startupItem({ id: path, name, location: 'user_autostart', program, path, owner_app: owner, enabled });
  };
  const items = [
    user('spotify.desktop', 'Spotify', '/usr/bin/flatpak', 'Spotify'),
    user('discord.desktop', 'Discord', '/usr/bin/discord', 'Discord', false),
    user('updater-helper.desktop', 'Updater helper', `${home}/.cache/.helper/updater`),
    user('nextcloud.desktop', 'Nextcloud', '/usr/bin/nextcloud', 'Nextcloud'),
  ];
  const systemPath = '/etc/xdg/autostart/print-applet.desktop';
  items.push(startupItem({
    id: systemPath, name: 'Print applet', location: 'system_autostart', program: '/usr/bin/print-applet',
    path: systemPath, needs_admin: true, removable: false,
  }));
  return items;
}

export interface DemoStoreApp {
  id: string;
  es: string;
  en: string;
  noteEs: string;
  noteEn: string;
  recommended: boolean;
  bytes: number | null;
  removedByNorvel?: boolean;
  restorable?: boolean;
}

const store = (
  id: string, es: string, noteEs: string, recommended: boolean, bytes: number | null, extra: Partial<DemoStoreApp> = {},
): DemoStoreApp => ({ id, es, en: es, noteEs, noteEn: noteEs, recommended, bytes, ...extra });

export const demoPreinstalled: DemoStoreApp[] = [
  store('Microsoft.BingNews', 'Noticias', 'Titulares de MSN; se puede volver a instalar desde la Tienda.', true, 48 * MB),
  store('Microsoft.BingWeather', 'El Tiempo', 'Previsión del tiempo de MSN.', true, 36 * MB, { restorable: true }),
  store('Microsoft.GetHelp', 'Obtener ayuda', 'Asistente de soporte de Microsoft.', true, 22 * MB),
  store('Microsoft.Getstarted', 'Recomendaciones', 'Consejos de uso de Windows.', true, 14 * MB),
  store('Microsoft.MicrosoftSolitaireCollection', 'Solitaire Collection', 'Juegos de cartas con anuncios.', true, 160 * MB),
  store('Microsoft.People', 'Contactos', 'Agenda de contactos de Windows.', true, 18 * MB, { removedByNorvel: true }),
  store('Microsoft.ZuneMusic', 'Reproductor multimedia', 'El reproductor de música de Windows.', false, 64 * MB),
  store('Microsoft.WindowsFeedbackHub', 'Centro de opiniones', 'Envía comentarios a Microsoft.', true, 40 * MB),
  store('Microsoft.XboxApp', 'Xbox', 'Necesaria para algunos juegos de PC Game Pass.', false, 120 * MB),
  store('Microsoft.YourPhone', 'Vínculo móvil', 'Conecta tu teléfono con el equipo.', false, 90 * MB),
  store('Clipchamp.Clipchamp', 'Clipchamp', 'Editor de vídeo.', false, null),
];

export const demoTasks: MaintenanceTask[] = [
  { id: 'dns', title: 'Vaciar la caché DNS', detail: 'Resuelve páginas que no cargan tras cambiar de red.', needs_admin: false, available: true, note: null, recommended: true },
  { id: 'thumbnails', title: 'Rehacer las miniaturas', detail: 'Arregla vistas previas que salen en blanco o mal.', needs_admin: false, available: true, note: null, recommended: true },
  { id: 'icons', title: 'Rehacer la caché de iconos', detail: 'Arregla iconos que se ven mal o no aparecen.', needs_admin: false, available: true, note: null, recommended: false },
  { id: 'components', title: 'Limpiar componentes de Windows', detail: 'Quita versiones antiguas de actualizaciones.', needs_admin: true, available: false, note: 'Reinicia Norvel como administrador para ejecutarla.', recommended: false },
];

// What the engine answers off Windows: the same four tasks, none of which can run there.
export const demoLinuxTasks: MaintenanceTask[] = demoTasks.map((t) => ({
  ...t, available: false, recommended: false, note: 'Solo está disponible en Windows.',
}));

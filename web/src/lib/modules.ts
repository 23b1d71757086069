// The sidebar's modules in their order, each with its icon, intro texts and features, plus the
// display order and names of the cleanup rule categories.
import type { Component } from 'svelte';
import Archive from '@lucide/svelte/icons/archive';
import ArrowDownToLine from '@lucide/svelte/icons/arrow-down-to-line';
import Brain from '@lucide/svelte/icons/brain';
import BrushCleaning from '@lucide/svelte/icons/brush-cleaning';
import ChartColumn from '@lucide/svelte/icons/chart-column';
import ChartLine from '@lucide/svelte/icons/chart-line';
import ChartPie from '@lucide/svelte/icons/chart-pie';
import Cloud from '@lucide/svelte/icons/cloud';
import Code from '@lucide/svelte/icons/code';
import Copy from '@lucide/svelte/icons/copy';
import Database from '@lucide/svelte/icons/database';
import Eye from '@lucide/svelte/icons/eye';
import Files from '@lucide/svelte/icons/files';
import FolderOpen from '@lucide/svelte/icons/folder-open';
import Gauge from '@lucide/svelte/icons/gauge';
import Globe from '@lucide/svelte/icons/globe';
import Hand from '@lucide/svelte/icons/hand';
import HardDrive from '@lucide/svelte/icons/hard-drive';
import HardDriveDownload from '@lucide/svelte/icons/hard-drive-download';
import HeartPulse from '@lucide/svelte/icons/heart-pulse';
import History from '@lucide/svelte/icons/history';
import Images from '@lucide/svelte/icons/images';
import LayoutGrid from '@lucide/svelte/icons/layout-grid';
import MemoryStick from '@lucide/svelte/icons/memory-stick';
import PackageX from '@lucide/svelte/icons/package-x';
import Power from '@lucide/svelte/icons/power';
import RefreshCw from '@lucide/svelte/icons/refresh-cw';
import Settings2 from '@lucide/svelte/icons/settings-2';
import Shield from '@lucide/svelte/icons/shield';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import SlidersHorizontal from '@lucide/svelte/icons/sliders-horizontal';
import Sparkles from '@lucide/svelte/icons/sparkles';
import Star from '@lucide/svelte/icons/star';
import Trash2 from '@lucide/svelte/icons/trash-2';
import WandSparkles from '@lucide/svelte/icons/wand-sparkles';
import Wrench from '@lucide/svelte/icons/wrench';

// Lucide's icon components share one shape; any of them fits here.
export type IconComponent = Component<{ size?: number | string; strokeWidth?: number | string; class?: string }>;

export type ModuleId =
  | 'tuneup' | 'cleanup' | 'protection' | 'speed' | 'automation' | 'apps'
  | 'clutter' | 'spacemap' | 'cloud' | 'tools' | 'activity';

export interface Feature {
  icon: IconComponent;
  label: string;
}

export interface Module {
  id: ModuleId;
  name: string;
  icon: IconComponent;
  ready: boolean;
  dashboard?: boolean;
  subtitle: string;
  features: Feature[];
}

/** Types a Lucide icon component as an `IconComponent`; the pages share it too. */
export const icon = (c: unknown) => c as IconComponent;

export const ModuleList: Module[] = [
  {
    id: 'tuneup', name: 'Puesta a punto', icon: icon(Sparkles), ready: true,
    subtitle: 'Un repaso completo de tu equipo con un solo clic.',
    features: [
      { icon: icon(BrushCleaning), label: 'Limpieza de basura' },
      { icon: icon(HeartPulse), label: 'Salud del sistema' },
      { icon: icon(HardDrive), label: 'Espacio recuperable' },
    ],
  },
  {
    id: 'cleanup', name: 'Limpieza', icon: icon(BrushCleaning), ready: true,
    subtitle: 'Encuentra cachés, registros y restos que ya no necesitas.',
    features: [
      { icon: icon(Database), label: 'Cachés y registros' },
      { icon: icon(Code), label: 'Basura de desarrollo e IA' },
      { icon: icon(Trash2), label: 'Papelera' },
    ],
  },
  {
    id: 'protection', name: 'Protección', icon: icon(Shield), ready: true,
    subtitle:
      'Revisa las defensas de tu sistema, lo que se abre al iniciar y qué apps usan tu cámara o tu micrófono.',
    features: [
      { icon: icon(ShieldCheck), label: 'Defensas del sistema' },
      { icon: icon(Power), label: 'Inicio sospechoso' },
      { icon: icon(Hand), label: 'Permisos de apps' },
    ],
  },
  {
    id: 'speed', name: 'Velocidad', icon: icon(Gauge), ready: true,
    subtitle: 'Controla qué se abre al iniciar y ejecuta tareas de mantenimiento.',
    features: [
      { icon: icon(Power), label: 'Elementos de inicio' },
      { icon: icon(Settings2), label: 'Tareas de mantenimiento' },
      { icon: icon(MemoryStick), label: 'Memoria' },
    ],
  },
  {
    id: 'automation', name: 'Automatización', icon: icon(WandSparkles), ready: true,
    subtitle:
      'Ajustes que afinan tu equipo a tu medida, con un punto de restauración antes y deshacer siempre a mano.',
    features: [
      { icon: icon(WandSparkles), label: 'Recomendados para tu equipo' },
      { icon: icon(SlidersHorizontal), label: 'Ajustes reversibles' },
      { icon: icon(History), label: 'Punto de restauración' },
    ],
  },
  {
    id: 'apps', name: 'Aplicaciones', icon: icon(LayoutGrid), ready: true,
    subtitle: 'Desinstala apps por completo y mantenlas al día.',
    features: [
      { icon: icon(PackageX), label: 'Desinstalador' },
      { icon: icon(RefreshCw), label: 'Actualizaciones' },
      { icon: icon(Archive), label: 'Restos de apps' },
    ],
  },
  {
    id: 'clutter', name: 'Desorden', icon: icon(Files), ready: true,
    subtitle: 'Encuentra duplicados, fotos parecidas y archivos grandes olvidados.',
    features: [
      { icon: icon(Copy), label: 'Duplicados' },
      { icon: icon(Images), label: 'Fotos similares' },
      { icon: icon(Archive), label: 'Grandes y antiguos' },
    ],
  },
  {
    id: 'spacemap', name: 'Mapa de espacio', icon: icon(ChartPie), ready: true,
    subtitle: 'Ve de un vistazo qué ocupa tu disco.',
    features: [
      { icon: icon(ChartPie), label: 'Mapa visual' },
      { icon: icon(FolderOpen), label: 'Carpetas grandes' },
      { icon: icon(Eye), label: 'Archivos ocultos' },
    ],
  },
  {
    id: 'cloud', name: 'Nube', icon: icon(Cloud), ready: true,
    subtitle:
      'Libera el espacio que ocupan en tu equipo OneDrive, Dropbox e iCloud Drive, sin borrar nada de la nube.',
    features: [
      { icon: icon(Cloud), label: 'OneDrive' },
      { icon: icon(HardDriveDownload), label: 'Dropbox, iCloud Drive, Box' },
      { icon: icon(ArrowDownToLine), label: 'Copias locales' },
    ],
  },
  {
    id: 'tools', name: 'Herramientas', icon: icon(Wrench), ready: true, dashboard: true,
    subtitle: 'Utilidades rápidas para tareas concretas.',
    features: [
      { icon: icon(Globe), label: 'Pestañas del navegador' },
      { icon: icon(Settings2), label: 'Mantenimiento' },
      { icon: icon(Star), label: 'Favoritas' },
    ],
  },
  {
    id: 'activity', name: 'Actividad', icon: icon(ChartLine), ready: true, dashboard: true,
    subtitle: 'Lo que has liberado y protegido con el tiempo.',
    features: [
      { icon: icon(ChartColumn), label: 'Espacio liberado' },
      { icon: icon(History), label: 'Historial' },
      { icon: icon(Shield), label: 'Protección' },
    ],
  },
];

export function moduleById(id: string): Module | undefined {
  return ModuleList.find((m) => m.id === id);
}

export type Category = 'system_junk' | 'browser' | 'developer' | 'ai' | 'trash';

export const categoryOrder: Category[] = ['system_junk', 'browser', 'developer', 'ai', 'trash'];

export const categoryInfo: Record<Category, { name: string; icon: IconComponent }> = {
  system_junk: { name: 'Sistema', icon: icon(Database) },
  browser: { name: 'Navegadores', icon: icon(Globe) },
  developer: { name: 'Desarrollo', icon: icon(Code) },
  ai: { name: 'IA', icon: icon(Brain) },
  trash: { name: 'Papelera', icon: icon(Trash2) },
};

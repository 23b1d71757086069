// The sidebar's modules in their order, each with its icon, intro texts and features (with the
// Linux wording where a module does less there), plus the display order and names of the cleanup
// rule categories.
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
import EyeOff from '@lucide/svelte/icons/eye-off';
import Files from '@lucide/svelte/icons/files';
import FolderOpen from '@lucide/svelte/icons/folder-open';
import FolderSync from '@lucide/svelte/icons/folder-sync';
import Gamepad2 from '@lucide/svelte/icons/gamepad-2';
import Gauge from '@lucide/svelte/icons/gauge';
import Globe from '@lucide/svelte/icons/globe';
import Hand from '@lucide/svelte/icons/hand';
import HardDrive from '@lucide/svelte/icons/hard-drive';
import HardDriveDownload from '@lucide/svelte/icons/hard-drive-download';
import HeartPulse from '@lucide/svelte/icons/heart-pulse';
import History from '@lucide/svelte/icons/history';
import Info from '@lucide/svelte/icons/info';
import LayoutGrid from '@lucide/svelte/icons/layout-grid';
import Lock from '@lucide/svelte/icons/lock';
import MemoryStick from '@lucide/svelte/icons/memory-stick';
import PackageX from '@lucide/svelte/icons/package-x';
import Power from '@lucide/svelte/icons/power';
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

/**
 * The phases of a module's page, in one vocabulary for every flow: "idle" is its intro and "failed"
 * the intro after a failure; "scanning" (a first look the flow names otherwise: "probing",
 * "loading") finds what there is, "ready" shows it, a working phase ("running", "applying",
 * "removing", "trashing", "freeing", "cleaning") acts on it, and "done" shows the outcome. "soon"
 * is a module whose page is not built yet and "page" a dashboard's one page.
 */
export type Phase =
  | 'soon' | 'page' | 'idle' | 'failed' | 'scanning' | 'probing' | 'loading' | 'ready'
  | 'running' | 'applying' | 'removing' | 'trashing' | 'freeing' | 'cleaning' | 'done';

export interface Feature {
  icon: IconComponent;
  label: string;
}

export interface Intro {
  subtitle: string;
  features: Feature[];
}

export interface Module extends Intro {
  id: ModuleId;
  name: string;
  icon: IconComponent;
  ready: boolean;
  dashboard?: boolean;
  /** What the intro says on Linux, where the module does only part of what it does on Windows. */
  linux?: Intro;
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
    // Linux has no rule for logs: the intro promises none.
    linux: {
      subtitle: 'Encuentra cachés, basura de desarrollo y restos que ya no necesitas.',
      features: [
        { icon: icon(Database), label: 'Cachés de apps y navegadores' },
        { icon: icon(Code), label: 'Basura de desarrollo e IA' },
        { icon: icon(Trash2), label: 'Papelera' },
      ],
    },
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
    linux: {
      subtitle: 'Revisa lo que se abre al iniciar sesión y te avisa de lo que apunta a un programa que ya no existe o está en una carpeta oculta.',
      features: [
        { icon: icon(Power), label: 'Inicio sospechoso' },
        { icon: icon(EyeOff), label: 'Programas en carpetas ocultas' },
        { icon: icon(Trash2), label: 'Quitar lo que sobra' },
      ],
    },
  },
  {
    id: 'speed', name: 'Velocidad', icon: icon(Gauge), ready: true,
    subtitle: 'Controla qué se abre al iniciar y ejecuta tareas de mantenimiento.',
    features: [
      { icon: icon(Power), label: 'Elementos de inicio' },
      { icon: icon(Settings2), label: 'Tareas de mantenimiento' },
      { icon: icon(MemoryStick), label: 'Memoria' },
    ],
    linux: {
      subtitle: 'Controla qué se abre al iniciar sesión y quita lo que no necesitas.',
      features: [
        { icon: icon(Power), label: 'Elementos de inicio' },
        { icon: icon(Trash2), label: 'Quitar con un clic' },
        { icon: icon(Lock), label: 'Lo del sistema, intacto' },
      ],
    },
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
    linux: {
      subtitle: 'Ajustes que afinan tu equipo a tu medida: Norvel guarda el valor anterior de cada uno y deshacer está siempre a mano.',
      features: [
        { icon: icon(WandSparkles), label: 'Recomendados para tu equipo' },
        { icon: icon(SlidersHorizontal), label: 'Ajustes reversibles' },
        { icon: icon(Gamepad2), label: 'Modo juego' },
      ],
    },
  },
  {
    id: 'apps', name: 'Aplicaciones', icon: icon(LayoutGrid), ready: true,
    subtitle: 'Desinstala apps por completo, con los restos que dejan en tus carpetas.',
    features: [
      { icon: icon(PackageX), label: 'Desinstalador' },
      { icon: icon(HardDrive), label: 'Cuánto ocupa cada una' },
      { icon: icon(Archive), label: 'Restos de apps' },
    ],
  },
  {
    id: 'clutter', name: 'Desorden', icon: icon(Files), ready: true,
    subtitle: 'Encuentra archivos repetidos y archivos grandes olvidados, y los lleva a la papelera.',
    features: [
      { icon: icon(Copy), label: 'Duplicados exactos' },
      { icon: icon(Archive), label: 'Grandes y antiguos' },
      { icon: icon(Trash2), label: 'A la papelera, no borrados' },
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
    linux: {
      subtitle: 'En Linux, Norvel no libera copias de la nube: cada cliente guarda sus archivos a su manera. Aquí ves por qué y qué puedes hacer.',
      features: [
        { icon: icon(Info), label: 'Por qué no en Linux' },
        { icon: icon(FolderSync), label: 'Sincronización selectiva' },
        { icon: icon(Cloud), label: 'Nada se borra de la nube' },
      ],
    },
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

/** The intro a module shows on the system `os` ("linux", "windows"; unknown reads as Windows). */
export function introFor(mod: Module, os: string | undefined): Intro {
  return (os === 'linux' && mod.linux) || mod;
}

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

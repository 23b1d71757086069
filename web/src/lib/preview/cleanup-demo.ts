// Demo cleanup rules of the browser preview and the items each one "finds". Like every demo
// record with two languages, a rule carries its Spanish text in both.
import type { Rule } from '../types';
import type { Category } from '../modules';

export interface DemoRule {
  id: string;
  category: Category;
  es: string;
  descEs: string;
  review?: boolean;
  trash?: boolean;
  root: string; // relative to the demo home unless absolute
  running?: string[]; // demo programs that keep the rule from being cleaned
  denied?: boolean; // the rule's folder cannot be read
  items: [name: string, bytes: number, isDir: boolean][];
}

const MB = 1_000_000;
const GB = 1_000_000_000;

/** The demo temporary file that every demo clean fails to remove. */
export const LOCKED_ITEM = '~DF3A21.tmp';
export const LOCKED_ERROR =
  'El proceso no tiene acceso al archivo porque está siendo utilizado por otro proceso. (os error 32)';

export const demoRules: DemoRule[] = [
  {
    id: 'system.temp', category: 'system_junk', es: 'Archivos temporales',
    descEs: 'Archivos que las apps dejan al trabajar y ya no usan.',
    root: 'AppData\\Local\\Temp',
    items: [
      ['chrome_installer_cache', 412 * MB, true], ['MSI4b2e1.tmp', 96 * MB, false],
      ['vscode-updates', 238 * MB, true], [LOCKED_ITEM, 12 * MB, false],
      ['Diagnostics', 74 * MB, true], ['setup_log_2231.txt', 1.2 * MB, false],
    ],
  },
  {
    id: 'system.windows_temp', category: 'system_junk', es: 'Temporales de Windows',
    descEs: 'La carpeta temporal del sistema, compartida por todos los usuarios.',
    root: 'C:\\Windows\\Temp', denied: true, items: [],
  },
  {
    id: 'system.thumbnails', category: 'system_junk', es: 'Miniaturas',
    descEs: 'Vistas previas de imágenes que Windows vuelve a crear cuando las necesita.',
    root: 'AppData\\Local\\Microsoft\\Windows\\Explorer',
    items: [['thumbcache_1280.db', 188 * MB, false], ['thumbcache_256.db', 92 * MB, false], ['thumbcache_96.db', 21 * MB, false]],
  },
  {
    id: 'system.crash_dumps', category: 'system_junk', es: 'Volcados de errores',
    descEs: 'Informes que las apps guardan cuando se cierran por un error.',
    root: 'AppData\\Local\\CrashDumps',
    items: [['explorer.exe.7712.dmp', 342 * MB, false], ['Teams.exe.4410.dmp', 128 * MB, false]],
  },
  {
    id: 'system.update_cache', category: 'system_junk', es: 'Restos de actualizaciones',
    review: true,
    descEs: 'Instaladores de actualizaciones ya aplicadas. Sin ellos no podrás desinstalar esas actualizaciones.',
    root: 'AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization',
    items: [['Cache', 1.8 * GB, true], ['Logs', 46 * MB, true]],
  },
  {
    id: 'browser.chrome', category: 'browser', es: 'Caché de Google Chrome',
    descEs: 'Copias de páginas y recursos que Chrome descarga de nuevo al visitarlas.',
    root: 'AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache', running: ['chrome'],
    items: [['Cache_Data', 864 * MB, true], ['Code Cache', 212 * MB, true], ['GPUCache', 18 * MB, true]],
  },
  {
    id: 'browser.edge', category: 'browser', es: 'Caché de Microsoft Edge',
    descEs: 'Copias de páginas y recursos que Edge descarga de nuevo al visitarlas.',
    root: 'AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache',
    items: [['Cache_Data', 522 * MB, true], ['Code Cache', 96 * MB, true]],
  },
  {
    id: 'browser.firefox', category: 'browser', es: 'Caché de Firefox',
    descEs: 'Copias de páginas y recursos que Firefox descarga de nuevo al visitarlas.',
    root: 'AppData\\Local\\Mozilla\\Firefox\\Profiles\\demo.default-release',
    items: [['cache2', 388 * MB, true], ['startupCache', 14 * MB, true]],
  },
  {
    id: 'dev.npm', category: 'developer', es: 'Caché de npm',
    descEs: 'Paquetes descargados por npm; se vuelven a bajar cuando hacen falta.',
    root: 'AppData\\Local\\npm-cache',
    items: [['_cacache', 1.4 * GB, true], ['_logs', 8 * MB, true], ['_npx', 310 * MB, true]],
  },
  {
    id: 'dev.cargo', category: 'developer', es: 'Caché de Cargo', review: true,
    descEs: 'Código y paquetes descargados por Cargo para compilar proyectos.',
    root: '.cargo\\registry',
    items: [['cache', 920 * MB, true], ['src', 1.1 * GB, true]],
  },
  {
    id: 'ai.ollama', category: 'ai', es: 'Modelos de Ollama', review: true, trash: true,
    descEs: 'Modelos de lenguaje descargados. Volver a bajarlos puede tardar mucho.',
    root: '.ollama\\models',
    items: [['blobs', 4.7 * GB, true], ['manifests', 0.2 * MB, true]],
  },
  {
    id: 'ai.huggingface', category: 'ai', es: 'Caché de Hugging Face', review: true,
    descEs: 'Modelos y conjuntos de datos guardados por las bibliotecas de Hugging Face.',
    root: '.cache\\huggingface',
    items: [['hub', 2.3 * GB, true], ['datasets', 640 * MB, true]],
  },
];

export function demoRuleRecord(r: DemoRule): Rule {
  return {
    id: r.id,
    category: r.category,
    title: { es: r.es, en: r.es },
    description: { es: r.descEs, en: r.descEs },
    targets: { macos: [], windows: [r.root.replace(/\\/g, '/')], linux: [] },
    mode: 'contents',
    safety: r.review ? 'review' : 'safe',
    default_selected: !r.review,
    disposal: r.trash ? 'trash' : 'delete',
    min_age_days: 0,
    requires_closed: r.running ? [...r.running] : [],
    exclude: [],
  };
}

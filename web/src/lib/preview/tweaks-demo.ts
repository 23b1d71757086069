// The 25 demo tweaks of the browser preview.
import type { Reboot, TweakCategory } from '../types';

export interface DemoTweak {
  id: string;
  category: TweakCategory;
  es: string;
  en: string;
  descEs: string;
  descEn: string;
  impact: 'low' | 'medium';
  reboot: Reboot;
  recommended: boolean;
  applied?: boolean;
  needsAdmin?: boolean;
  misfit?: string;
}

const t = (
  id: string, category: TweakCategory, es: string, descEs: string, impact: 'low' | 'medium', reboot: Reboot,
  recommended: boolean, extra: Partial<DemoTweak> = {},
): DemoTweak => ({ id, category, es, en: es, descEs, descEn: descEs, impact, reboot, recommended, ...extra });

export const demoTweaks: DemoTweak[] = [
  t('gaming.game_mode', 'gaming', 'Modo de juego de Windows', 'Da prioridad al juego que tienes abierto.', 'medium', 'none', true, { applied: true }),
  t('gaming.game_dvr', 'gaming', 'Desactivar la grabación en segundo plano', 'Deja de grabar los últimos minutos de juego.', 'medium', 'logoff', true),
  t('gaming.gpu_scheduling', 'gaming', 'Programación de GPU acelerada', 'La tarjeta gráfica gestiona su propia memoria.', 'medium', 'restart', false, { needsAdmin: true }),
  t('gaming.fullscreen_opt', 'gaming', 'Optimizaciones de pantalla completa', 'Mantiene las optimizaciones de Windows para juegos en ventana.', 'low', 'none', false),
  t('performance.visual_effects', 'performance', 'Efectos visuales ligeros', 'Quita animaciones y sombras que ralentizan equipos modestos.', 'medium', 'logoff', true, { applied: true }),
  t('performance.superfetch', 'performance', 'Precarga de apps en discos duros', 'Ajusta la precarga para discos mecánicos.', 'medium', 'restart', false, { misfit: 'Solo para discos duros mecánicos', needsAdmin: true }),
  t('performance.menu_delay', 'performance', 'Menús más rápidos', 'Los menús se abren sin esperar.', 'low', 'logoff', true),
  t('performance.background_apps', 'performance', 'Apps en segundo plano', 'Impide que las apps de la Tienda trabajen cuando no las usas.', 'medium', 'none', true),
  t('startup.startup_delay', 'startup', 'Sin espera al iniciar', 'Las apps de inicio arrancan sin el retraso de Windows.', 'low', 'restart', true),
  t('startup.fast_boot', 'startup', 'Inicio rápido', 'Windows arranca antes tras apagarlo.', 'medium', 'restart', false, { needsAdmin: true }),
  t('power.high_performance', 'power', 'Plan de alto rendimiento', 'El procesador trabaja siempre a su ritmo máximo.', 'medium', 'none', false),
  t('power.usb_suspend', 'power', 'Suspensión selectiva de USB', 'Evita que los dispositivos USB se desconecten solos.', 'low', 'none', false),
  t('power.hibernation', 'power', 'Desactivar la hibernación', 'Libera el espacio del archivo de hibernación.', 'medium', 'restart', false, { needsAdmin: true }),
  t('network.throttling', 'network', 'Sin límite de red para multimedia', 'Quita el freno que Windows pone a la red mientras suena música.', 'low', 'restart', true, { needsAdmin: true }),
  t('network.delivery_optimization', 'network', 'Compartir actualizaciones', 'Deja de subir actualizaciones a otros equipos de internet.', 'low', 'none', true),
  t('privacy.advertising_id', 'privacy', 'Id. de publicidad', 'Las apps dejan de usar un identificador para anuncios.', 'low', 'none', true, { applied: true }),
  t('privacy.telemetry', 'privacy', 'Datos de diagnóstico mínimos', 'Envía a Microsoft solo los datos imprescindibles.', 'low', 'none', true),
  t('privacy.activity_history', 'privacy', 'Historial de actividad', 'Windows deja de guardar lo que haces en el equipo.', 'low', 'none', true),
  t('privacy.tailored_experiences', 'privacy', 'Experiencias personalizadas', 'Sin sugerencias basadas en tus datos de diagnóstico.', 'low', 'none', false),
  t('interface.file_extensions', 'interface', 'Mostrar extensiones de archivo', 'Ves si un archivo es .pdf, .exe o .zip.', 'low', 'logoff', true),
  t('interface.classic_menu', 'interface', 'Menú contextual clásico', 'El menú del botón derecho muestra todas las opciones a la vez.', 'low', 'logoff', false),
  t('interface.taskbar_widgets', 'interface', 'Quitar los widgets de la barra', 'La barra de tareas queda más limpia.', 'low', 'none', false),
  t('interface.win10_search', 'interface', 'Cuadro de búsqueda compacto', 'Ajusta la búsqueda de la barra de tareas de Windows 10.', 'low', 'logoff', false, { misfit: 'Solo para Windows 10' }),
  t('services.print_spooler', 'services', 'Cola de impresión bajo demanda', 'El servicio de impresión arranca solo cuando lo necesitas.', 'low', 'restart', false, { needsAdmin: true }),
  t('services.xbox_services', 'services', 'Servicios de Xbox bajo demanda', 'Los servicios de Xbox arrancan solo al usarlos.', 'low', 'restart', false, { needsAdmin: true }),
];

import { formatCount } from './format';

// The text of a failure value: commands reject with a string as a rule, sometimes with an Error.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** The refusal code of the Recycle Bin move for a path it may not move: a protected place, a folder
 * that is no document package, anything hidden, inside a program's folder, a link, or gone. */
export const TRASH_NOT_ALLOWED = 'not_allowed';

/** What the page showed for a path: its name, and whether it is a folder. */
export interface ShownPath {
  name: string;
  is_dir: boolean;
}

/** Names joined as a Spanish list, at most `limit` of them: "a", "a y b", "a, b y c", "a, b, c y 2 más". */
export function joinNames(names: string[], limit = 3): string {
  if (names.length > limit) return `${names.slice(0, limit).join(', ')} y ${formatCount(names.length - limit)} más`;
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} y ${names[names.length - 1]}`;
}

/**
 * Why the chosen paths were not moved to the Recycle Bin, for the user: one line per reason, the
 * names it applies to first. A refusal is said in plain words (a folder that is no document package,
 * or a file in a place the move never touches); any other failure is the Recycle Bin's own error
 * text. `shown` tells what the page showed for a path, when it knows it.
 */
export function trashFailureLines(
  failures: { path: string; error: string }[],
  shown: (path: string) => ShownPath | undefined,
): string[] {
  const groups = new Map<string, { folders: boolean; error: string; names: string[] }>();
  for (const failure of failures) {
    const node = shown(failure.path);
    const name = node?.name || failure.path.split(/[\\/]/).filter(Boolean).pop() || failure.path;
    const refused = failure.error === TRASH_NOT_ALLOWED;
    const folders = refused && !!node?.is_dir;
    const key = refused ? (folders ? 'folders' : 'files') : `error:${failure.error}`;
    const group = groups.get(key) ?? { folders, error: refused ? '' : failure.error, names: [] };
    group.names.push(name);
    groups.set(key, group);
  }
  return [...groups.entries()].map(([key, { folders, error, names }]) => {
    const who = joinNames(names);
    if (key === 'files') {
      return `${who}: Norvel no mueve a la papelera archivos ocultos, de programas o del sistema, ni los que ya no están.`;
    }
    if (folders) {
      return names.length === 1
        ? `${who}: es una carpeta, y Norvel solo mueve archivos a la papelera. Ábrela y marca los archivos que quieras quitar.`
        : `${who}: son carpetas, y Norvel solo mueve archivos a la papelera. Ábrelas y marca los archivos que quieras quitar.`;
    }
    return `${who}: ${error}`;
  });
}

/** "1 no se pudo mover" or "{n} no se pudieron mover". */
export function notMovedText(count: number): string {
  return count === 1 ? '1 no se pudo mover' : `${formatCount(count)} no se pudieron mover`;
}

// Paths as replies give them and the page sends them back: the text, and beside it the bytes
// (`path_bytes`, Base64) of a path whose name is no valid text, so two entries whose names read
// alike are still two entries.
import type { SentPath } from './types';

/** The key that tells entries apart: the path text, or for a path that text cannot name, its
 * bytes (behind a NUL, which no path text holds). */
export function entryKey(entry: SentPath): string {
  return entry.path_bytes === null || entry.path_bytes === undefined ? entry.path : `\u0000${entry.path_bytes}`;
}

/** What the page sends back for an entry: its path text and bytes as the reply gave them. */
export function sentPath(entry: SentPath): SentPath {
  return { path: entry.path, path_bytes: entry.path_bytes ?? null };
}

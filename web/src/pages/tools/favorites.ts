// The favourite tools, kept in local storage as ids joined by ",". Storage failures are ignored:
// the list in memory stays in force for the visit.
export const FAVORITES_KEY = 'norvel.tools.favorites';
export const DEFAULT_FAVORITES = ['tuneup'];

export function readFavorites(): string[] {
  let text: string | null;
  try {
    text = localStorage.getItem(FAVORITES_KEY);
  } catch {
    return [...DEFAULT_FAVORITES];
  }
  if (text === null) return [...DEFAULT_FAVORITES];
  return text.split(',').filter((id) => id !== '');
}

export function writeFavorites(ids: string[]): void {
  try {
    localStorage.setItem(FAVORITES_KEY, ids.join(','));
  } catch {
    // ignored, as above
  }
}

/** Removes the id when present, else appends it. */
export function toggleFavorite(ids: string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

/** Tools matching the search (in title or detail), favourites first, each part in table order. */
export function shownTools<T extends { id: string; title: string; detail: string }>(
  tools: T[], favorites: string[], search: string,
): T[] {
  const q = search.trim().toLowerCase();
  const matching = tools.filter(
    (t) => !q || t.title.toLowerCase().includes(q) || t.detail.toLowerCase().includes(q),
  );
  return [...matching.filter((t) => favorites.includes(t.id)), ...matching.filter((t) => !favorites.includes(t.id))];
}

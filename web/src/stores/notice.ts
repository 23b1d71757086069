// The one-line message that several pages show under their cards: a text and whether it is good news.
export interface Notice {
  text: string;
  ok: boolean;
}

/** Resolves after `ms` milliseconds; used for the minimum time a busy screen stays up. */
export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The current time in Unix seconds. */
export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

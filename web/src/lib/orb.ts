// What the Stage's main action button shows and does: the module registry describes each orb in
// these terms.

export interface OrbDescription {
  label: string;
  onclick?: () => void;
  disabled?: boolean;
  busy?: boolean;
  progress?: number | null;
  interactive?: boolean;
}

/** The orb while the page waits on a task it cannot stop. */
export const WAIT_ORB: OrbDescription = { label: 'Espera', busy: true, progress: null, interactive: false };

/**
 * Who is signed in, as the administration services see it. The sign-in
 * state lives with the sign-in screens; it installs itself here, so these
 * services neither import it nor keep a copy.
 */

/** What a permission test needs of a user. */
export interface AccessUser {
  id: string;
  role: string;
}

export interface SignedInUserSource {
  current(): AccessUser | null;
  /** Called on every change of the signed-in user; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /**
   * Stores a shallow copy of the signed-in user back, so that every view
   * that depends on its permissions re-evaluates.
   */
  refresh?(): void;
}

const nobody: SignedInUserSource = {
  current: () => null,
  subscribe: () => () => undefined,
};

let source: SignedInUserSource = nobody;
const listeners = new Set<() => void>();
let detach: () => void = () => undefined;

function notify(): void {
  for (const listener of listeners) listener();
}

/** Installs the sign-in state; no argument means nobody is signed in. */
export function setSignedInUserSource(next?: SignedInUserSource): void {
  detach();
  source = next ?? nobody;
  detach = source.subscribe(notify);
  notify();
}

export function getSignedInUser(): AccessUser | null {
  try {
    return source.current();
  } catch {
    return null;
  }
}

/** Changes of the signed-in user, including a new source. */
export function subscribeSignedInUser(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Makes permission-dependent views re-evaluate; nothing when nobody is signed in. */
export function refreshCurrentUser(): void {
  if (!getSignedInUser()) return;
  source.refresh?.();
}

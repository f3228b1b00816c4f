/**
 * A page under `--serve` follows a restart of its program (after a restore,
 * an update or a relaunch): the program comes back on the page's port with
 * the token the page holds, and the page, whose database handles and
 * transactions the new start does not know, loads itself anew from it. The
 * new start is told from the old one by its launch id (GET /launch), which
 * differs at every start; a page whose socket dropped while the same start
 * goes on is left as it is.
 */

/** How long a page waits for its program to come back: a start that puts a restored shop in place included. */
export const RESTART_WAIT_MS = 120_000;
export const RESTART_POLL_MS = 250;

export interface RestartWatchDeps {
  /** The launch id of the start answering now; undefined when none answers. */
  readLaunch: () => Promise<string | undefined>;
  reload: () => void;
  wait: (ms: number) => Promise<void>;
  now: () => number;
}

export interface RestartWatch {
  /** The page's socket opened: the start it talks to is read (once). */
  opened(): void;
  /** The socket closed: answers true once a new start answers and the page is reloaded; false past the bound or when no start was known. */
  closed(): Promise<boolean>;
}

export function restartWatch(deps: RestartWatchDeps): RestartWatch {
  let known: Promise<string | undefined> | undefined;
  let following: Promise<boolean> | undefined;
  const follow = async (): Promise<boolean> => {
    const was = await known;
    if (was === undefined) return false;
    const until = deps.now() + RESTART_WAIT_MS;
    while (deps.now() < until) {
      const now = await deps.readLaunch();
      if (now !== undefined && now !== was) {
        deps.reload();
        return true;
      }
      await deps.wait(RESTART_POLL_MS);
    }
    return false;
  };
  return {
    opened() {
      known ??= deps.readLaunch();
    },
    closed() {
      following ??= follow().finally(() => {
        following = undefined;
      });
      return following;
    },
  };
}

/** The launch id the page's own origin answers; undefined when nothing answers it. */
export async function readPageLaunch(): Promise<string | undefined> {
  try {
    const response = await fetch('/launch', { cache: 'no-store' });
    if (response.status !== 200) return undefined;
    const value: unknown = await response.json();
    return typeof value === 'string' && value !== '' ? value : undefined;
  } catch {
    return undefined;
  }
}

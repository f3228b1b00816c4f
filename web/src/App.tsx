/**
 * The page: the frame around the splash while the boot runs (up to its time
 * limit), then around the root gate.
 */
import { useCallback, useEffect, useState } from 'react';
import { bootApp, bootTimeLimitMs, type BootFailure } from './shell/boot';
import { AppFrame, AppRoot } from './shell/AppRoot';
import { BootSplash } from './setup/BootSplash';
import { endEarlyPin } from './ui/pinPadEarly';

export interface AppProps {
  boot?: () => Promise<BootFailure[]>;
  /** The boot started with the script, beside the first render; a retry runs `boot` afresh. */
  firstBoot?: Promise<BootFailure[]>;
  /** The first boot's failures when it had answered before the first render. */
  firstBootDone?: BootFailure[];
}

export function App({ boot = bootApp, firstBoot, firstBootDone }: AppProps) {
  const [phase, setPhase] = useState<{ done: boolean; failures: BootFailure[] }>(() => (firstBootDone ? { done: true, failures: firstBootDone } : { done: false, failures: [] }));
  const [attempt, setAttempt] = useState(0);

  // The first frame replaces the sign-in screen drawn ahead: a pad in it takes over its digits, and any other
  // screen drops them. The frame's screens come in a second commit before that frame is painted, so the
  // early pad is let go only when the frame is.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      endEarlyPin();
    });
    return () => {
      cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => {
    if (attempt === 0 && firstBootDone) return;
    let live = true;
    const timer = setTimeout(() => {
      // A boot that hangs is cut off; its work goes on behind the root.
      if (live) setPhase((p) => (p.done ? p : { done: true, failures: [] }));
    }, bootTimeLimitMs());
    (attempt === 0 && firstBoot ? firstBoot : boot())
      .then((failures) => {
        if (live) setPhase({ done: true, failures });
      })
      .catch((err: unknown) => {
        console.error('[app] Boot failed:', err);
        if (live) setPhase({ done: true, failures: [{ step: 'boot', message: String(err), fatal: true }] });
      })
      .finally(() => {
        clearTimeout(timer);
      });
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [boot, firstBoot, firstBootDone, attempt]);

  const retry = useCallback(() => {
    setPhase({ done: false, failures: [] });
    setAttempt((n) => n + 1);
  }, []);

  return <AppFrame>{phase.done ? <AppRoot bootFailures={phase.failures} onRetryBoot={retry} /> : <BootSplash />}</AppFrame>;
}

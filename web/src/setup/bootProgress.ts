/**
 * How far the start-up has come, for the splash: the boot steps report as
 * they finish. Nothing here can hold the boot up.
 */
import { useSyncExternalStore } from 'react';

export interface BootProgress {
  done: number;
  total: number;
}

let progress: BootProgress = { done: 0, total: 0 };
const listeners = new Set<() => void>();

function publish(next: BootProgress): void {
  progress = next;
  for (const listener of listeners) listener();
}

export function getBootProgress(): BootProgress {
  return progress;
}

export function subscribeBootProgress(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useBootProgress(): BootProgress {
  return useSyncExternalStore(subscribeBootProgress, getBootProgress, getBootProgress);
}

interface Step {
  run(): Promise<void>;
}

/** The same steps, each counting itself done when it settles (a failure counts too). */
export function withBootProgress<S extends Step>(steps: S[]): S[] {
  publish({ done: 0, total: steps.length });
  return steps.map((step) => ({
    ...step,
    run: async () => {
      try {
        await step.run();
      } finally {
        publish({ done: Math.min(progress.total, progress.done + 1), total: progress.total });
      }
    },
  }));
}

/** Percent shown by the splash; null before any step was announced. */
export function bootPercent({ done, total }: BootProgress): number | null {
  if (total <= 0) return null;
  return Math.round((Math.min(done, total) / total) * 100);
}

/**
 * What the device setup screen's progress view shows, worked out from the
 * sync store and the few facts the view keeps itself (its baseline, whether
 * it has stalled, whether it reached the ready state). Pure: the view feeds
 * it on every render and draws what it answers.
 *
 * The baseline is where counting starts: the post-restore catch-up's first
 * sequence when there is one, else the first cursor the view saw. Applied
 * and total never go below zero, so a cursor behind the baseline reads as
 * nothing applied rather than a negative count.
 */
import type { SetupState, SyncTail } from '../sync/status';

/** Re-check (hydration, fix-up flag, a pull) this often. */
export const RECHECK_MS = 5_000;
/** An extra pull request on its own timer. */
export const EXTRA_PULL_MS = 10_000;
/** No change in this long counts as stalled. */
export const STALL_MS = 45_000;
/** The ready state stays this long before the page reloads. */
export const READY_RELOAD_MS = 900;

export type ProblemKind = 'offline' | 'updateRequired' | 'stalled';
export type HeaderIcon = 'done' | 'offline' | 'warning' | 'downloading';
export type RailStep = 'data' | 'changes' | 'ready';

export interface ProgressInputs {
  setupState: SetupState;
  restorePhase: string;
  tail: SyncTail | null;
  pullActive: boolean;
  offline: boolean;
  updateRequired: boolean;
  rebuilding: boolean;
  fixupPending: boolean;
  /** Null until a baseline is known. */
  baseline: number | null;
  stalled: boolean;
  /** The ready state was reached (it stays until the reload). */
  ready: boolean;
  /** The application runs as the desktop program (it restarts on its own; a phone must be reopened). */
  desktop: boolean;
}

export interface ProgressModel {
  applied: number;
  total: number;
  /** 0–100, or null while there is no total. */
  percent: number | null;
  caughtUp: boolean;
  dataPhase: boolean;
  reopenNeeded: boolean;
  problem: ProblemKind | null;
  title: 'readyTitle' | 'reopenTitle' | 'rebuildTitle' | 'dataTitle' | 'changesTitle';
  desc:
    | 'readyDesc'
    | 'reopenDesc'
    | 'offlineDesc'
    | 'updateRequiredDesc'
    | 'stalledDesc'
    | 'rebuildDesc'
    | 'dataDesc'
    | 'changesDesc';
  icon: HeaderIcon;
  rail: RailStep;
}

function problemOf(i: ProgressInputs, downloading: boolean): ProblemKind | null {
  if (i.ready || downloading || i.fixupPending) return null;
  if (i.offline) return 'offline';
  if (i.updateRequired) return 'updateRequired';
  if (i.stalled) return 'stalled';
  return null;
}

export function progressModel(i: ProgressInputs): ProgressModel {
  const base = i.baseline ?? i.tail?.cursor ?? 0;
  const applied = i.tail ? Math.max(0, i.tail.cursor - base) : 0;
  const total = i.tail ? Math.max(0, i.tail.latest - base) : 0;
  const percent = total > 0 ? Math.min(100, Math.round((applied / total) * 100)) : null;
  const downloading = i.restorePhase !== 'idle';
  const caughtUp = i.tail !== null && i.tail.cursor >= i.tail.latest && !i.pullActive;
  const dataPhase = i.fixupPending || downloading;
  const reopenNeeded = !i.ready && i.fixupPending && !downloading && !i.desktop;
  const problem = problemOf(i, downloading);

  let title: ProgressModel['title'] = 'changesTitle';
  if (i.ready) title = 'readyTitle';
  else if (reopenNeeded) title = 'reopenTitle';
  else if (i.rebuilding) title = 'rebuildTitle';
  else if (dataPhase) title = 'dataTitle';

  let desc: ProgressModel['desc'] = 'changesDesc';
  if (i.ready) desc = 'readyDesc';
  else if (reopenNeeded) desc = 'reopenDesc';
  else if (problem === 'offline') desc = 'offlineDesc';
  else if (problem === 'updateRequired') desc = 'updateRequiredDesc';
  else if (problem === 'stalled') desc = 'stalledDesc';
  else if (i.rebuilding) desc = 'rebuildDesc';
  else if (dataPhase) desc = 'dataDesc';

  let icon: HeaderIcon = 'downloading';
  if (i.ready || reopenNeeded) icon = 'done';
  else if (problem === 'offline') icon = 'offline';
  else if (problem) icon = 'warning';

  const rail: RailStep = i.ready ? 'ready' : dataPhase ? 'data' : 'changes';
  return { applied, total, percent, caughtUp, dataPhase, reopenNeeded, problem, title, desc, icon, rail };
}

export interface DownloadProgress {
  received: number;
  total: number | null;
}

/** The store's `restoreProgress` as bytes received and, when known (above 0), the total. */
export function readDownloadProgress(value: unknown): DownloadProgress {
  const v = (value ?? {}) as { received?: unknown; total?: unknown };
  const received = typeof v.received === 'number' && Number.isFinite(v.received) ? Math.max(0, v.received) : 0;
  const total = typeof v.total === 'number' && Number.isFinite(v.total) && v.total > 0 ? v.total : null;
  return { received, total };
}

/** The download's percent: at least 1 once a byte arrived, at most 100; null without a total. */
export function downloadPercent({ received, total }: DownloadProgress): number | null {
  if (total === null) return null;
  const pct = Math.min(100, Math.round((received / total) * 100));
  return received > 0 ? Math.max(1, pct) : pct;
}

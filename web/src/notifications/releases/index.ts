/**
 * Release notes shipped with the front end, version comparison, and which
 * release the user has seen ("quillmer-changelog-last-seen", device storage).
 * Storage failures count as nothing stored and are otherwise ignored.
 */
import { readKey, writeKey } from '../../workspace/storage';
import notes from './releaseNotes.json';

export interface ReleaseItem {
  title: string;
  description: string;
  version?: string;
  highlight?: boolean;
}

export interface Release {
  version: string;
  date: string;
  title: string;
  summary: string;
  features: ReleaseItem[];
  fixes?: ReleaseItem[];
}

export const LAST_SEEN_KEY = 'quillmer-changelog-last-seen';
export const CHANGELOG_SEEN_EVENT = 'changelog:seen';

function pieces(version: string): number[] {
  return (version.split('-')[0] ?? '').split('.').map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
}

/** −1, 0 or 1: dotted numbers compared piece by piece, a suffix after "-" ignored. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const x = pieces(a);
  const y = pieces(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export const RELEASE_NOTES: readonly Release[] = [...(notes as Release[])].sort((a, b) => compareVersions(b.version, a.version));
export const latestRelease: Release | undefined = RELEASE_NOTES[0];
export const latestReleaseVersion: string = latestRelease?.version ?? '0.0.0';

export function getLastSeenRelease(): string | null {
  return readKey(LAST_SEEN_KEY);
}

export function setLastSeenRelease(version: string): void {
  writeKey(LAST_SEEN_KEY, version);
}

/** Marks the latest release seen and tells the page (the notification centre refreshes on it). */
export function markReleaseNotesSeen(): void {
  setLastSeenRelease(latestReleaseVersion);
  window.dispatchEvent(new Event(CHANGELOG_SEEN_EVENT));
}

export function hasUnseenReleaseNotes(): boolean {
  const seen = getLastSeenRelease();
  return seen !== null && compareVersions(latestReleaseVersion, seen) > 0;
}

/** A fresh installation does not announce its own release notes: call once at start. */
export function initReleaseNotesSeen(): void {
  if (getLastSeenRelease() === null) setLastSeenRelease(latestReleaseVersion);
}

/** The notification of unread release notes, or none. */
export function unseenRelease(): { version: string; title: string } | null {
  return hasUnseenReleaseNotes() && latestRelease ? { version: latestRelease.version, title: latestRelease.title } : null;
}

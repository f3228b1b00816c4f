import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import { compareVersions, hasUnseenReleaseNotes, initReleaseNotesSeen, LAST_SEEN_KEY, latestReleaseVersion, RELEASE_NOTES, setLastSeenRelease, unseenRelease } from '.';

installMemoryStorage();

beforeEach(() => {
  localStorage.clear();
});

describe('compareVersions', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['1.10.0', '1.9.9', 1],
    ['1.9.9', '1.10.0', -1],
    ['1.2.3-beta', '1.2.3', 0],
    ['1.x.3', '1.0.3', 0],
    ['2', '1.99.99', 1],
    ['', '0.0.0', 0],
  ])('%s against %s is %i', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });
});

describe('release notes seen', () => {
  it('are kept newest first', () => {
    const versions = RELEASE_NOTES.map((r) => r.version);
    expect([...versions].sort((a, b) => compareVersions(b, a))).toEqual(versions);
  });

  it('a fresh installation stores the latest as seen and announces nothing', () => {
    initReleaseNotesSeen();
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe(latestReleaseVersion);
    expect(hasUnseenReleaseNotes()).toBe(false);
    expect(unseenRelease()).toBeNull();
  });

  it('after an update that brings newer notes they are unseen until marked', () => {
    setLastSeenRelease('1.0.0');
    initReleaseNotesSeen();
    expect(hasUnseenReleaseNotes()).toBe(true);
    expect(unseenRelease()?.version).toBe(latestReleaseVersion);
  });
});

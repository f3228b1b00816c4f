/**
 * The progress view's header and rail, worked out from the state: which
 * title, description, icon and step win when several things hold at once.
 */
import { describe, expect, it } from 'vitest';
import { progressModel, type ProgressInputs } from './setupProgress';

const BASE: ProgressInputs = {
  setupState: 'loading',
  restorePhase: 'idle',
  tail: { cursor: 10, latest: 20 },
  pullActive: true,
  offline: false,
  updateRequired: false,
  rebuilding: false,
  fixupPending: false,
  baseline: 10,
  stalled: false,
  ready: false,
  desktop: true,
};

describe('the progress header', () => {
  it.each([
    ['plain catch-up', {}, ['changesTitle', 'changesDesc', 'downloading', 'changes']],
    ['ready, even while offline', { ready: true, offline: true }, ['readyTitle', 'readyDesc', 'done', 'ready']],
    ['a fix-up on a phone', { fixupPending: true, desktop: false }, ['reopenTitle', 'reopenDesc', 'done', 'data']],
    ['a fix-up on the desktop program', { fixupPending: true }, ['dataTitle', 'dataDesc', 'downloading', 'data']],
    ['a fix-up while offline: no problem shown', { fixupPending: true, offline: true }, ['dataTitle', 'dataDesc', 'downloading', 'data']],
    ['a download on a phone: no reopen yet', { restorePhase: 'downloading', fixupPending: true, desktop: false }, ['dataTitle', 'dataDesc', 'downloading', 'data']],
    ['offline', { offline: true, updateRequired: true, stalled: true }, ['changesTitle', 'offlineDesc', 'offline', 'changes']],
    ['an update required', { updateRequired: true, stalled: true }, ['changesTitle', 'updateRequiredDesc', 'warning', 'changes']],
    ['stalled while rebuilding', { stalled: true, rebuilding: true }, ['rebuildTitle', 'stalledDesc', 'warning', 'changes']],
    ['rebuilding', { rebuilding: true, restorePhase: 'staging' }, ['rebuildTitle', 'rebuildDesc', 'downloading', 'data']],
  ] as const)('%s', (_case, fields, expected) => {
    const m = progressModel({ ...BASE, ...fields });
    expect([m.title, m.desc, m.icon, m.rail]).toEqual(expected);
  });
});

describe('the count', () => {
  it.each([
    [{ cursor: 130, latest: 250 }, 100, [30, 150, 20]],
    [{ cursor: 90, latest: 95 }, 100, [0, 0, null]],
    [{ cursor: 251, latest: 250 }, 100, [151, 150, 100]],
  ])('tail %o from baseline %d counts %o', (tail, baseline, [applied, total, percent]) => {
    const m = progressModel({ ...BASE, tail, baseline });
    expect([m.applied, m.total, m.percent]).toEqual([applied, total, percent]);
  });

  it('is caught up only with a tail at or past the latest and no pull running', () => {
    const caught = (fields: Partial<ProgressInputs>) => progressModel({ ...BASE, ...fields }).caughtUp;
    expect([
      caught({ tail: { cursor: 20, latest: 20 }, pullActive: false }),
      caught({ tail: { cursor: 20, latest: 20 }, pullActive: true }),
      caught({ tail: null, pullActive: false }),
      caught({ tail: { cursor: 19, latest: 20 }, pullActive: false }),
    ]).toEqual([true, false, false, false]);
  });
});

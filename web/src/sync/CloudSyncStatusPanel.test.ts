/** The panel's pure rules: the relative spans and the face chosen from the network and the phase. */
import { describe, expect, it } from 'vitest';
import { formatSpan, syncFace, type OnlineState } from './CloudSyncStatusPanel';
import type { SyncPhase } from './status';

describe('the status panel', () => {
  it.each([
    [0, '<1m'],
    [59_999, '<1m'],
    [60_000, '1m'],
    [3_599_999, '59m'],
    [3_720_000, '1h 2m'],
    [-5, '<1m'],
  ])('shows a span of %i ms as %s', (ms, text) => {
    expect(formatSpan(ms)).toBe(text);
  });

  it.each([
    { online: 'offline', phase: 'pushing', catchUp: null, realtime: true, face: ['bad', 'layout.systemOffline'] },
    { online: 'reconnecting', phase: 'error', catchUp: null, realtime: true, face: ['warn', 'layout.reconnecting'] },
    { online: 'online', phase: 'disabled', catchUp: null, realtime: true, face: ['good', 'layout.systemOnline'] },
    { online: 'online', phase: 'pulling', catchUp: { current: 1, total: 900 }, realtime: true, face: ['busy', 'sync.statusCatchingUp'] },
    { online: 'online', phase: 'pulling', catchUp: null, realtime: true, face: ['busy', 'sync.statusPulling'] },
    { online: 'online', phase: 'seeding', catchUp: null, realtime: true, face: ['busy', 'sync.statusSeeding'] },
    { online: 'online', phase: 'error', catchUp: null, realtime: true, face: ['bad', 'sync.statusError'] },
    { online: 'online', phase: 'offline', catchUp: null, realtime: true, face: ['warn', 'sync.statusOffline'] },
    { online: 'online', phase: 'idle', catchUp: null, realtime: true, face: ['good', 'sync.statusLive'] },
    { online: 'online', phase: 'idle', catchUp: null, realtime: false, face: ['good', 'sync.statusIdle'] },
  ] as { online: OnlineState; phase: SyncPhase; catchUp: { current: number; total: number } | null; realtime: boolean; face: [string, string] }[])(
    'shows $face.1 for $phase while $online',
    ({ online, phase, catchUp, realtime, face }) => {
      const { tone, label } = syncFace(online, phase, { catchUp, realtime });
      expect([tone, label]).toEqual(face);
    },
  );
});

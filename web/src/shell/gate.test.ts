import { describe, expect, it } from 'vitest';
import { decideGate, offersBranchPicker, type GateInputs } from './gate';

const base: GateInputs = {
  deviceEvicted: false,
  statusReady: true,
  lanMode: 'standalone',
  sessionToken: null,
  signedIn: false,
  setupReleased: false,
  setupState: 'ready',
  snapshotPending: false,
  catchUpAtStart: false,
  catchUpSeen: false,
  ownShopWithoutBusiness: false,
};

describe('root gate', () => {
  it.each<[string, Partial<GateInputs>, ReturnType<typeof decideGate>]>([
    ['an evicted device, whatever else holds', { deviceEvicted: true, statusReady: false, signedIn: true }, 'device_removed'],
    ['start-up checks still running', { statusReady: false }, 'loading'],
    ['a counter without a session', { lanMode: 'client' }, 'client_mode_connect_required'],
    ['a counter with a session, nobody signed in', { lanMode: 'client', sessionToken: 't' }, 'login_required'],
    ['a counter signed in', { lanMode: 'client', sessionToken: 't', signedIn: true }, 'signed_in'],
    ['a counter never sees device setup', { lanMode: 'client', sessionToken: 't', ownShopWithoutBusiness: true }, 'login_required'],
    ['a new device without a business', { ownShopWithoutBusiness: true }, 'device_setup_required'],
    ['data still expected', { setupState: 'loading', signedIn: true }, 'device_setup_required'],
    ['a restored snapshot pending', { snapshotPending: true, signedIn: true }, 'device_setup_required'],
    ['first-run choice, nobody signed in', { setupState: 'choose' }, 'device_setup_required'],
    ['first-run choice while signed in', { setupState: 'choose', signedIn: true }, 'signed_in'],
    ['a catch-up recorded at start', { catchUpAtStart: true }, 'device_setup_required'],
    ['a catch-up seen this page', { catchUpSeen: true }, 'device_setup_required'],
    ['released by the setup screen', { ownShopWithoutBusiness: true, setupState: 'loading', setupReleased: true }, 'login_required'],
    ['nothing pending, nobody signed in', {}, 'login_required'],
    ['signed in', { signedIn: true }, 'signed_in'],
  ])('%s', (_name, change, state) => {
    expect(decideGate({ ...base, ...change })).toBe(state);
  });

  it.each([
    [{}, true],
    [{ branchPicked: true }, false],
    [{ ownShopActive: false }, false],
    [{ branchCount: 0 }, false],
    [{ lanClient: true }, false],
    [{ primaryDevice: false }, false],
  ])('branch picker with %j: %s', (change, offered) => {
    expect(
      offersBranchPicker({ branchPicked: false, ownShopActive: true, branchCount: 1, lanClient: false, primaryDevice: true, ...change }),
    ).toBe(offered);
  });
});

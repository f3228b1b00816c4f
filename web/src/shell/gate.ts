/**
 * Which screen the root shows, decided afresh on every render from the
 * state of the page.
 */
export type GateState =
  | 'device_removed'
  | 'loading'
  | 'client_mode_connect_required'
  | 'device_setup_required'
  | 'login_required'
  | 'signed_in';

export interface GateInputs {
  deviceEvicted: boolean;
  statusReady: boolean;
  lanMode: string;
  sessionToken: string | null;
  signedIn: boolean;
  setupReleased: boolean;
  setupState: string;
  snapshotPending: boolean;
  catchUpAtStart: boolean;
  catchUpSeen: boolean;
  /** The own shop is active and the device holds no business at all. */
  ownShopWithoutBusiness: boolean;
}

export function decideGate(i: GateInputs): GateState {
  if (i.deviceEvicted) return 'device_removed';
  if (!i.statusReady) return 'loading';
  if (i.lanMode === 'client') {
    if (!i.sessionToken) return 'client_mode_connect_required';
    return i.signedIn ? 'signed_in' : 'login_required';
  }
  const needsSetup =
    !i.setupReleased &&
    (i.ownShopWithoutBusiness ||
      i.setupState === 'loading' ||
      i.snapshotPending ||
      (!i.signedIn && (i.setupState === 'choose' || i.catchUpAtStart || i.catchUpSeen)));
  if (needsSetup) return 'device_setup_required';
  return i.signedIn ? 'signed_in' : 'login_required';
}

export interface PickerInputs {
  branchPicked: boolean;
  ownShopActive: boolean;
  branchCount: number;
  lanClient: boolean;
  primaryDevice: boolean;
}

/** On "login_required": the branch picker first, when this device may offer it. */
export function offersBranchPicker(i: PickerInputs): boolean {
  return !i.branchPicked && i.ownShopActive && i.branchCount > 0 && !i.lanClient && i.primaryDevice;
}

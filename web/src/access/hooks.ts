/**
 * View hooks over the permission test and the capability set. Each
 * re-renders when its inputs change: the signed-in user, a new role
 * registry, or a new capability set.
 */
import { useCallback, useSyncExternalStore } from 'react';
import { activeCapabilitiesVersion, isCapabilityEnabled, subscribeActiveCapabilities } from './capabilities';
import { getSignedInUser, subscribeSignedInUser } from './currentUser';
import { subscribePermissionRegistry, userHasPermission } from './permissions';

function subscribePermissionInputs(listener: () => void): () => void {
  const stopUser = subscribeSignedInUser(listener);
  const stopRegistry = subscribePermissionRegistry(listener);
  return () => {
    stopUser();
    stopRegistry();
  };
}

/** Whether the signed-in user holds the permission. */
export function usePermission(key: string): boolean {
  const read = useCallback(() => userHasPermission(getSignedInUser(), key), [key]);
  return useSyncExternalStore(subscribePermissionInputs, read, read);
}

/** Whether the business capability is on. */
export function useCapability(cap: string): boolean {
  // The version makes the snapshot change with every new set, then the test is re-read.
  useSyncExternalStore(subscribeActiveCapabilities, activeCapabilitiesVersion, activeCapabilitiesVersion);
  return isCapabilityEnabled(cap);
}

/** The capability, or a setting already switched on (its option stays visible). */
export function useCapabilityOr(cap: string, flag: boolean): boolean {
  return useCapability(cap) || flag;
}

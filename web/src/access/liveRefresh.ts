/**
 * Reloads the user and role lists and the business settings when their
 * tables change (change notices reach `handleTableChange`), and the
 * signed-in cashier's open shift when shifts change. Answers the remover.
 */
import { useAuthStore } from '../auth/store';
import { onTableChange } from '../data/changes';
import { useShiftStore } from '../pos/shifts/shiftStore';
import { useBusinessSettingsStore } from './businessSettingsStore';
import { useRoleStore } from './roleStore';
import { useUserStore } from './userStore';

export function installAccessLiveRefresh(): () => void {
  const removers = [
    onTableChange('users', () => useUserStore.getState().fetchUsers()),
    onTableChange('roles', () => useRoleStore.getState().fetchRoles()),
    onTableChange('businesses', () => useBusinessSettingsStore.getState().refresh()),
    onTableChange('shifts', () => {
      const userId = useAuthStore.getState().currentUser?.id;
      return userId ? useShiftStore.getState().loadActiveShift(userId) : undefined;
    }),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}

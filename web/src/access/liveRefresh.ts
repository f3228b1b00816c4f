/**
 * Reloads the user and role lists and the business settings when their
 * tables change (change notices reach `handleTableChange`). Answers the
 * remover.
 */
import { onTableChange } from '../data/changes';
import { useBusinessSettingsStore } from './businessSettingsStore';
import { useRoleStore } from './roleStore';
import { useUserStore } from './userStore';

export function installAccessLiveRefresh(): () => void {
  const removers = [
    onTableChange('users', () => useUserStore.getState().fetchUsers()),
    onTableChange('roles', () => useRoleStore.getState().fetchRoles()),
    onTableChange('businesses', () => useBusinessSettingsStore.getState().refresh()),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}

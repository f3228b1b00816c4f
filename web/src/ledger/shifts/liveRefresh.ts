/**
 * Reloads the signed-in cashier's open shift when the shifts table changes
 * (change notices reach `handleTableChange`). Answers the remover.
 */
import { useAuthStore } from '../../auth/store';
import { onTableChange } from '../../data/changes';
import { useShiftStore } from './shiftStore';

export function installShiftLiveRefresh(): () => void {
  return onTableChange('shifts', () => {
    const userId = useAuthStore.getState().currentUser?.id;
    return userId ? useShiftStore.getState().loadActiveShift(userId) : undefined;
  });
}

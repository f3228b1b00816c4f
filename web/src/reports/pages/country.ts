/** The business's country, which decides whether cash-count blocks may print. */
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';

export const getBusinessSettingsCountry = (): string | null => useBusinessSettingsStore.getState().business?.country ?? null;

export const useBusinessCountry = (): string | null => useBusinessSettingsStore((s) => s.business?.country ?? null);

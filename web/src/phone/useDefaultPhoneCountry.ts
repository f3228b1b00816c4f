import { useSyncExternalStore } from 'react';
import type { DialCountry } from './countries';
import { getDefaultPhoneCountry, subscribeDefaultPhoneCountry } from './phone';

/** The default phone country; re-renders when the business country changes it. */
export function useDefaultPhoneCountry(): DialCountry {
  return useSyncExternalStore(subscribeDefaultPhoneCountry, getDefaultPhoneCountry);
}

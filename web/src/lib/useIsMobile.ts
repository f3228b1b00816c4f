import { useMediaQuery } from './mediaQuery';

/** Narrower than 768 pixels. */
export const MOBILE_QUERY = '(max-width: 767px)';

/** True while the viewport is narrower than 768 pixels; right on the first render. */
export function useIsMobile(): boolean {
  return useMediaQuery(MOBILE_QUERY);
}

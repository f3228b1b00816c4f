/** The phone's Back button kept inside the application. */
import { isMobileUserAgent } from '../diagnostics/platform';

/** On a phone the device's Back first lands inside the application, on this entry. */
export function pushBackSentinel(): void {
  if (!isMobileUserAgent()) return;
  const current: unknown = window.history.state;
  const base = typeof current === 'object' && current !== null ? current : {};
  if ((base as Record<string, unknown>).__back_sentinel === true) return;
  window.history.pushState({ ...base, __back_sentinel: true }, '');
}

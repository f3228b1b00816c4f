/** A signed-in user's first screen. */
import { canAccessRoute, LANDING_ORDER, type AccessUser } from '../access';
import { getUiPref } from '../settings/uiPrefs';

export function defaultStartPath(user: AccessUser | null | undefined): string {
  if (user) {
    const chosen = getUiPref('app.startScreen', user.id);
    if (chosen && canAccessRoute(user, chosen)) return chosen;
  }
  return LANDING_ORDER.find((entry) => canAccessRoute(user, entry.path))?.path ?? '/account';
}

/** The landing entries this user may open, for the start-screen setting. */
export function landingOptions(user: AccessUser | null | undefined): { path: string; labelKey: string }[] {
  return LANDING_ORDER.filter((entry) => canAccessRoute(user, entry.path)).map(({ path, labelKey }) => ({ path, labelKey }));
}

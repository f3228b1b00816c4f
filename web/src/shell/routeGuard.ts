/**
 * Sends the user to their start page when the address they are on is not
 * theirs (a role, a capability or a sign-out took it away), and says whether
 * it is theirs: the layout draws no page for an address that is not, so such
 * a page never shows (nor runs its queries) in the moment before the move.
 * Kept apart from the route table, which imports the layout that calls this.
 */
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { canAccessRoute } from '../access';
import { useAuthStore } from '../auth/store';
import { defaultStartPath } from './startPath';

export function useRouteGuard(capabilityVersion: unknown): boolean {
  const user = useAuthStore((s) => s.currentUser);
  const location = useLocation();
  const navigate = useNavigate();
  const allowed = canAccessRoute(user, location.pathname);
  useEffect(() => {
    if (!allowed) void navigate(defaultStartPath(user), { replace: true });
  }, [allowed, user, location.pathname, navigate, capabilityVersion]);
  return allowed;
}

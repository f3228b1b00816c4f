/**
 * Sends the user to their start page when the address they are on is not
 * theirs (a role, a capability or a sign-out took it away). Kept apart from the
 * route table, which imports the layout that calls this.
 */
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { canAccessRoute } from '../access';
import { useAuthStore } from '../auth/store';
import { defaultStartPath } from './startPath';

export function useRouteGuard(capabilityVersion: unknown): void {
  const user = useAuthStore((s) => s.currentUser);
  const location = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (!canAccessRoute(user, location.pathname)) void navigate(defaultStartPath(user), { replace: true });
  }, [user, location.pathname, navigate, capabilityVersion]);
}

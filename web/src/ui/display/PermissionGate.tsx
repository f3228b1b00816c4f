import type { ReactNode } from 'react';
import { usePermission } from '../../access';

export interface PermissionGateProps {
  permission: string;
  children?: ReactNode;
  fallback?: ReactNode;
}

/** The children when the signed-in user holds the permission, else the fallback (nothing by default). */
export function PermissionGate({ permission, children, fallback = null }: PermissionGateProps) {
  return <>{usePermission(permission) ? children : fallback}</>;
}

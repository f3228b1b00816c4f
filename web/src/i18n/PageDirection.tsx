/**
 * The page's direction for the kit's Radix primitives (menus, popovers,
 * selects, tabs): without it each lays itself out left to right in every
 * language. Mounted once at the root, it follows the language as it changes.
 */
import { DirectionProvider } from '@radix-ui/react-direction';
import type { ReactNode } from 'react';
import { useI18n } from './useI18n';

export function PageDirection({ children }: { children: ReactNode }) {
  const { dir } = useI18n();
  return <DirectionProvider dir={dir}>{children}</DirectionProvider>;
}

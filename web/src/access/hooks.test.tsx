// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { encodeClassification, resetActiveCapabilities, setActiveCapabilities } from './capabilities';
import { setSignedInUserSource, type AccessUser } from './currentUser';
import { useCapability, useCapabilityOr, usePermission } from './hooks';
import { installPermissionRegistry, resetPermissionRegistry } from './permissions';

afterEach(() => {
  cleanup();
  setSignedInUserSource();
  resetPermissionRegistry();
  resetActiveCapabilities();
});

function userSource(initial: AccessUser | null) {
  let user = initial;
  const listeners = new Set<() => void>();
  return {
    source: {
      current: () => user,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    signIn(next: AccessUser | null) {
      user = next;
      for (const listener of listeners) listener();
    },
  };
}

it('re-evaluates a permission when the user signs in or out and when the roles reload', () => {
  const auth = userSource(null);
  setSignedInUserSource(auth.source);
  const { result } = renderHook(() => usePermission('view_reports'));
  expect(result.current).toBe(false);
  act(() => {
    auth.signIn({ id: 'm', role: 'manager' });
  });
  expect(result.current).toBe(true);
  act(() => {
    installPermissionRegistry([{ key: 'manager', permissions: ['make_sale'], full_access: false }]);
  });
  expect(result.current).toBe(false);
  act(() => {
    auth.signIn(null);
  });
  expect(result.current).toBe(false);
});

it('re-evaluates a capability when the set changes', () => {
  const { result } = renderHook(() => [useCapability('pos'), useCapabilityOr('pos', true)]);
  expect(result.current).toEqual([true, true]);
  act(() => {
    setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), {});
  });
  expect(result.current).toEqual([false, true]);
});

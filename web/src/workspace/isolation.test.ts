// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const realLocal = window.localStorage;
const realSession = window.sessionStorage;

function restoreStorages(): void {
  Object.defineProperty(window, 'localStorage', { value: realLocal, configurable: true, writable: false });
  Object.defineProperty(window, 'sessionStorage', { value: realSession, configurable: true, writable: false });
}

/** A page load in the given shop: the module installs the isolation as it is first evaluated. */
async function loadPageIn(active: string, registered: string[]) {
  realLocal.setItem('quillmer-workspaces', JSON.stringify(registered.map((id) => ({ id, kind: 'branch', businessId: id, name: id, addedAt: '' }))));
  realLocal.setItem('quillmer-active-workspace', active);
  vi.resetModules();
  return import('./workspaces');
}

beforeEach(() => {
  realLocal.clear();
  realSession.clear();
  realLocal.setItem('quillmer-pos-cart', 'own cart');
  realLocal.setItem('quillmer-locale', 'ur');
  realSession.setItem('auth-storage', 'own session');
});

afterEach(() => {
  restoreStorages();
});

describe('a page load in a branch', () => {
  it('puts both storages behind the branch prefix, device-wide keys excepted', async () => {
    const ws = await loadPageIn('b1', ['b1']);
    expect(ws.isStorageIsolated()).toBe(true);
    expect(localStorage.getItem('quillmer-pos-cart')).toBeNull();
    expect(localStorage.getItem('quillmer-locale')).toBe('ur');
    expect(sessionStorage.getItem('auth-storage')).toBeNull();

    localStorage.setItem('quillmer-pos-cart', 'branch cart');
    sessionStorage.setItem('auth-storage', 'branch session');
    expect(realLocal.getItem('ws:b1/quillmer-pos-cart')).toBe('branch cart');
    expect(realSession.getItem('ws:b1/auth-storage')).toBe('branch session');
    expect(realLocal.getItem('quillmer-pos-cart')).toBe('own cart');
    // The raw storages stay reachable for the purge of a removed branch.
    expect(ws.rawLocalStorage()).toBe(realLocal);
    expect(ws.rawSessionStorage()).toBe(realSession);
  });

  it('goes back to the own shop when the branch is no longer registered', async () => {
    const ws = await loadPageIn('gone', ['b1']);
    expect(ws.getActiveWorkspaceId()).toBe('own');
    expect(ws.isStorageIsolated()).toBe(false);
    expect(localStorage.getItem('quillmer-pos-cart')).toBe('own cart');
  });

  it('never works in a branch whose storage could not be isolated', async () => {
    const ws = await loadPageIn('own', ['b1']);
    const reload = vi.fn();
    ws.setPageReloader(reload);
    realLocal.setItem('quillmer-active-workspace', 'b1');
    const define = Object.defineProperty.bind(Object);
    const refusing = vi.spyOn(Object, 'defineProperty').mockImplementation((target, key, descriptor) => {
      if (target === window && key === 'sessionStorage') throw new TypeError('read-only');
      return define(target, key, descriptor);
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => {
      ws.installWorkspaceStorage();
    }).toThrow('workspace storage isolation failed');
    refusing.mockRestore();
    expect(reload).toHaveBeenCalledOnce();
    expect(realLocal.getItem('quillmer-active-workspace')).toBeNull();
  });
});

import { beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { createWorkspaceStorage, storedKeyName, underlyingStorage } from './prefixedStorage';
import { GLOBAL_STORAGE_KEYS } from './workspaces';

const PREFIX = 'ws:b-42/';

let real: Storage;
let branch: Storage;

beforeEach(() => {
  real = installMemoryStorage();
  real.setItem('quillmer-pos-cart', 'own cart');
  real.setItem('ws:b-7/quillmer-pos-cart', 'other branch cart');
  real.setItem('quillmer-locale', 'ur');
  branch = createWorkspaceStorage(real, PREFIX, GLOBAL_STORAGE_KEYS);
});

describe('a branch storage', () => {
  it.each([
    ['a private key', 'quillmer-pos-cart', 'ws:b-42/quillmer-pos-cart'],
    ['a device-wide key', 'quillmer-locale', 'quillmer-locale'],
    ['the signed-in user', 'auth-storage', 'ws:b-42/auth-storage'],
    ['the window transport token', 'quillmer-ipc-token', 'quillmer-ipc-token'],
  ])('writes %s under %s', (_what, key, stored) => {
    branch.setItem(key, 'v');
    expect(real.getItem(stored)).toBe('v');
    expect(branch.getItem(key)).toBe('v');
    // A key read afresh from the data folder is looked up under the same name.
    expect(storedKeyName(branch, key)).toBe(stored);
    expect(storedKeyName(real, key)).toBe(key);
  });

  it('sees neither the own shop’s nor another branch’s private keys, and shares device-wide ones', () => {
    expect(branch.getItem('quillmer-pos-cart')).toBeNull();
    expect(branch.getItem('quillmer-locale')).toBe('ur');
    branch.setItem('quillmer-locale', 'ar');
    expect(real.getItem('quillmer-locale')).toBe('ar');
  });

  it('lists, counts and clears only its own keys', () => {
    branch.setItem('quillmer-pos-cart', 'branch cart');
    branch.setItem('draft', 'd');
    branch.setItem('quillmer-scale', 's');
    expect(branch.length).toBe(2);
    expect([branch.key(0), branch.key(1), branch.key(2)]).toEqual(['quillmer-pos-cart', 'draft', null]);
    expect(Object.keys(branch)).toEqual(['quillmer-pos-cart', 'draft']);
    branch.clear();
    expect(branch.length).toBe(0);
    expect(real.getItem('quillmer-pos-cart')).toBe('own cart');
    expect(real.getItem('ws:b-7/quillmer-pos-cart')).toBe('other branch cart');
    expect(real.getItem('quillmer-scale')).toBe('s');
  });

  it('answers property access like a real storage', () => {
    const props = branch as unknown as Record<string, unknown>;
    props.cart = 42;
    expect(real.getItem('ws:b-42/cart')).toBe('42');
    expect(props.cart).toBe('42');
    expect('cart' in branch).toBe(true);
    expect(Object.getOwnPropertyDescriptor(branch, 'cart')).toEqual({ value: '42', writable: true, enumerable: true, configurable: true });
    expect(delete props.cart).toBe(true);
    expect(real.getItem('ws:b-42/cart')).toBeNull();
    expect('cart' in branch).toBe(false);
    // A name nobody stored falls back to the plain object's member, others to undefined.
    expect(typeof props.toString).toBe('function');
    expect(props.missing).toBeUndefined();
    expect((branch as unknown as Record<symbol, unknown>)[Symbol.iterator]).toBeUndefined();
    // The storage's own members cannot be overwritten by an assignment.
    props.getItem = 'x';
    expect(typeof branch.getItem).toBe('function');
    expect(real.getItem('ws:b-42/getItem')).toBeNull();
  });

  it('stores a stored value under its own name even when it shadows a plain-object member', () => {
    branch.setItem('toString', 'kept');
    expect(Reflect.get(branch, 'toString')).toBe('kept');
  });

  it('leads back to the real storage behind it', () => {
    expect(underlyingStorage(branch)).toBe(real);
    expect(underlyingStorage(real)).toBe(real);
  });
});

/**
 * A key-value storage that keeps one workspace's keys behind a prefix in a
 * real storage. Code that reads `localStorage.x`, `Object.keys(localStorage)`
 * or `localStorage.length` sees only the workspace's own keys; the device-wide
 * keys are reachable by name but are never listed, counted or cleared.
 */

const MEMBERS: ReadonlySet<string> = new Set(['getItem', 'setItem', 'removeItem', 'clear', 'key', 'length']);
const PLAIN_OBJECT: Record<string, unknown> = Object.prototype as unknown as Record<string, unknown>;

/** Marks our wrappers, so the raw storage behind one can always be found. */
const UNDERLYING = new WeakMap<object, Storage>();

/** Each wrapper's name of a key in the storage behind it. */
const STORED_NAME = new WeakMap<object, (key: string) => string>();

export function underlyingStorage(storage: Storage): Storage {
  return UNDERLYING.get(storage) ?? storage;
}

/** The name a key is kept under behind the storage (its workspace prefix, if any); the key itself for a plain storage. */
export function storedKeyName(storage: Storage, key: string): string {
  return STORED_NAME.get(storage)?.(key) ?? key;
}

export function isWorkspaceStorage(storage: unknown): boolean {
  return typeof storage === 'object' && storage !== null && UNDERLYING.has(storage);
}

export function createWorkspaceStorage(target: Storage, prefix: string, deviceWideKeys: Iterable<string>): Storage {
  const deviceWide = new Set(deviceWideKeys);
  const full = (key: unknown) => {
    const name = String(key);
    return deviceWide.has(name) ? name : prefix + name;
  };
  const ownKeys = (): string[] => {
    const out: string[] = [];
    for (let i = 0; i < target.length; i++) {
      const k = target.key(i);
      if (k?.startsWith(prefix)) out.push(k.slice(prefix.length));
    }
    return out;
  };
  const api = {
    getItem: (key: string): string | null => target.getItem(full(key)),
    setItem: (key: string, value: string): void => {
      target.setItem(full(key), value);
    },
    removeItem: (key: string): void => {
      target.removeItem(full(key));
    },
    clear: (): void => {
      for (const k of ownKeys()) target.removeItem(prefix + k);
    },
    key: (index: number): string | null => ownKeys()[index] ?? null,
  };

  // A plain, extensible object as the proxy's target keeps every trap below
  // within the proxy invariants (it has no fixed properties of its own).
  const wrapper = new Proxy<Record<string, unknown>>(
    {},
    {
      get(_t, prop) {
        if (typeof prop !== 'string') return undefined;
        if (prop === 'length') return ownKeys().length;
        if (MEMBERS.has(prop)) return api[prop as keyof typeof api];
        const value = api.getItem(prop);
        if (value !== null) return value;
        return prop in PLAIN_OBJECT ? PLAIN_OBJECT[prop] : undefined;
      },
      set(_t, prop, value) {
        // Like the real storage's own methods, the members cannot be overwritten.
        if (typeof prop === 'string' && !MEMBERS.has(prop)) api.setItem(prop, String(value));
        return true;
      },
      deleteProperty(_t, prop) {
        if (typeof prop === 'string') api.removeItem(prop);
        return true;
      },
      has(_t, prop) {
        if (typeof prop !== 'string') return false;
        return MEMBERS.has(prop) || api.getItem(prop) !== null;
      },
      ownKeys() {
        return ownKeys();
      },
      getOwnPropertyDescriptor(_t, prop) {
        if (typeof prop !== 'string') return undefined;
        const value = api.getItem(prop);
        if (value === null) return undefined;
        return { value, writable: true, enumerable: true, configurable: true };
      },
      defineProperty(_t, prop, descriptor) {
        if (typeof prop === 'string' && !MEMBERS.has(prop)) api.setItem(prop, String(descriptor.value));
        return true;
      },
      getPrototypeOf() {
        // `instanceof Storage` still holds for code that checks it.
        return typeof Storage === 'undefined' ? Object.prototype : Storage.prototype;
      },
    },
  ) as unknown as Storage;
  UNDERLYING.set(wrapper, target);
  STORED_NAME.set(wrapper, full);
  return wrapper;
}

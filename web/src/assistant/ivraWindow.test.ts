/**
 * Showing and hiding the assistant's window through the host's window
 * commands: an existing window is only shown and focused; a missing one is
 * created with its fixed properties at the page's own address and waited
 * for; a creation refused fails with its text; signing out hides it.
 */
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: [string, unknown][] = [];
const handlers = new Map<string, (payload: unknown) => void>();
let windowExists = true;
let createAnswer: { event: string; payload: unknown } | Error = { event: 'window:created', payload: { label: 'ivra' } };

vi.mock('../host', () => ({
  invoke: (command: string, args: unknown) => {
    calls.push([command, args]);
    if (command === 'plugin:window|is_visible' && !windowExists) return Promise.reject(new Error('window not found: ivra'));
    if (command === 'plugin:webview|create_webview_window') {
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the host rejects with the error text itself
      if (createAnswer instanceof Error) return Promise.reject(createAnswer.message);
      const { event, payload } = createAnswer;
      setTimeout(() => handlers.get(event)?.(payload), 5);
    }
    return Promise.resolve(null);
  },
  listen: (event: string, handler: (payload: unknown) => void) => {
    handlers.set(event, handler);
    return Promise.resolve(() => handlers.delete(event));
  },
}));

const { hideIvraWindowOnSignOut, openIvraWindow } = await import('./ivraWindow');
const { useAuthStore } = await import('../auth/store');

beforeEach(() => {
  calls.length = 0;
  handlers.clear();
  windowExists = true;
  createAnswer = { event: 'window:created', payload: { label: 'ivra' } };
});

describe('openIvraWindow', () => {
  it('only shows and focuses a window that exists', async () => {
    await openIvraWindow({ origin: 'quillmer://localhost' });
    expect(calls.map(([c]) => c)).toEqual(['plugin:window|is_visible', 'plugin:window|show', 'plugin:window|set_focus']);
    expect(calls.every(([, args]) => (args as { label: string }).label === 'ivra')).toBe(true);
  });

  it('creates a closed window at the page\'s own address with its fixed properties, and waits for it', async () => {
    windowExists = false;
    await openIvraWindow({ origin: 'quillmer://localhost' });
    const [command, args] = calls.at(-1) ?? [];
    expect(command).toBe('plugin:webview|create_webview_window');
    // The page's own origin only: the window never loads anything else.
    expect((args as { options: object }).options).toMatchObject({ label: 'ivra', url: 'quillmer://localhost/?ivra', width: 320, height: 460 });
    expect(handlers.size).toBe(0);
  });

  it.each([
    [{ event: 'window:error', payload: { label: 'ivra', error: 'no display' } }, 'no display'],
    [new Error('command plugin:webview|create_webview_window is not available yet'), 'command plugin:webview|create_webview_window is not available yet'],
  ])('fails with the text of a refused creation (%#)', async (answer, text) => {
    windowExists = false;
    createAnswer = answer;
    await expect(openIvraWindow({ origin: 'quillmer://localhost' })).rejects.toThrow(text);
    expect(handlers.size).toBe(0);
  });

  it('settles after its wait when no notice comes', async () => {
    windowExists = false;
    createAnswer = { event: 'nothing', payload: null };
    await expect(openIvraWindow({ origin: 'quillmer://localhost', waitMs: 30 })).resolves.toBeUndefined();
  });
});

describe('signing out', () => {
  it('hides the assistant window', () => {
    const off = hideIvraWindowOnSignOut();
    useAuthStore.getState().login({ id: 'u1', name: 'Ali', role: 'admin' });
    useAuthStore.getState().logout();
    off();
    expect(calls).toEqual([['plugin:window|hide', { label: 'ivra' }]]);
  });
});

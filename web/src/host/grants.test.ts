/**
 * Framework commands pass the permission grants per window; the program's
 * own commands pass none. Against the real binary.
 */
import { describe, expect, inject, it } from 'vitest';
import { configureHost, invoke } from './index';

const baseUrl = inject('baseUrl');
const token = inject('token');

function as(window: string) {
  configureHost({ baseUrl, token, window });
}

describe('permission grants', () => {
  it.each([
    { window: 'main', command: 'plugin:window|maximize', allowed: false },
    { window: 'ivra', command: 'plugin:window|maximize', allowed: false },
    { window: 'main', command: 'plugin:window|toggle_maximize', allowed: true },
    { window: 'ivra', command: 'plugin:sql|execute', allowed: true },
    { window: 'popup', command: 'plugin:sql|execute', allowed: false },
    { window: 'popup', command: 'plugin:app|version', allowed: false },
  ])('$command from $window: allowed $allowed', async ({ window, command, allowed }) => {
    as(window);
    const answer = invoke(command, {});
    if (allowed) {
      // Granted: whatever it answers, it is not the grant refusal.
      await answer.then(
        () => undefined,
        (err: unknown) => {
          expect(String(err)).not.toContain('not allowed');
        },
      );
    } else {
      await expect(answer).rejects.toBe(`${command} not allowed for window ${window}`);
    }
  });

  it('lets any window call the program\'s own commands', async () => {
    as('popup');
    await expect(invoke('cancel_ai_query', {})).resolves.toBeNull();
  });

  it('reports the package through the app group', async () => {
    as('main');
    await expect(invoke('plugin:app|name')).resolves.toBe('Quillmer');
    await expect(invoke('plugin:app|version')).resolves.toBe('1.34.0');
  });
});

describe('opener scope', () => {
  it.each([
    { url: 'https://example.org/help', ok: true },
    { url: 'mailto:owner@example.org', ok: true },
    { url: 'tel:+923001234567', ok: true },
    { url: 'file:///etc/passwd', ok: false },
    { url: 'javascript:alert(1)', ok: false },
    { url: 'quillmer://localhost/', ok: false },
  ])('$url: opened $ok', async ({ url, ok }) => {
    as('main');
    const answer = invoke('plugin:opener|open_url', { url });
    if (ok) await expect(answer).resolves.toBeNull();
    else await expect(answer).rejects.toBe(`Not allowed to open url ${url}`);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPageReloader } from '../workspace/workspaces';
import { BootSplash } from './BootSplash';
import { bootPercent, getBootProgress, withBootProgress } from './bootProgress';

const reload = vi.fn();

beforeEach(() => {
  localStorage.clear();
  reload.mockReset();
  setPageReloader(reload);
});

afterEach(() => {
  cleanup();
  setPageReloader();
});

const progress = () => document.querySelector('[data-boot-progress]')?.getAttribute('data-boot-progress');

describe('the boot splash', () => {
  it('fills as the boot steps finish, failed ones included', async () => {
    let failSecond: (err: Error) => void = () => undefined;
    const steps = withBootProgress([
      { name: 'a', run: () => Promise.resolve() },
      { name: 'b', run: () => new Promise<void>((_ok, fail) => (failSecond = fail)) },
      { name: 'c', run: () => Promise.resolve() },
      { name: 'd', run: () => Promise.resolve() },
    ]);
    render(<BootSplash />);
    expect(progress()).toBe('0');
    await act(async () => {
      await steps[0]?.run();
    });
    expect(progress()).toBe('25');
    const second = steps[1]?.run();
    await act(async () => {
      failSecond(new Error('no roles'));
      await expect(second).rejects.toThrow('no roles');
    });
    expect(progress()).toBe('50');
    expect(getBootProgress()).toEqual({ done: 2, total: 4 });
    expect(bootPercent({ done: 0, total: 0 })).toBeNull();
  });

  it.each([
    ['a snapshot fix-up pending', 'quillmer-pending-snapshot-fixup', '1'],
    ['a catch-up recorded after a restore', 'quillmer-post-restore-catchup', '{"businessId":"b","fromSeq":100}'],
  ])('says the data is being got ready with %s', (_what, key, value) => {
    localStorage.setItem(key, value);
    render(<BootSplash />);
    expect(screen.getByText('Getting your data ready…')).toBeTruthy();
  });

  it('offers a counter the way out to standalone mode, which needs nothing but the storage', () => {
    localStorage.setItem('quillmer-lan-mode', 'client');
    localStorage.setItem('quillmer-server-host', '192.168.1.20:7420');
    localStorage.setItem('quillmer-session-token', '1');
    render(<BootSplash />);
    fireEvent.click(screen.getByRole('button', { name: 'Use Standalone' }));
    expect([localStorage.getItem('quillmer-lan-mode'), localStorage.getItem('quillmer-server-host'), localStorage.getItem('quillmer-session-token')]).toEqual([
      'standalone',
      null,
      null,
    ]);
    expect(reload).toHaveBeenCalledOnce();
  });

  it('shows no way out on a device that works on its own data', () => {
    render(<BootSplash />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.queryByText('Getting your data ready…')).toBeNull();
  });
});

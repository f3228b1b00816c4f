// @vitest-environment jsdom
/**
 * The devices tab against the real binary and the fake account service:
 * each row's name, badges, activity line and actions as the service lists
 * the device; approving, and removing after confirming, each reload the
 * list; the service's refusals show as its own words, other failures as
 * the action's fixed text; a 401 hands this device over to eviction.
 */
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../test/database';
import { fakeSyncServerForFile } from '../../../test/sync-setup';
import { useToastStore } from '../../ui/toasts';
import { escrowCheckSettled, storeDeviceToken } from '../account';
import { DevicesPanel } from './DevicesPanel';

const evicted = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock('../eviction', async (original) => ({ ...(await original<typeof import('../eviction')>()), handleDeviceRemoved: evicted }));

startFileNativeServer();
silenceConsoleInEachTest();

const fake = fakeSyncServerForFile();
let biz: string;

beforeEach(async () => {
  localStorage.clear();
  fake.reset();
  evicted.mockClear();
  localStorage.setItem('quillmer-cloud-url', fake.url);
  useToastStore.setState({ toasts: [] });
  biz = fake.addBusiness();
  // The main device first, then this one: the list keeps that order.
  fake.mintToken(biz, 'main-device');
  await storeDeviceToken(fake.mintToken(biz, 'this-device'));
  fake.setPrimary(biz, 'main-device');
  fake.account.setDeviceMeta('main-device', { deviceName: 'Office Mac', platform: 'macos' });
  fake.account.setDeviceMeta('this-device', { deviceName: 'Counter 1', platform: 'windows' });
});
afterEach(async () => {
  cleanup();
  // Storing a credential checks the key escrow in the background: it must not meet the next test's fresh service.
  await escrowCheckSettled();
});

const toasts = () => useToastStore.getState().toasts.map((t) => t.message);
const row = (deviceId: string) => {
  const found = document.querySelector<HTMLElement>(`[data-device-id="${deviceId}"]`);
  if (!found) throw new Error(`no row for ${deviceId}`);
  return found;
};
const read = (deviceId: string) => {
  const r = row(deviceId);
  const all = (sel: string, attr: string) => [...r.querySelectorAll(sel)].map((e) => e.getAttribute(attr));
  return {
    name: r.querySelector('[data-device-name]')?.textContent,
    badges: all('[data-device-badge]', 'data-device-badge'),
    seen: r.querySelector('[data-device-seen]')?.textContent,
    actions: all('[data-device-action]', 'data-device-action'),
    platform: r.querySelector('[data-device-platform]')?.getAttribute('data-device-platform') ?? null,
  };
};
const action = (deviceId: string, kind: string) => {
  const found = row(deviceId).querySelector(`[data-device-action="${kind}"]`);
  if (!found) throw new Error(`no ${kind} on ${deviceId}`);
  return found;
};
const loaded = () => waitFor(() => row('this-device'));

describe('the devices tab', () => {
  it('shows each device with its name, badges, activity and the actions it allows', async () => {
    fake.mintToken(biz, 'tablet');
    fake.account.setDeviceMeta('tablet', { manufacturer: 'Samsung', model: 'Galaxy Tab A', platform: 'android' });
    fake.account.setPending('tablet', true);
    fake.mintToken(biz, 'old-pc');
    fake.account.setDeviceMeta('old-pc', { platform: 'unknown' });
    fake.mintToken(biz, 'back-office');
    fake.account.setLastSeen('back-office', new Date(Date.now() - 2 * 3_600_000 - 60_000).toISOString());
    fake.account.setDeviceMeta('back-office', { deviceName: '  ', manufacturer: 'Lenovo', platform: 'ChromeOS' });

    render(<DevicesPanel />);
    await loaded();
    const code = (id: string) => String(fake.account.deviceCode(id));
    expect(['this-device', 'main-device', 'tablet', 'old-pc', 'back-office'].map(read)).toEqual([
      { name: 'Counter 1', badges: ['current'], seen: 'Not synced yet', actions: ['makePrimary'], platform: 'Windows' },
      { name: 'Office Mac', badges: ['primary'], seen: 'Not synced yet', actions: [], platform: 'macOS' },
      { name: 'Samsung Galaxy Tab A', badges: ['pending'], seen: 'Waiting for your approval to join.', actions: ['approve', 'deny'], platform: 'Android' },
      { name: `Device #${code('old-pc')}`, badges: [], seen: 'Not synced yet', actions: ['makePrimary', 'remove'], platform: null },
      { name: 'Lenovo', badges: [], seen: 'Last active 2 hours ago', actions: ['makePrimary', 'remove'], platform: 'ChromeOS' },
    ]);
    expect(document.querySelector('[data-devices-pending]')?.textContent).toBe('1 device(s) waiting for your approval.');
    expect(row('old-pc').textContent).toContain(`#${code('old-pc')}`);
  });

  it('approves a pending device and reloads the list', async () => {
    fake.mintToken(biz, 'tablet');
    fake.account.setPending('tablet', true);
    render(<DevicesPanel />);
    await loaded();
    fireEvent.click(action('tablet', 'approve'));
    await waitFor(() => {
      expect(read('tablet').actions).toEqual(['makePrimary', 'remove']);
    });
    expect(toasts()).toEqual(['Device approved.']);
    expect(document.querySelector('[data-devices-pending]')).toBeNull();
    expect(fake.log.filter((e) => e.path === '/api/devices').length).toBe(2);
  });

  it('removes a device only after confirming', async () => {
    fake.mintToken(biz, 'old-pc');
    render(<DevicesPanel />);
    await loaded();
    fireEvent.click(action('old-pc', 'remove'));
    await screen.findByText('Remove this device?');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => {
      expect(screen.queryByText('Remove this device?')).toBeNull();
    });
    expect(fake.log.some((e) => e.path.endsWith('/revoke'))).toBe(false);

    fireEvent.click(action('old-pc', 'remove'));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove' }));
    await waitFor(() => {
      expect(document.querySelector('[data-device-id="old-pc"]')).toBeNull();
    });
    expect(toasts()).toEqual(['Device removed.']);
  });

  it.each([
    [{ status: 409, body: '{"error":"Approve the device first."}' }, 'Approve the device first.'],
    [{ drop: 'reset' as const }, 'Could not change the main device. Please try again.'],
  ])('shows a failed action as the service’s words or the fixed text (%o)', async (sw, text) => {
    fake.mintToken(biz, 'old-pc');
    render(<DevicesPanel />);
    await loaded();
    fake.setSwitch('devices-make-primary', sw);
    fireEvent.click(action('old-pc', 'makePrimary'));
    fireEvent.click(await screen.findByRole('button', { name: 'Make main device' }));
    await waitFor(() => {
      expect(toasts()).toEqual([text]);
    });
    expect(read('old-pc').badges).toEqual([]);
    expect(evicted).not.toHaveBeenCalled();
  });

  it('shows a failed load with Retry, which loads again', async () => {
    fake.setSwitch('devices', { status: 500, body: '{"error":"The account service is down."}' });
    render(<DevicesPanel />);
    expect((await screen.findByRole('alert')).textContent).toContain('The account service is down.');
    fake.setSwitch('devices', undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await loaded();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['loading the list', 'devices' as const, false],
    ['approving', 'devices-approve' as const, true],
  ])('hands over to eviction on a 401 while %s', async (_what, route, act) => {
    fake.mintToken(biz, 'tablet');
    fake.account.setPending('tablet', true);
    if (!act) fake.setSwitch(route, { status: 401 });
    render(<DevicesPanel />);
    if (act) {
      await loaded();
      fake.setSwitch(route, { status: 401 });
      fireEvent.click(action('tablet', 'approve'));
    }
    await waitFor(() => {
      expect(evicted).toHaveBeenCalledWith('devices-tab');
    });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(toasts()).toEqual([]);
  });

  it('copies the device id and shows the tick', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<DevicesPanel />);
    await loaded();
    const button = row('main-device').querySelector<HTMLElement>('[data-device-copy]');
    fireEvent.click(button as Element);
    await waitFor(() => {
      expect(button?.hasAttribute('data-copied')).toBe(true);
    });
    expect(writeText).toHaveBeenCalledWith('main-device');
  });
});

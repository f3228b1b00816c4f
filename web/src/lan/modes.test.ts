/**
 * The network page's small rules: a connected device's name and platform,
 * how long it has been connected, and the new-PIN field.
 */
import { describe, expect, it } from 'vitest';
import type { ConnectedClient } from './client';
import { clientDisplayName, clientRowKey, connectedDuration, isValidServerPin, pinFieldText, platformLabel } from './modes';

const client = (meta: ConnectedClient['meta'], ip = '10.0.0.7', device_id = 'HW-1'): ConnectedClient => ({ ip, connected_at: 1_700_000_000, device_id, meta });

describe('a connected device', () => {
  it.each([
    { meta: { deviceName: 'Till one', manufacturer: 'Acme', model: 'T2' }, name: 'Till one' },
    { meta: { deviceName: '  ', manufacturer: 'Acme', model: 'T2' }, name: 'Acme T2' },
    { meta: { model: 'T2' }, name: 'T2' },
    { meta: null, name: '10.0.0.7' },
  ])('is named $name', ({ meta, name }) => {
    expect(clientDisplayName(client(meta))).toBe(name);
  });

  it('with nothing known has no name (the page shows "unknown device")', () => {
    expect(clientDisplayName(client(null, ''))).toBeNull();
  });

  it.each([
    ['android', 'Android'],
    ['ios', 'iOS'],
    ['windows', 'Windows'],
    ['macos', 'macOS'],
    ['linux', 'Linux'],
    ['unknown', null],
    ['', null],
    [undefined, null],
    ['harmonyos', 'harmonyos'],
  ])('platform %s shows %s', (platform, label) => {
    expect(platformLabel(platform)).toBe(label);
  });

  it('is keyed by its device id, else its address and place', () => {
    expect(clientRowKey(client(null), 3)).toBe('HW-1');
    expect(clientRowKey(client(null, '10.0.0.9', ''), 3)).toBe('10.0.0.9-3');
  });

  it.each([
    { secondsAgo: 0, shown: '0m' },
    { secondsAgo: 59, shown: '0m' },
    { secondsAgo: 60 * 59, shown: '59m' },
    { secondsAgo: 3600, shown: '1h 0m' },
    { secondsAgo: 3600 * 26 + 60 * 5 + 30, shown: '26h 5m' },
    { secondsAgo: -600, shown: '0m' },
  ])('connected $secondsAgo s ago reads $shown', ({ secondsAgo, shown }) => {
    const now = Date.UTC(2026, 0, 5, 10, 0, 0);
    expect(connectedDuration(now / 1000 - secondsAgo, now)).toBe(shown);
  });
});

describe('the new PIN', () => {
  it.each([
    ['12345', '12345', true],
    ['1234', '1234', false],
    ['123456', '12345', true],
    ['1 2-3a4', '1234', false],
    ['١٢٣٤٥', '12345', true],
  ])('typed %s keeps %s', (typed, kept, valid) => {
    expect(pinFieldText(typed)).toBe(kept);
    expect(isValidServerPin(pinFieldText(typed))).toBe(valid);
  });
});

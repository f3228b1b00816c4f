/**
 * The remembered servers and their PINs, against the real binary's
 * credential store: the list keeps eight, newest first, without
 * duplicates; PINs live only in the credential store; an older list entry
 * that still carries its PIN is read and then moved out of key-value storage.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer } from '../../test/database';
import { forgetServerPin, getKnownServers, KNOWN_SERVERS_KEY, rememberedPin, rememberServer, removeKnownServer } from './knownServers';

startFileNativeServer();

let round = 0;
let hosts: string[] = [];
beforeEach(() => {
  round += 1;
  hosts = Array.from({ length: 9 }, (_, i) => `10.${round}.0.${i + 1}:7420`);
  localStorage.removeItem(KNOWN_SERVERS_KEY);
});

describe('remembered PINs', () => {
  it.each([
    { pin: '12345', kept: '12345' },
    { pin: '00042', kept: '00042' },
    { pin: '1234', kept: null },
    { pin: '123456', kept: null },
    { pin: '12a45', kept: null },
    { pin: '', kept: null },
  ])('a PIN "$pin" is remembered as $kept', async ({ pin, kept }) => {
    await rememberServer(hosts[0] ?? '', 'Shop', pin);
    expect(await rememberedPin(hosts[0] ?? '')).toBe(kept);
    expect(getKnownServers().map((s) => s.host)).toEqual([hosts[0]]);
    expect(localStorage.getItem(KNOWN_SERVERS_KEY)).not.toContain(pin || '"pin"');
  });

  it('forgetting keeps the entry; removing drops the entry and its PIN', async () => {
    const [a = '', b = ''] = hosts;
    await rememberServer(a, 'A', '11111');
    await rememberServer(b, 'B', '22222');
    await forgetServerPin(a);
    expect([await rememberedPin(a), await rememberedPin(b)]).toEqual([null, '22222']);
    expect(getKnownServers().map((s) => s.host)).toEqual([b, a]);
    await removeKnownServer(b);
    expect(await rememberedPin(b)).toBeNull();
    expect(getKnownServers().map((s) => s.host)).toEqual([a]);
  });
});

describe('the list', () => {
  it('keeps the eight newest: a ninth drops the oldest and its PIN; pairing again moves a host to the front', async () => {
    for (const [i, host] of hosts.entries()) await rememberServer(host, `Shop ${i}`, `1000${i}`, 1_000 + i);
    const listed = getKnownServers().map((s) => s.host);
    expect(listed).toEqual([...hosts].reverse().slice(0, 8));
    expect(await rememberedPin(hosts[0] ?? '')).toBeNull();
    await rememberServer(hosts[4] ?? '', 'Shop 4 again', '10004', 2_000);
    const again = getKnownServers();
    expect(again.map((s) => s.host)).toEqual([hosts[4], ...listed.filter((h) => h !== hosts[4])]);
    expect(again[0]?.name).toBe('Shop 4 again');
  });

  it('reads the PIN an older version left in the list, and moves it to the credential store at the next write', async () => {
    const [old = '', fresh = ''] = hosts;
    localStorage.setItem(KNOWN_SERVERS_KEY, JSON.stringify([{ host: old, name: 'Old', pin: '54321' }]));
    expect(await rememberedPin(old)).toBe('54321');
    await rememberServer(fresh, 'Fresh', '12345');
    expect(localStorage.getItem(KNOWN_SERVERS_KEY)).not.toContain('54321');
    expect(await rememberedPin(old)).toBe('54321');
  });

  it('counts an unreadable value as empty', () => {
    localStorage.setItem(KNOWN_SERVERS_KEY, '{not json');
    expect(getKnownServers()).toEqual([]);
  });
});

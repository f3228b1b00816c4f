/**
 * The sign-in's reading of a typed service address: what is taken, in what
 * form it is kept, and what is refused before anything is sent.
 */
import { describe, expect, it } from 'vitest';
import { isLoopbackHost, readServiceAddress } from './signIn';

describe('readServiceAddress', () => {
  it.each([
    ['https://sync.example.com', 'https://sync.example.com'],
    ['  https://Sync.Example.com///  ', 'https://sync.example.com'],
    ['https://sync.example.com:8443/quillmer/', 'https://sync.example.com:8443/quillmer'],
    ['HTTPS://sync.example.com', 'https://sync.example.com'],
    ['http://127.0.0.1:4100/', 'http://127.0.0.1:4100'],
    ['http://127.8.9.10', 'http://127.8.9.10'],
    ['http://localhost:8080', 'http://localhost:8080'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
  ])('takes %j as %j', (typed, kept) => {
    expect(readServiceAddress(typed)).toEqual({ ok: true, value: kept });
  });

  it.each([
    ['', 'invalidAddress'],
    ['sync.example.com', 'invalidAddress'],
    ['ftp://sync.example.com', 'invalidAddress'],
    ['javascript:alert(1)', 'invalidAddress'],
    ['https:sync.example.com', 'invalidAddress'],
    ['https://', 'invalidAddress'],
    ['https://owner:secret@sync.example.com', 'invalidAddress'],
    ['https://sync.example.com/?next=1', 'invalidAddress'],
    ['https://sync.example.com/#top', 'invalidAddress'],
    ['http://sync.example.com', 'plainHttp'],
    ['http://192.168.1.20:8080', 'plainHttp'],
    ['http://10.0.0.5', 'plainHttp'],
    ['http://127.0.0.1.example.com', 'plainHttp'],
    ['http://localhost.example.com', 'plainHttp'],
  ])('refuses %j (%s)', (typed, fault) => {
    expect(readServiceAddress(typed)).toEqual({ ok: false, fault });
  });
});

describe('isLoopbackHost', () => {
  it.each([
    ['localhost', true],
    ['LOCALHOST', true],
    ['[::1]', true],
    ['127.0.0.1', true],
    ['127.255.255.255', true],
    ['128.0.0.1', false],
    ['127.0.0', false],
    ['127.0.0.256', false],
    ['::1', false],
    ['example.com', false],
  ])('%s → %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });
});

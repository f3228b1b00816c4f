/**
 * A stand-in for the maker's update service: an https feed on 127.0.0.1 that
 * serves "/updates/manifest.json" and one package, signed with a minisign key
 * pair made when the feed starts (nothing secret is kept on disk beyond the
 * run). Its certificate, also made at start by the openssl tool, is the
 * authority the program is told to trust (QUILLMER_UPDATE_CA).
 *
 * Switches, changeable while it runs: the published version, offline (every
 * connection is dropped), slow (ms before each answer), a malformed manifest,
 * a bad signature, a truncated package.
 * Node built-ins only, so the front-end tests and e2e can both use it.
 */
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign, type KeyObject } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface FeedSwitches {
  version: string;
  offline: boolean;
  slowMs: number;
  malformed: boolean;
  badSignature: boolean;
  truncated: boolean;
  /** The package's bytes (the program that an install puts in place). */
  packageBytes: Buffer;
  /** Announced for the package in the manifest: "linux-x86_64" unless another machine. */
  platform: string;
}

export interface UpdateFeed {
  /** The manifest's address, for QUILLMER_UPDATE_ENDPOINT. */
  manifestUrl: string;
  /** The base64 minisign public-key file, for QUILLMER_UPDATE_PUBKEY. */
  pubkey: string;
  /** The certificate to trust, for QUILLMER_UPDATE_CA. */
  caFile: string;
  /** The environment that points the program at this feed. */
  env: Record<string, string>;
  set(switches: Partial<FeedSwitches>): void;
  /** How often the manifest and the package were asked for. */
  hits: { manifest: number; package: number };
  stop(): Promise<void>;
}

const b64 = (b: Buffer | string) => Buffer.from(b).toString('base64');

function platformKey(): string {
  return process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
}

/** A minisign signature file (prehashed form) of `data`, in base64 as the manifest carries it. */
function minisign(key: KeyObject, keyId: Buffer, data: Buffer): string {
  const digest = createHash('blake2b512').update(data).digest();
  const signature = sign(null, digest, key);
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:quillmer`;
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), key);
  const text =
    'untrusted comment: signature from minisign secret key\n' +
    `${b64(Buffer.concat([Buffer.from('ED'), keyId, signature]))}\n` +
    `trusted comment: ${comment}\n${b64(global)}\n`;
  return b64(text);
}

export async function startUpdateFeed(initial: Partial<FeedSwitches> = {}): Promise<UpdateFeed> {
  const dir = mkdtempSync(join(tmpdir(), 'quillmer-feed-'));
  const keyFile = join(dir, 'key.pem');
  const caFile = join(dir, 'cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', keyFile, '-out', caFile, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
  ], { stdio: 'ignore' });

  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  const keyId = Buffer.from('5151515151515151', 'hex');
  const raw = Buffer.from((publicKey.export({ format: 'jwk' }).x ?? ''), 'base64url');
  const pubkey = b64(`untrusted comment: minisign public key 5151515151515151\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`);

  const state: FeedSwitches = {
    version: '99.0.0',
    offline: false,
    slowMs: 0,
    malformed: false,
    badSignature: false,
    truncated: false,
    packageBytes: Buffer.from('#!/bin/sh\nexit 0\n'),
    platform: platformKey(),
    ...initial,
  };
  const hits = { manifest: 0, package: 0 };
  const sockets = new Set<Socket>();

  const server: Server = createServer({ key: readFileSync(keyFile), cert: readFileSync(caFile) }, (req, res) => {
    const answer = () => {
      if (state.offline) {
        req.socket.destroy();
        return;
      }
      const origin = `https://127.0.0.1:${String((server.address() as { port: number }).port)}`;
      if (req.url === '/updates/manifest.json') {
        hits.manifest += 1;
        if (state.malformed) {
          res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"version": "1.');
          return;
        }
        const signed = state.badSignature ? Buffer.concat([state.packageBytes, Buffer.from('tampered')]) : state.packageBytes;
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({
          version: state.version,
          notes: `Release ${state.version}`,
          pub_date: '2026-12-01T00:00:00Z',
          platforms: { [state.platform]: { url: `${origin}/packages/quillmer`, signature: minisign(privateKey, keyId, signed) } },
        }));
        return;
      }
      if (req.url === '/packages/quillmer') {
        hits.package += 1;
        const bytes = state.packageBytes;
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(bytes.length) });
        if (state.truncated) {
          res.write(bytes.subarray(0, Math.floor(bytes.length / 2)), () => req.socket.destroy());
          return;
        }
        res.end(bytes);
        return;
      }
      res.writeHead(404).end();
    };
    if (state.slowMs > 0) setTimeout(answer, state.slowMs);
    else answer();
  });
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
    if (state.offline) s.destroy();
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const port = (server.address() as { port: number }).port;
  const manifestUrl = `https://127.0.0.1:${String(port)}/updates/manifest.json`;

  return {
    manifestUrl,
    pubkey,
    caFile,
    env: { QUILLMER_UPDATE_ENDPOINT: manifestUrl, QUILLMER_UPDATE_PUBKEY: pubkey, QUILLMER_UPDATE_CA: caFile },
    set(switches) {
      Object.assign(state, switches);
    },
    hits,
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise<void>((done) => server.close(() => done()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

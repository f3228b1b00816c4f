/**
 * A 10 MB export from the page reaches the file byte for byte through the
 * page's socket: the call's other arguments on the header line, the file's
 * bytes as they are after it (not a JSON list of ten million numbers).
 */
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openOwnDevice, type OwnDevice } from './browser.ts';

const SIZE = 10 * 1024 * 1024;
const sha256 = (bytes: Uint8Array): string => createHash('sha256').update(bytes).digest('hex');
const expected = Uint8Array.from({ length: SIZE }, (_, i) => (i * 2654435761) >>> 24);

let device: OwnDevice;

beforeAll(async () => {
  device = await openOwnDevice();
  await device.page.goto(device.server.launchUrl);
});

afterAll(async () => {
  await device.close();
});

describe('an export through the page socket', () => {
  it.each(['save_binary_file', 'save_file_dialog'])('%s saves the 10 MB the page sent, byte for byte', async (command) => {
    const answer = await device.page.evaluate(
      async ({ command, size, token }) => {
        const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 2654435761) >>> 24);
        const socket = new WebSocket(`ws://${location.host}/ws?window=main&token=${encodeURIComponent(token)}`);
        socket.binaryType = 'arraybuffer';
        await new Promise((resolve, reject) => {
          socket.addEventListener('open', resolve);
          socket.addEventListener('close', reject);
        });
        const header = new TextEncoder().encode(
          JSON.stringify({ id: 7, cmd: command, args: { filename: 'بڑی-export.xlsx' }, bytesKey: 'bytes' }) + '\n',
        );
        const message = new Uint8Array(header.length + bytes.length);
        message.set(header, 0);
        message.set(bytes, header.length);
        const reply = new Promise<string>((resolve) => {
          socket.addEventListener('message', (event) => {
            const data = JSON.parse(String(event.data)) as { id?: number };
            if (data.id === 7) resolve(String(event.data));
          });
        });
        socket.send(message);
        const text = await reply;
        socket.close();
        return JSON.parse(text) as { value?: string; error?: string };
      },
      { command, size: SIZE, token: device.server.token },
    );
    expect(answer.error).toBeUndefined();
    expect(answer.value).toMatch(/\/Downloads\/بڑی-export(?: \(\d+\))?\.xlsx$/);
    expect(sha256(readFileSync(answer.value ?? ''))).toBe(sha256(expected));
  });
});

import { createServer, type Server } from 'node:net';
import { describe, expect, it } from 'vitest';
import { ephemeralLow, freePort } from './ports';

describe('a port for a test server', () => {
  it('comes from below the ephemeral range, where outgoing connections never take it', async () => {
    const low = ephemeralLow();
    for (let i = 0; i < 20; i += 1) {
      const port = await freePort();
      expect(port).toBeGreaterThanOrEqual(10_000);
      expect(port).toBeLessThan(low);
    }
  });

  it('passes over a port something already listens on', async () => {
    const held = await freePort();
    const taken: Server = createServer();
    await new Promise<void>((done) => taken.listen(held, '127.0.0.1', done));
    try {
      const span = ephemeralLow() - 10_000;
      // The first draw lands on the held port, the second on the next one up.
      const draws = [(held - 10_000 + 0.5) / span, (held - 10_000 + 1.5) / span];
      const port = await freePort(() => draws.shift() ?? 0);
      expect(port).not.toBe(held);
      expect(draws).toEqual([]);
    } finally {
      await new Promise((done) => taken.close(done));
    }
  });

  it.each([
    ['32768\t60999\n', 32_768],
    ['49152 65535', 49_152],
    ['', 32_768],
    ['none', 32_768],
  ])('reads the start of the range from %j', (text, low) => {
    expect(ephemeralLow(text)).toBe(low);
  });
});

/**
 * A loopback port for a server a test starts itself, free at the moment of
 * asking. It is drawn from below the system's ephemeral range: a port from
 * inside it (what listening on port 0 gives) can be taken, between the
 * asking and the server's own listening, by any outgoing connection of the
 * machine, and a second test run beside this one makes many.
 */
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';

const LOWEST = 10_000;

/** The first port of the ephemeral range (Linux's own default when it cannot be read). */
export function ephemeralLow(text?: string): number {
  try {
    const low = Number((text ?? readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8')).trim().split(/\s+/)[0]);
    return Number.isInteger(low) && low > 0 ? low : 32_768;
  } catch {
    return 32_768;
  }
}

function listensOn(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => {
      resolve(false);
    });
    probe.listen(port, '127.0.0.1', () => {
      probe.close(() => {
        resolve(true);
      });
    });
  });
}

function anyPort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => {
        resolve(typeof address === 'object' && address ? address.port : 0);
      });
    });
  });
}

export async function freePort(random: () => number = Math.random): Promise<number> {
  const high = ephemeralLow() - 1;
  // A range too narrow to draw from (an unusual system set-up): the old way.
  if (high - LOWEST < 1_000) return anyPort();
  for (let tries = 0; tries < 50; tries += 1) {
    const port = LOWEST + Math.floor(random() * (high - LOWEST + 1));
    if (await listensOn(port)) return port;
  }
  return anyPort();
}

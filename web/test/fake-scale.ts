/**
 * A serial scale for tests: a pseudo-terminal that sends a stable reading
 * of 1.250 kg every 50 ms, as a label or counter scale does.
 */
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

// Opens a pseudo-terminal, prints its device name and writes the reading until the port goes.
const FAKE_SCALE = `
import os, pty, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
while True:
    try:
        os.write(m, b"ST,GS,  1.250kg\\r\\n")
    except OSError:
        break
    time.sleep(0.05)
`;

export interface FakeScale {
  /** The device name to connect to. */
  port: string;
  stop(): void;
}

export async function startFakeScale(): Promise<FakeScale> {
  const child = spawn('python3', ['-c', FAKE_SCALE], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise<string>((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  return { port, stop: () => child.kill() };
}

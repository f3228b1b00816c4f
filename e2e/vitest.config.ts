import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Dates depend on the zone; the server, the browser and the tests share one.
process.env.TZ = 'Asia/Karachi';

export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    env: { TZ: 'Asia/Karachi' },
    // Each file starts its own server on its own data folder and drives its
    // own browser, so files run side by side: one per two cores, at most
    // three, as each browser with its server takes a core or more.
    maxWorkers: Math.max(1, Math.min(3, Math.floor(availableParallelism() / 2))),
    // The application's console lines are kept with their test and printed
    // only when it fails.
    silent: 'passed-only',
    // A poll waits for what the page shows after a load or a round trip; on a
    // loaded machine (browsers side by side) that can take longer than the
    // default second. Speed is measured in bench/, never by these limits.
    expect: { poll: { timeout: 10_000 } },
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

import { defineConfig } from 'vitest/config';

// Dates depend on the zone; the server, the browser and the tests share one.
process.env.TZ = 'Asia/Karachi';

export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    globalSetup: ['./global-setup.ts'],
    env: { TZ: 'Asia/Karachi' },
    // Each file drives a whole browser: run them one at a time.
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

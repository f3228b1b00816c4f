import { availableParallelism } from 'node:os';
import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// Dates in business rules depend on the zone; every test process runs in the same one.
process.env.TZ = 'Asia/Karachi';

export default mergeConfig(
  viteConfig,
  defineConfig({
    // Tests reach the developer tools as a development build does.
    define: { __QM_DEV_TOOLS__: 'true' },
    test: {
      environment: 'node',
      include: ['src/**/*.test.{ts,tsx}', 'test/**/*.test.ts'],
      globalSetup: ['./test/global-setup.ts'],
      setupFiles: ['./test/setup-async.ts'],
      env: { TZ: 'Asia/Karachi' },
      restoreMocks: true,
      // One file per processor the run is given: a file spends much of its
      // time waiting on its native server, which runs beside it.
      maxWorkers: Math.max(2, availableParallelism()),
      // The application's own console lines (migrations, roles, …) are kept with
      // their test and printed only when it fails, so a failure stands out.
      silent: 'passed-only',
      // Most files migrate a real database in their hooks; on a loaded machine
      // that alone can take longer than the runner's defaults. Speed is
      // measured in bench/, never by these limits.
      testTimeout: 30_000,
      hookTimeout: 120_000,
      unstubGlobals: true,
    },
  }),
);

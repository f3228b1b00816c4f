import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { startNativeServer } from './native-server';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    token: string;
    /** The run's folder for the migrated database that fresh ones are copied from. */
    templateDir: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await startNativeServer();
  project.provide('baseUrl', server.baseUrl);
  project.provide('token', server.token);
  const templateDir = mkdtempSync(join(tmpdir(), 'quillmer-test-template-'));
  project.provide('templateDir', templateDir);
  return async () => {
    await server.stop();
    rmSync(templateDir, { recursive: true, force: true });
  };
}

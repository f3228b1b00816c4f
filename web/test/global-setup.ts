import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { ar } from '../src/messages/ar';
import { ur } from '../src/messages/ur';
import { urLatn } from '../src/messages/urLatn';
import { startNativeServer } from './native-server';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    token: string;
    /** The run's folder for the migrated database that fresh ones are copied from. */
    templateDir: string;
    /** The translated catalogues as one JSON file, by language code. */
    cataloguesFile: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await startNativeServer();
  project.provide('baseUrl', server.baseUrl);
  project.provide('token', server.token);
  const templateDir = mkdtempSync(join(tmpdir(), 'quillmer-test-template-'));
  project.provide('templateDir', templateDir);
  const cataloguesFile = join(templateDir, 'catalogues.json');
  writeFileSync(cataloguesFile, JSON.stringify({ ur, 'ur-Latn': urLatn, ar }));
  project.provide('cataloguesFile', cataloguesFile);
  return async () => {
    await server.stop();
    rmSync(templateDir, { recursive: true, force: true });
  };
}

import type { TestProject } from 'vitest/node';
import { startNativeServer } from '../web/test/native-server.ts';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    token: string;
    launchUrl: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await startNativeServer();
  project.provide('baseUrl', server.baseUrl);
  project.provide('token', server.token);
  project.provide('launchUrl', server.launchUrl);
  return () => server.stop();
}

import type { TestProject } from 'vitest/node';
import { startNativeServer } from './native-server';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    token: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await startNativeServer();
  project.provide('baseUrl', server.baseUrl);
  project.provide('token', server.token);
  return () => server.stop();
}

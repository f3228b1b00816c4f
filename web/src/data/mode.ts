import { readKey } from '../workspace/storage';

/** Fixed when the page loads: this device works through a local-network server. */
export const dbBootedInClientMode = readKey('quillmer-lan-mode') === 'client';

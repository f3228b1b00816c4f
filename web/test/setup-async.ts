import { readFileSync } from 'node:fs';
import { configure } from '@testing-library/react';
import { inject } from 'vitest';
import { primeCatalogue } from '../src/i18n/catalogues';
import type { MessageTree } from '../src/messages/types';

// Screens here load from a real database; on a loaded machine the first
// answer can take longer than the library's one-second default.
configure({ asyncUtilTimeout: 10_000 });

// Tests switch languages and read the texts at once: every catalogue is in
// place before a test runs. The run's global set-up wrote them out once, so a
// file parses one JSON text instead of evaluating each catalogue's modules.
const trees = JSON.parse(readFileSync(inject('cataloguesFile'), 'utf8')) as Record<string, MessageTree>;
for (const [code, tree] of Object.entries(trees)) primeCatalogue(code, tree);

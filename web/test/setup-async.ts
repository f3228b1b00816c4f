import { configure } from '@testing-library/react';
import { loadCatalogue } from '../src/i18n/catalogues';
import { LANGUAGE_CODES } from '../src/messages';

// Screens here load from a real database; on a loaded machine the first
// answer can take longer than the library's one-second default.
configure({ asyncUtilTimeout: 10_000 });

// Tests switch languages and read the texts at once: every catalogue is in place before a test runs.
await Promise.all(LANGUAGE_CODES.map(loadCatalogue));

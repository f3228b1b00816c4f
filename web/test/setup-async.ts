import { configure } from '@testing-library/react';

// Screens here load from a real database; on a loaded machine the first
// answer can take longer than the library's one-second default.
configure({ asyncUtilTimeout: 10_000 });

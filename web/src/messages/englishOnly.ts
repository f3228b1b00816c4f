import type { MessageKey } from './types';

/**
 * Keys that exist in English alone: every other language shows their English
 * text. Each entry says why no language writes it otherwise. Today there are
 * none: codes such as "SKU" are kept in each translation as they are written,
 * and product names are checked by the translation tests.
 */
export const ENGLISH_ONLY_KEYS: readonly MessageKey[] = [];

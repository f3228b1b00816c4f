/**
 * Roman Urdu: Urdu in Latin letters, left to right. One file per namespace, assembled here in catalogue order;
 * English-only keys are left out and show their English text.
 */
import type { TranslationCatalogue } from '../types';
import { common } from './common';

export const urLatn: TranslationCatalogue = {
  common,
};

import type { TranslationCatalogue } from '../types';

export const splash: NonNullable<TranslationCatalogue['splash']> = {
  initializing: 'Shuru ho raha hai…',
  allRightsReserved: 'All rights reserved',
};

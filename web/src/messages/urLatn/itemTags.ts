import type { TranslationCatalogue } from '../types';

export const itemTags: NonNullable<TranslationCatalogue['itemTags']> = {
  narcotic: 'Controlled',
  narcoticLong: 'Controlled dawa',
  narcoticDesc: 'Har sale buyer ki details ke saath controlled items register mein darj hoti hai.',
  requiresBuyerHint: 'Yeh item bechne ke liye buyer ki details chahiye.',
};

import type { TranslationCatalogue } from '../types';

export const featureIcons: NonNullable<TranslationCatalogue['featureIcons']> = {
  sellable: 'Sale par',
  inactive: 'Hidden',
  trackQty: 'Stock track hota hai',
  serialized: 'Serial numbers',
  manufactured: 'In-house bana',
  fractional: 'Khula bikta hai',
  altUnits: 'Doosre units',
  gst: 'GST',
};

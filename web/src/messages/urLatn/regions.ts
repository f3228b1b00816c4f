import type { TranslationCatalogue } from '../types';

export const regions: NonNullable<TranslationCatalogue['regions']> = {
  title: 'Regions',
  subtitle: 'Woh areas jahan aap ke customers hain, wasooli ke chakkar aur reports ke liye.',
  addRegion: 'Region add karein',
  loading: 'Load ho raha hai…',
  nameCol: 'Naam',
  addedCol: 'Added',
  salesmanCol: 'Salesman',
  salesmanLabel: 'Salesman',
  salesmanNone: 'Koi salesman nahin',
  salesmanHint: 'Woh salesman jo is region ko dekhta hai.',
  noRegions: 'Abhi koi region nahin',
  addFirstRegion: 'Apna pehla region add karein',
  namePlaceholder: 'Maslan Saddar',
  addTitle: 'Region add karein',
  editTitle: 'Region edit karein',
  addDesc: 'Customers ko group karne ke liye area add karein.',
  editDesc: 'Region ka naam ya salesman badlein.',
  deleteTitle: 'Yeh region delete karein?',
  deleteDescPrefix: 'Is se region ',
  deleteDescSuffix: ' delete ho jayega. Is ke customers rahenge, baghair region ke.',
};

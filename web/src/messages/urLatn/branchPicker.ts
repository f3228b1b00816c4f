import type { TranslationCatalogue } from '../types';

export const branchPicker: NonNullable<TranslationCatalogue['branchPicker']> = {
  title: 'Aap kis dukaan mein kaam kar rahe hain?',
  subtitle: 'Is computer par kholne ke liye dukaan select karein.',
  openNow: 'Abhi khuli hai',
  ready: 'Ready',
  finishSetup: 'Setup mukammal karein',
  notOnThisDevice: 'Abhi add nahin',
  lastActivity: 'Active',
  neverSeen: 'kabhi nahin',
  devices: 'devices',
  continueHere: 'Isi dukaan par rahein',
  notAddedYet: '{branch} abhi is computer mein add nahin hui. Pehle isay Settings → Organization mein add karein.',
};

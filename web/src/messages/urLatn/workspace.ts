import type { TranslationCatalogue } from '../types';

export const workspace: NonNullable<TranslationCatalogue['workspace']> = {
  headOffice: 'Head office',
  branchLabel: 'Branch',
  switchTo: 'Dukaan badlein',
  settingUp: 'Setup ho raha hai',
  viewingBranch: 'Aap {branch} mein kaam kar rahe hain',
  backToHeadOffice: 'Head office par wapas',
  blocked: {
    unknown: 'Woh dukaan ab is device par nahin hai.',
    'lan-client': 'Yeh device counter ke taur par kisi aur device se connected hai. Branches standalone device par kholein.',
  },
};

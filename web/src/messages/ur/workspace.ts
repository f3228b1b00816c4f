import type { TranslationCatalogue } from '../types';

export const workspace: NonNullable<TranslationCatalogue['workspace']> = {
  headOffice: 'ہیڈ آفس',
  branchLabel: 'برانچ',
  switchTo: 'دکان بدلیں',
  settingUp: 'سیٹ اپ جاری ہے',
  viewingBranch: 'آپ {branch} میں کام کر رہے ہیں',
  backToHeadOffice: 'ہیڈ آفس پر واپس',
  blocked: {
    unknown: 'وہ دکان اب اس ڈیوائس پر نہیں ہے۔',
    'lan-client': 'یہ ڈیوائس کاؤنٹر کے طور پر کسی اور ڈیوائس سے منسلک ہے۔ برانچیں اکیلی چلنے والی ڈیوائس پر کھولیں۔',
  },
};

import type { TranslationCatalogue } from '../types';

export const branchPicker: NonNullable<TranslationCatalogue['branchPicker']> = {
  title: 'في أي متجر تعمل؟',
  subtitle: 'اختر متجرًا لفتحه على هذا الحاسوب.',
  openNow: 'مفتوح الآن',
  ready: 'جاهز',
  finishSetup: 'إكمال الإعداد',
  notOnThisDevice: 'لم يُضف بعد',
  lastActivity: 'نشط',
  neverSeen: 'أبدًا',
  devices: 'أجهزة',
  continueHere: 'البقاء في هذا المتجر',
  notAddedYet: 'لم يُضف {branch} إلى هذا الحاسوب بعد. أضفه أولًا من الإعدادات ← المؤسسة.',
};

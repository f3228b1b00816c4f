import type { TranslationCatalogue } from '../types';

export const share: NonNullable<TranslationCatalogue['share']> = {
  toWhatsApp: 'مشاركة عبر WhatsApp',
  whichWhatsApp: 'أي WhatsApp؟',
  whatsappPersonal: 'WhatsApp',
  whatsappBusiness: 'WhatsApp Business',
  otherApps: 'تطبيقات أخرى',
};

import type { TranslationCatalogue } from '../types';

export const share: NonNullable<TranslationCatalogue['share']> = {
  toWhatsApp: 'WhatsApp پر شیئر کریں',
  whichWhatsApp: 'کون سا WhatsApp؟',
  whatsappPersonal: 'WhatsApp',
  whatsappBusiness: 'WhatsApp Business',
  otherApps: 'دیگر ایپس',
};

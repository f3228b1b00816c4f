import type { TranslationCatalogue } from '../types';

export const share: NonNullable<TranslationCatalogue['share']> = {
  toWhatsApp: 'WhatsApp par share karein',
  whichWhatsApp: 'Kaun sa WhatsApp?',
  whatsappPersonal: 'WhatsApp',
  whatsappBusiness: 'WhatsApp Business',
  otherApps: 'Doosri apps',
};

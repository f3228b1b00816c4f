export const share = {
  toWhatsApp: 'Share on WhatsApp',
  whichWhatsApp: 'Which WhatsApp?',
  whatsappPersonal: 'WhatsApp',
  whatsappBusiness: 'WhatsApp Business',
  otherApps: 'Other apps',
};

import type { TranslationCatalogue } from '../types';

export const businessModels: NonNullable<TranslationCatalogue['businessModels']> = {
  retail: 'ریٹیل',
  retailDesc: 'آپ کاؤنٹر پر عام لوگوں کو بیچتے ہیں۔',
  wholesale: 'ہول سیل',
  wholesaleDesc: 'آپ دوسری دکانوں کو تھوک میں بیچتے ہیں، اکثر ادھار پر۔',
  distribution: 'ڈسٹری بیوشن',
  distributionDesc: 'آپ برانڈز کا مال روٹس پر دکانوں تک پہنچاتے ہیں۔',
  manufacturing: 'تیاری',
  manufacturingDesc: 'آپ جو بیچتے ہیں وہ خود بناتے ہیں۔',
  services: 'خدمات',
  servicesDesc: 'آپ سامان کے ساتھ کام اور وقت بھی بیچتے ہیں۔',
};

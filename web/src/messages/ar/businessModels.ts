import type { TranslationCatalogue } from '../types';

export const businessModels: NonNullable<TranslationCatalogue['businessModels']> = {
  retail: 'التجزئة',
  retailDesc: 'تبيع للجمهور في نقطة البيع.',
  wholesale: 'الجملة',
  wholesaleDesc: 'تبيع بالجملة لمتاجر أخرى، غالبًا بالآجل.',
  distribution: 'التوزيع',
  distributionDesc: 'توصل بضائع العلامات التجارية إلى المتاجر عبر خطوط التوزيع.',
  manufacturing: 'التصنيع',
  manufacturingDesc: 'تصنع البضائع التي تبيعها.',
  services: 'الخدمات',
  servicesDesc: 'تبيع العمل والوقت إلى جانب البضائع.',
};

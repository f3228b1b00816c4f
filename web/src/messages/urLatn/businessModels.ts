import type { TranslationCatalogue } from '../types';

export const businessModels: NonNullable<TranslationCatalogue['businessModels']> = {
  retail: 'Retail',
  retailDesc: 'Aap counter par aam logon ko bechte hain.',
  wholesale: 'Wholesale',
  wholesaleDesc: 'Aap doosri dukaanon ko thok mein bechte hain, aksar udhaar par.',
  distribution: 'Distribution',
  distributionDesc: 'Aap brands ka maal routes par dukaanon tak pohanchate hain.',
  manufacturing: 'Manufacturing',
  manufacturingDesc: 'Aap jo bechte hain woh khud banate hain.',
  services: 'Services',
  servicesDesc: 'Aap maal ke saath kaam aur waqt bhi bechte hain.',
};

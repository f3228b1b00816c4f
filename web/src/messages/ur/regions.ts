import type { TranslationCatalogue } from '../types';

export const regions: NonNullable<TranslationCatalogue['regions']> = {
  title: 'علاقے',
  subtitle: 'وہ علاقے جہاں آپ کے گاہک ہیں، وصولی کے چکروں اور رپورٹس کے لیے۔',
  addRegion: 'علاقہ شامل کریں',
  loading: 'لوڈ ہو رہا ہے…',
  nameCol: 'نام',
  addedCol: 'شامل کیا گیا',
  salesmanCol: 'سیلز مین',
  salesmanLabel: 'سیلز مین',
  salesmanNone: 'کوئی سیلز مین نہیں',
  salesmanHint: 'وہ سیلز مین جو اس علاقے کو دیکھتا ہے۔',
  noRegions: 'ابھی کوئی علاقہ نہیں',
  addFirstRegion: 'اپنا پہلا علاقہ شامل کریں',
  namePlaceholder: 'مثلاً صدر',
  addTitle: 'علاقہ شامل کریں',
  editTitle: 'علاقے میں ترمیم',
  addDesc: 'گاہکوں کو گروپ کرنے کے لیے علاقہ شامل کریں۔',
  editDesc: 'علاقے کا نام یا سیلز مین بدلیں۔',
  deleteTitle: 'یہ علاقہ حذف کریں؟',
  deleteDescPrefix: 'اس سے علاقہ ',
  deleteDescSuffix: ' حذف ہو جائے گا۔ اس کے گاہک رہیں گے، بغیر علاقے کے۔',
};

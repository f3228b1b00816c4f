import type { TranslationCatalogue } from '../types';

export const mediaUploader: NonNullable<TranslationCatalogue['mediaUploader']> = {
  uploadFailed: 'اپ لوڈ ناکام ہو گیا',
  retry: 'دوبارہ کوشش کریں',
  removeFile: 'فائل ہٹائیں',
  maxSizeError: '{name} ({size}) — فی فائل زیادہ سے زیادہ 5 MB',
  dropHint: 'فائلیں یہاں ڈالیں یا براؤز کرنے کے لیے کلک کریں',
  acceptedTypes: 'تصاویر، PDF، دستاویزات، اسپریڈشیٹس · زیادہ سے زیادہ 5 MB',
  maxFilesSuffix: ' · زیادہ سے زیادہ {n} فائلیں',
};

import type { TranslationCatalogue } from '../types';

export const deviceEvicted: NonNullable<TranslationCatalogue['deviceEvicted']> = {
  title: 'یہ ڈیوائس ہٹا دی گئی',
  desc: 'ایک منتظم نے یہ ڈیوائس کاروبار سے ہٹا دی۔',
  descNamed: 'یہ ڈیوائس اب "{business}" کا حصہ نہیں رہی۔ ایک منتظم نے اس کی رسائی ختم کر دی۔',
  dataCleared: 'کاروبار کا ڈیٹا اس ڈیوائس سے ہٹا دیا گیا ہے۔',
  continue: 'جاری رکھیں',
  failed: 'ڈیٹا صاف نہیں ہو سکا۔ جب تک یہ صاف نہ ہو ایپ آگے نہیں بڑھے گی۔ براہ کرم دوبارہ کوشش کریں، یا ایپ دوبارہ شروع کریں۔',
  retry: 'دوبارہ کوشش کریں',
};

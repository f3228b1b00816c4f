import type { TranslationCatalogue } from '../types';

export const itemTags: NonNullable<TranslationCatalogue['itemTags']> = {
  narcotic: 'کنٹرولڈ',
  narcoticLong: 'کنٹرولڈ دوا',
  narcoticDesc: 'ہر فروخت خریدار کی تفصیل کے ساتھ کنٹرولڈ اشیاء کے رجسٹر میں درج ہوتی ہے۔',
  requiresBuyerHint: 'یہ آئٹم بیچنے کے لیے خریدار کی تفصیل درکار ہے۔',
};

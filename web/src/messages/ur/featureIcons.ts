import type { TranslationCatalogue } from '../types';

export const featureIcons: NonNullable<TranslationCatalogue['featureIcons']> = {
  sellable: 'برائے فروخت',
  inactive: 'چھپا ہوا',
  trackQty: 'اسٹاک ٹریک ہوتا ہے',
  serialized: 'سیریل نمبر',
  manufactured: 'گھر میں تیار',
  fractional: 'کھلا بکتا ہے',
  altUnits: 'دیگر اکائیاں',
  gst: 'جی ایس ٹی',
};

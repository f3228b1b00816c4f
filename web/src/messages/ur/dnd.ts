import type { TranslationCatalogue } from '../types';

export const dnd: NonNullable<TranslationCatalogue['dnd']> = {
  instructions: 'کسی آئٹم کو اٹھانے کے لیے اسپیس یا اینٹر دبائیں۔ تیر والی کیز سے اسے ہلائیں، پھر رکھنے کے لیے دوبارہ اسپیس یا اینٹر دبائیں، یا منسوخ کرنے کے لیے ایسکیپ۔',
  pickedUp: '{item} اٹھا لیا گیا۔',
  moving: 'آئٹم ہل رہا ہے۔',
  dropped: 'آئٹم اپنی نئی جگہ پر رکھ دیا گیا۔',
  cancelled: 'منتقلی منسوخ — آئٹم اپنی پچھلی جگہ پر واپس آ گیا۔',
};

import type { TranslationCatalogue } from '../types';

export const rightbar: NonNullable<TranslationCatalogue['rightbar']> = {
  recents: 'حالیہ صفحات',
  favorites: 'پسندیدہ',
  addFavorite: 'پسندیدہ میں شامل کریں',
  removeFavorite: 'پسندیدہ سے ہٹائیں',
  removeFavoriteTitle: 'پسندیدہ ہٹائیں؟',
  removeFavoriteConfirm: 'یہ صفحہ اپنی پسندیدہ فہرست سے ہٹائیں؟',
  favoritesFull: 'پسندیدہ فہرست بھر گئی ہے۔ نیا شامل کرنے کے لیے ایک ہٹائیں۔',
  receiptTitle: 'رسید',
  pinTitle: 'یہ صفحہ پن کریں',
  pinDesc: 'جلد ڈھونڈنے کے لیے اسے نام اور رنگ دیں۔',
  pinName: 'نام',
  pinColor: 'رنگ',
  pin: 'پن کریں',
  editTitle: 'پسندیدہ میں ترمیم',
  editDesc: 'اس پسندیدہ کا نام یا رنگ بدلیں۔',
  favNewSalesInvoice: 'نئی فروخت انوائس',
  favEditSalesInvoice: 'فروخت انوائس میں ترمیم',
  favNewPurchase: 'نئی خریداری',
  favNewExchange: 'نیا تبادلہ',
  favEditPurchase: 'خریداری میں ترمیم',
};

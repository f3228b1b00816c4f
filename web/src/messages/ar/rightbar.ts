import type { TranslationCatalogue } from '../types';

export const rightbar: NonNullable<TranslationCatalogue['rightbar']> = {
  recents: 'الصفحات الأخيرة',
  favorites: 'المفضلة',
  addFavorite: 'إضافة إلى المفضلة',
  removeFavorite: 'إزالة من المفضلة',
  removeFavoriteTitle: 'إزالة من المفضلة؟',
  removeFavoriteConfirm: 'إزالة هذه الصفحة من المفضلة؟',
  favoritesFull: 'المفضلة ممتلئة. أزل واحدة لإضافة أخرى.',
  receiptTitle: 'الإيصال',
  pinTitle: 'تثبيت هذه الصفحة',
  pinDesc: 'امنحها اسمًا ولونًا لتجدها بسرعة.',
  pinName: 'الاسم',
  pinColor: 'اللون',
  pin: 'تثبيت',
  editTitle: 'تعديل المفضلة',
  editDesc: 'غيّر اسم هذه المفضلة أو لونها.',
  favNewSalesInvoice: 'فاتورة مبيعات جديدة',
  favEditSalesInvoice: 'تعديل فاتورة مبيعات',
  favNewPurchase: 'عملية شراء جديدة',
  favNewExchange: 'استبدال جديد',
  favEditPurchase: 'تعديل عملية شراء',
};

import type { TranslationCatalogue } from '../types';

export const buyer: NonNullable<TranslationCatalogue['buyer']> = {
  column: 'خریدار',
  editAction: 'خریدار میں ترمیم',
  pickDate: 'تاریخ منتخب کریں',
  clearDate: 'تاریخ صاف کریں',
  fields: {
    name: 'خریدار کا نام',
    namePlaceholder: 'پورا نام',
    phone: 'فون',
    cnic: 'شناختی کارڈ نمبر (CNIC)',
    idNumber: 'شناختی نمبر',
    address: 'پتہ',
    region: 'علاقہ',
    regionPlaceholder: 'علاقہ منتخب کریں',
  },
  extras: {
    doctor: 'تجویز کنندہ',
    rxDate: 'نسخے کی تاریخ',
  },
  required: {
    name: 'خریدار کا نام درج کریں',
    phone: 'فون نمبر درج کریں',
    cnic: 'شناختی نمبر درج کریں',
    address: 'پتہ درج کریں',
    region: 'علاقہ منتخب کریں',
    doctor: 'درج کریں کہ کس نے تجویز کیا',
    rxDate: 'نسخے کی تاریخ منتخب کریں',
  },
  validation: {
    phoneShort: 'فون نمبر بہت چھوٹا ہے',
    idShort: 'شناختی نمبر بہت چھوٹا ہے',
    extraRequired: 'براہ کرم یہ بھریں',
  },
  sheet: {
    title: 'خریدار کی تفصیل',
    titleRequired: 'یہ سامان کون لے رہا ہے؟',
    subtitle: 'صرف اس بل پر درج ہوگا۔',
    requiredBySetting: 'آپ کی دکان ہر فروخت پر خریدار درج کرتی ہے۔',
    seenBefore: 'پہلے یہاں سے خرید چکا ہے',
    recentBuyers: 'حال ہی میں آئے',
    visits: '{n} بل',
    save: 'تفصیل محفوظ کریں',
  },
  cart: {
    add: 'خریدار کی تفصیل شامل کریں',
    addRequired: 'خریدار کی تفصیل درکار ہے',
    remove: 'خریدار کی تفصیل ہٹائیں',
  },
  payment: {
    requiredError: 'اس فروخت کے لیے پہلے خریدار کی تفصیل درکار ہے۔',
  },
};

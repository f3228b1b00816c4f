import type { TranslationCatalogue } from '../types';

export const buyer: NonNullable<TranslationCatalogue['buyer']> = {
  column: 'المشتري',
  editAction: 'تعديل المشتري',
  pickDate: 'اختر تاريخًا',
  clearDate: 'مسح التاريخ',
  fields: {
    name: 'اسم المشتري',
    namePlaceholder: 'الاسم الكامل',
    phone: 'الهاتف',
    cnic: 'رقم الهوية (CNIC)',
    idNumber: 'رقم الهوية',
    address: 'العنوان',
    region: 'المنطقة',
    regionPlaceholder: 'اختر منطقة',
  },
  extras: {
    doctor: 'وصفه',
    rxDate: 'تاريخ الوصفة',
  },
  required: {
    name: 'أدخل اسم المشتري',
    phone: 'أدخل رقم هاتف',
    cnic: 'أدخل رقم الهوية',
    address: 'أدخل العنوان',
    region: 'اختر منطقة',
    doctor: 'أدخل اسم من وصفه',
    rxDate: 'اختر تاريخ الوصفة',
  },
  validation: {
    phoneShort: 'رقم الهاتف قصير جدًا',
    idShort: 'رقم الهوية قصير جدًا',
    extraRequired: 'يرجى تعبئة هذا الحقل',
  },
  sheet: {
    title: 'بيانات المشتري',
    titleRequired: 'من يستلم هذه البضاعة؟',
    subtitle: 'تُسجَّل في هذه الفاتورة فقط.',
    requiredBySetting: 'يسجّل متجرك مشتريًا في كل عملية بيع.',
    seenBefore: 'اشترى من هنا سابقًا',
    recentBuyers: 'خُدموا مؤخرًا',
    visits: '{n} فواتير',
    save: 'حفظ البيانات',
  },
  cart: {
    add: 'إضافة بيانات المشتري',
    addRequired: 'بيانات المشتري مطلوبة',
    remove: 'إزالة بيانات المشتري',
  },
  payment: {
    requiredError: 'تحتاج هذه العملية إلى بيانات المشتري أولًا.',
  },
};

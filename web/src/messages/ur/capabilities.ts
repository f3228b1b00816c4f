import type { TranslationCatalogue } from '../types';

export const capabilities: NonNullable<TranslationCatalogue['capabilities']> = {
  groupSelling: 'فروخت',
  pos: 'سیلز کاؤنٹر',
  posDesc: 'کاؤنٹر پر کارٹ، رسیدوں اور شفٹوں کے ساتھ بیچیں۔',
  salesInvoices: 'فروخت کی انوائسز',
  salesInvoicesDesc: 'گاہکوں کو کھاتے پر پرنٹ شدہ انوائسز کے ساتھ بل دیں۔',
  exchanges: 'تبادلے',
  exchangesDesc: 'گاہکوں اور سپلائرز سے مال کا تبادلہ کریں۔',
  groupProduction: 'پیداوار',
  manufacturing: 'تیاری',
  manufacturingDesc: 'تراکیب سے مال تیار کریں اور ان کا استعمال ٹریک کریں۔',
  groupInventory: 'انوینٹری',
  batchesExpiry: 'بیچ اور میعاد',
  batchesExpiryDesc: 'اسٹاک کو بیچوں میں رکھیں، ہر ایک کی اپنی لاگت اور میعاد ختم ہونے کی تاریخ کے ساتھ۔',
  groupFinance: 'مالیات',
  accounts: 'اکاؤنٹس',
  accountsDesc: 'نقد، بینک اور والٹ اکاؤنٹس واؤچرز کے ساتھ۔',
  groupReporting: 'رپورٹنگ',
  distributorExports: 'ڈسٹری بیوٹر برآمدات',
  distributorExportsDesc: 'وہ فائلیں برآمد کریں جو ڈسٹری بیوٹرز اور برانڈز مانگتے ہیں۔',
};

import type { TranslationCatalogue } from '../types';

export const capabilities: NonNullable<TranslationCatalogue['capabilities']> = {
  groupSelling: 'البيع',
  pos: 'نقطة البيع',
  posDesc: 'بِع في نقطة البيع بسلة وإيصالات وورديات.',
  salesInvoices: 'فواتير المبيعات',
  salesInvoicesDesc: 'فوتر العملاء على الحساب بفواتير مطبوعة.',
  exchanges: 'الاستبدالات',
  exchangesDesc: 'بادل البضائع مع العملاء والموردين.',
  groupProduction: 'الإنتاج',
  manufacturing: 'التصنيع',
  manufacturingDesc: 'اصنع البضائع من الوصفات وتتبّع ما تستهلكه.',
  groupInventory: 'المخزون',
  batchesExpiry: 'الدفعات وانتهاء الصلاحية',
  batchesExpiryDesc: 'احفظ المخزون في دفعات لكل منها تكلفتها وتاريخ انتهاء صلاحيتها.',
  groupFinance: 'المالية',
  accounts: 'الحسابات',
  accountsDesc: 'حسابات النقد والبنك والمحفظة مع القسائم.',
  groupReporting: 'التقارير',
  distributorExports: 'ملفات الموزعين',
  distributorExportsDesc: 'صدّر الملفات التي يطلبها الموزعون والعلامات التجارية.',
};

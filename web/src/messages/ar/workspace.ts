import type { TranslationCatalogue } from '../types';

export const workspace: NonNullable<TranslationCatalogue['workspace']> = {
  headOffice: 'المكتب الرئيسي',
  branchLabel: 'الفرع',
  switchTo: 'تبديل المتجر',
  settingUp: 'قيد الإعداد',
  viewingBranch: 'أنت تعمل في {branch}',
  backToHeadOffice: 'العودة إلى المكتب الرئيسي',
  blocked: {
    unknown: 'لم يعد هذا المتجر على هذا الجهاز.',
    'lan-client': 'هذا الجهاز متصل بجهاز آخر كنقطة بيع. افتح الفروع على جهاز مستقل.',
  },
};

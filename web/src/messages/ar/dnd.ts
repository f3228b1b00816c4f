import type { TranslationCatalogue } from '../types';

export const dnd: NonNullable<TranslationCatalogue['dnd']> = {
  instructions: 'اضغط المسافة أو Enter لالتقاط عنصر. استخدم مفاتيح الأسهم لتحريكه، ثم اضغط المسافة أو Enter مجددًا لإفلاته، أو Escape للإلغاء.',
  pickedUp: 'تم التقاط {item}.',
  moving: 'جارٍ تحريك العنصر.',
  dropped: 'تم إفلات العنصر في موضعه الجديد.',
  cancelled: 'أُلغي النقل — عاد العنصر إلى مكانه.',
};

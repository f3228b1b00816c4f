import type { TranslationCatalogue } from '../types';

export const deviceEvicted: NonNullable<TranslationCatalogue['deviceEvicted']> = {
  title: 'Yeh device remove kar diya gaya',
  desc: 'Ek admin ne yeh device business se remove kar diya.',
  descNamed: 'Yeh device ab "{business}" ka hissa nahin raha. Ek admin ne is ka access khatam kar diya.',
  dataCleared: 'Business ka data is device se hata diya gaya hai.',
  continue: 'Continue karein',
  failed: 'Data clear nahin ho saka. Jab tak yeh clear na ho app aage nahin chalegi. Dobara koshish karein, ya app restart karein.',
  retry: 'Dobara koshish karein',
};

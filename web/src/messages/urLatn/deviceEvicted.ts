import type { TranslationCatalogue } from '../types';

export const deviceEvicted: NonNullable<TranslationCatalogue['deviceEvicted']> = {
  title: 'Business se hata di gayi',
  desc: 'Yeh device ab us business ka hissa nahin rahi jis se yeh judi thi. Ek admin ne is ka access khatam kar diya.',
  descNamed: 'Yeh device ab "{business}" ka hissa nahin raha. Ek admin ne is ka access khatam kar diya.',
  dataCleared: 'Hifazat ke liye is device par sab kuch saaf kar diya gaya hai — business ka record, us ki files aur is device ki settings. App nayi installation ki tarah dobara shuru hogi.',
  continue: 'Continue karein',
  failed: 'Data clear nahin ho saka. Jab tak yeh clear na ho app aage nahin chalegi. Dobara koshish karein, ya app restart karein.',
  retry: 'Dobara koshish karein',
  backupSaved: 'Is se pehle is device ka backup save kar liya gaya tha:',
};

import type { TranslationCatalogue } from '../types';

export const dnd: NonNullable<TranslationCatalogue['dnd']> = {
  instructions: 'Item uthane ke liye space ya enter dabayein. Arrow keys se usay move karein, phir rakhne ke liye dobara space ya enter dabayein, ya cancel ke liye escape.',
  pickedUp: '{item} utha liya.',
  moving: 'Item move ho raha hai.',
  dropped: 'Item apni nayi jagah rakh diya gaya.',
  cancelled: 'Move cancel — item apni pichhli jagah wapas aa gaya.',
};

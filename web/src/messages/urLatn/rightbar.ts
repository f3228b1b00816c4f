import type { TranslationCatalogue } from '../types';

export const rightbar: NonNullable<TranslationCatalogue['rightbar']> = {
  recents: 'Haaliya pages',
  favorites: 'Favorites',
  addFavorite: 'Favorites mein add karein',
  removeFavorite: 'Favorites se remove karein',
  removeFavoriteTitle: 'Favorite remove karein?',
  removeFavoriteConfirm: 'Yeh page favorites se remove karein?',
  favoritesFull: 'Favorites bhar gaye hain. Naya add karne ke liye ek remove karein.',
  receiptTitle: 'Raseed',
  pinTitle: 'Yeh page pin karein',
  pinDesc: 'Jaldi dhoondne ke liye isay naam aur rang dein.',
  pinName: 'Naam',
  pinColor: 'Rang',
  pin: 'Pin karein',
  editTitle: 'Favorite edit karein',
  editDesc: 'Is favorite ka naam ya rang badlein.',
  favNewSalesInvoice: 'Nayi sales invoice',
  favEditSalesInvoice: 'Sales invoice edit karein',
  favNewPurchase: 'Nayi purchase',
  favNewExchange: 'Naya exchange',
  favEditPurchase: 'Purchase edit karein',
};

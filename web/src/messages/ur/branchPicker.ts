import type { TranslationCatalogue } from '../types';

export const branchPicker: NonNullable<TranslationCatalogue['branchPicker']> = {
  title: 'آپ کس دکان میں کام کر رہے ہیں؟',
  subtitle: 'اس کمپیوٹر پر کھولنے کے لیے دکان منتخب کریں۔',
  openNow: 'ابھی کھلی ہے',
  ready: 'تیار',
  finishSetup: 'سیٹ اپ مکمل کریں',
  notOnThisDevice: 'ابھی شامل نہیں',
  lastActivity: 'فعال',
  neverSeen: 'کبھی نہیں',
  devices: 'ڈیوائسز',
  continueHere: 'اسی دکان پر رہیں',
  notAddedYet: '{branch} ابھی اس کمپیوٹر میں شامل نہیں ہوئی۔ پہلے اسے ترتیبات ← ادارہ میں شامل کریں۔',
};

export { lookupIn, lookupMessage, pluralKey, substitute, translate } from './lookup';
export { loadCatalogue, loadedCatalogues } from './catalogues';
export type { MessageParams } from './lookup';
export {
  createMemoryLocaleSource,
  getCurrentLocale,
  resetLocaleSource,
  setLocaleSource,
  setMemoryLocale,
  subscribeLocale,
} from './locale';
export type { LocaleSource, MemoryLocaleSource } from './locale';
export { useI18n } from './useI18n';
export type { I18n, Translator } from './useI18n';
export { applyDocumentLanguage, formatNumber, intlLocale, textDirection } from './document';
export type { TextDirection } from './document';
export * from './fonts';
export { useAppearanceEffects } from './useAppearanceEffects';
export type { AppearanceSettings } from './useAppearanceEffects';
export { PageDirection } from './PageDirection';

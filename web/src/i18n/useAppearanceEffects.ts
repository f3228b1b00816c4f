import { useEffect } from 'react';
import { applyDocumentLanguage } from './document';
import { applyFontCss, buildFontCss, rootFontSize } from './fonts';

export interface AppearanceSettings {
  fontSize: string;
  fontLatin: string;
  fontArabic: string;
  fontMono: string;
  locale: string;
}

/**
 * Mounted once at the root: keeps the html element's font size, language,
 * direction and the composite fonts in step with the settings it is given.
 */
export function useAppearanceEffects({ fontSize, fontLatin, fontArabic, fontMono, locale }: AppearanceSettings): void {
  useEffect(() => {
    document.documentElement.style.fontSize = rootFontSize(fontSize);
  }, [fontSize]);

  useEffect(() => {
    applyDocumentLanguage(locale);
  }, [locale]);

  useEffect(() => {
    applyFontCss(buildFontCss({ fontLatin, fontArabic, fontMono, locale }));
  }, [fontLatin, fontArabic, fontMono, locale]);
}

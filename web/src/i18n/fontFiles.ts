/**
 * The bundled web-font files. Imported as assets so the build copies them
 * beside the scripts (same origin: the content security policy allows
 * nothing else); a face's file is only downloaded when its range is drawn.
 */
import cairoArabic from '@fontsource-variable/cairo/files/cairo-arabic-wght-normal.woff2?url';
import dancingLatin from '@fontsource-variable/dancing-script/files/dancing-script-latin-wght-normal.woff2?url';
import dancingLatinExt from '@fontsource-variable/dancing-script/files/dancing-script-latin-ext-wght-normal.woff2?url';
import geistMonoLatin from '@fontsource-variable/geist-mono/files/geist-mono-latin-wght-normal.woff2?url';
import geistMonoLatinExt from '@fontsource-variable/geist-mono/files/geist-mono-latin-ext-wght-normal.woff2?url';
import geistLatin from '@fontsource-variable/geist/files/geist-latin-wght-normal.woff2?url';
import geistLatinExt from '@fontsource-variable/geist/files/geist-latin-ext-wght-normal.woff2?url';
import interLatin from '@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?url';
import interLatinExt from '@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2?url';
import jetbrainsLatin from '@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2?url';
import jetbrainsLatinExt from '@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2?url';
import loraLatin from '@fontsource-variable/lora/files/lora-latin-wght-normal.woff2?url';
import loraLatinExt from '@fontsource-variable/lora/files/lora-latin-ext-wght-normal.woff2?url';
import nastaliqArabic from '@fontsource-variable/noto-nastaliq-urdu/files/noto-nastaliq-urdu-arabic-wght-normal.woff2?url';
import countryFlags from 'country-flag-emoji-polyfill/dist/TwemojiCountryFlags.woff2?url';
import notoSansArabic from '@fontsource-variable/noto-sans-arabic/files/noto-sans-arabic-arabic-wght-normal.woff2?url';
import notoSerifLatin from '@fontsource-variable/noto-serif/files/noto-serif-latin-wght-normal.woff2?url';
import notoSerifLatinExt from '@fontsource-variable/noto-serif/files/noto-serif-latin-ext-wght-normal.woff2?url';
import playfairLatin from '@fontsource-variable/playfair-display/files/playfair-display-latin-wght-normal.woff2?url';
import playfairLatinExt from '@fontsource-variable/playfair-display/files/playfair-display-latin-ext-wght-normal.woff2?url';
import spaceGroteskLatin from '@fontsource-variable/space-grotesk/files/space-grotesk-latin-wght-normal.woff2?url';
import spaceGroteskLatinExt from '@fontsource-variable/space-grotesk/files/space-grotesk-latin-ext-wght-normal.woff2?url';
import workSansLatin from '@fontsource-variable/work-sans/files/work-sans-latin-wght-normal.woff2?url';
import workSansLatinExt from '@fontsource-variable/work-sans/files/work-sans-latin-ext-wght-normal.woff2?url';
import spaceMonoBoldLatin from '@fontsource/space-mono/files/space-mono-latin-700-normal.woff2?url';
import spaceMonoRegularLatin from '@fontsource/space-mono/files/space-mono-latin-400-normal.woff2?url';
import spaceMonoBoldLatinExt from '@fontsource/space-mono/files/space-mono-latin-ext-700-normal.woff2?url';
import spaceMonoRegularLatinExt from '@fontsource/space-mono/files/space-mono-latin-ext-400-normal.woff2?url';

/** One family's files for the latin and latin-ext subsets. */
export interface LatinFontFiles {
  latin: string;
  latinExt?: string;
  /** Present on families shipped as separate regular and bold files. */
  bold?: { latin: string; latinExt?: string };
}

export const LATIN_FONT_FILES = {
  Geist: { latin: geistLatin, latinExt: geistLatinExt },
  'Work Sans': { latin: workSansLatin, latinExt: workSansLatinExt },
  Inter: { latin: interLatin, latinExt: interLatinExt },
  'Space Grotesk': { latin: spaceGroteskLatin, latinExt: spaceGroteskLatinExt },
  'Geist Mono': { latin: geistMonoLatin, latinExt: geistMonoLatinExt },
  'JetBrains Mono': { latin: jetbrainsLatin, latinExt: jetbrainsLatinExt },
  'Space Mono': {
    latin: spaceMonoRegularLatin,
    latinExt: spaceMonoRegularLatinExt,
    bold: { latin: spaceMonoBoldLatin, latinExt: spaceMonoBoldLatinExt },
  },
  'Noto Serif': { latin: notoSerifLatin, latinExt: notoSerifLatinExt },
  Lora: { latin: loraLatin, latinExt: loraLatinExt },
  'Playfair Display': { latin: playfairLatin, latinExt: playfairLatinExt },
  'Dancing Script': { latin: dancingLatin, latinExt: dancingLatinExt },
} as const satisfies Record<string, LatinFontFiles>;

export const ARABIC_FONT_FILES = {
  Cairo: cairoArabic,
  'Noto Sans Arabic': notoSansArabic,
  'Noto Nastaliq Urdu': nastaliqArabic,
} as const satisfies Record<string, string>;

/** The country flags' face: the phone input's flags, drawn the same on every system. */
export const COUNTRY_FLAG_FONT = { family: 'Twemoji Country Flags', file: countryFlags } as const;

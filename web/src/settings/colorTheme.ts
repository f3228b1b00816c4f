/**
 * The device's colour theme: accent, neutral tint and corner style, kept in
 * device storage ("quillmer-color-theme") and written to the document root
 * as the data attributes the style sheet keys its colours and radii on.
 * Unknown stored values read as the defaults; the old accents "orange" and
 * "emerald" read as their successors "amber" and "teal".
 */
import { create } from 'zustand';
import { readKey, writeKey } from '../workspace/storage';
import type { ThemeChoice } from './store';

export const ACCENTS = ['blue', 'violet', 'pink', 'rose', 'amber', 'teal'] as const;
export const NEUTRALS = ['zinc', 'slate', 'forest', 'ember', 'plum', 'stone'] as const;
export const RADII = { sharp: '0rem', small: '0.2rem', default: '0.65rem', round: '1rem' } as const;

export type Accent = (typeof ACCENTS)[number];
export type Neutral = (typeof NEUTRALS)[number];
export type CornerStyle = keyof typeof RADII;

export interface ColorTheme {
  colorTheme: Accent;
  neutralTheme: Neutral;
  radius: CornerStyle;
}

export const COLOR_THEME_KEY = 'quillmer-color-theme';
export const DEFAULT_COLOR_THEME: ColorTheme = { colorTheme: 'blue', neutralTheme: 'zinc', radius: 'round' };

const RENAMED_ACCENTS: Readonly<Record<string, Accent>> = { orange: 'amber', emerald: 'teal' };

/** A stored (or any) value as a valid theme. */
export function readColorTheme(value: unknown): ColorTheme {
  const raw = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const accentText = typeof raw.colorTheme === 'string' ? (RENAMED_ACCENTS[raw.colorTheme] ?? raw.colorTheme) : '';
  const pick = <T extends string>(list: readonly T[], v: unknown, fallback: T): T =>
    typeof v === 'string' && (list as readonly string[]).includes(v) ? (v as T) : fallback;
  return {
    colorTheme: pick(ACCENTS, accentText, DEFAULT_COLOR_THEME.colorTheme),
    neutralTheme: pick(NEUTRALS, raw.neutralTheme, DEFAULT_COLOR_THEME.neutralTheme),
    radius: pick(Object.keys(RADII) as CornerStyle[], raw.radius, DEFAULT_COLOR_THEME.radius),
  };
}

function loadStored(): ColorTheme {
  try {
    return readColorTheme(JSON.parse(readKey(COLOR_THEME_KEY) ?? '{}'));
  } catch {
    return { ...DEFAULT_COLOR_THEME };
  }
}

interface ColorThemeState extends ColorTheme {
  set(patch: Partial<ColorTheme>): void;
}

export const useColorThemeStore = create<ColorThemeState>()((set, get) => ({
  ...loadStored(),
  set: (patch) => {
    set(patch);
    const { colorTheme, neutralTheme, radius } = get();
    writeKey(COLOR_THEME_KEY, JSON.stringify({ colorTheme, neutralTheme, radius }));
  },
}));

/**
 * Each neutral palette's page background, light and dark. The page's inline
 * theme script carries the same table: it paints the splash before any module
 * loads.
 */
export const NEUTRAL_PAGE_BACKGROUNDS: Readonly<Record<Neutral, readonly [light: string, dark: string]>> = {
  zinc: ['oklch(1 0 0)', 'oklch(0.141 0.005 285.823)'],
  slate: ['oklch(0.982 0.012 256)', 'oklch(0.129 0.042 264.695)'],
  forest: ['oklch(0.982 0.012 163)', 'oklch(0.128 0.036 163)'],
  ember: ['oklch(0.982 0.012 24)', 'oklch(0.129 0.036 23)'],
  plum: ['oklch(0.982 0.012 306)', 'oklch(0.129 0.04 305)'],
  stone: ['oklch(0.982 0.012 75)', 'oklch(0.147 0.004 49.25)'],
};

/** The storage key the inline theme script reads the light or dark choice from. */
export const THEME_MODE_KEY = 'theme';

/** Keeps the light or dark choice where the next start's inline theme script reads it. */
export function rememberThemeMode(mode: ThemeChoice): void {
  if (readKey(THEME_MODE_KEY) !== mode) writeKey(THEME_MODE_KEY, mode);
}

/** Writes the theme and the colour mode to the document root. */
export function applyColorTheme(theme: ColorTheme, mode: ThemeChoice, prefersDark: boolean, root: HTMLElement = document.documentElement): void {
  const dark = mode === 'dark' || (mode === 'system' && prefersDark);
  root.dataset.colorTheme = theme.colorTheme;
  root.dataset.neutral = theme.neutralTheme;
  root.dataset.radius = theme.radius;
  root.classList.toggle('dark', dark);
  root.style.setProperty('--boot-bg', NEUTRAL_PAGE_BACKGROUNDS[theme.neutralTheme][dark ? 1 : 0]);
}

/**
 * Looks: the start page, colour mode and theme, text size, fonts, the
 * language and the name format. Device and user preferences only; nothing
 * here changes the business.
 */
import { Globe, Monitor, Palette, Type } from 'lucide-react';
import type { ReactNode } from 'react';
import { canAccessRoute, LANDING_ORDER } from '../../../access';
import { useAuthStore } from '../../../auth/store';
import { ARABIC_FONTS, LATIN_FONTS, useI18n } from '../../../i18n';
import { LANGUAGE_CODES, LANGUAGES } from '../../../messages/languages';
import type { MessageKey } from '../../../messages/types';
import { applyTextDisplayFormat, useSettingsStore, type FontSizeChoice, type TextDisplayFormat, type ThemeChoice } from '../../../settings/store';
import { ACCENTS, NEUTRALS, RADII, useColorThemeStore, type CornerStyle } from '../../../settings/colorTheme';
import { useUiPref } from '../../../settings/uiPrefs';
import { mergeClassNames } from '../../../lib/classNames';
import { SegmentedControl, Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectTrigger, SelectValue, SettingsRow, SettingsSection } from '../../../ui/form';

const AUTOMATIC = '__auto__';

const FONT_GROUPS: readonly { label: MessageKey; fonts: readonly string[] }[] = [
  { label: 'settings.appearance.fontGroupSans', fonts: ['Geist', 'Work Sans', 'Inter', 'Space Grotesk'] },
  { label: 'settings.appearance.fontGroupMono', fonts: ['Geist Mono', 'JetBrains Mono', 'Space Mono'] },
  { label: 'settings.appearance.fontGroupSerif', fonts: ['Noto Serif', 'Lora', 'Playfair Display'] },
  { label: 'settings.appearance.fontGroupHandwriting', fonts: ['Dancing Script'] },
];

const TEXT_FORMATS: readonly { value: TextDisplayFormat; label: MessageKey }[] = [
  { value: 'raw', label: 'settings.appearance.textFormatRaw' },
  { value: 'pascal', label: 'settings.appearance.textFormatTitleCase' },
  { value: 'capitalize', label: 'settings.appearance.textFormatCapitalize' },
  { value: 'uppercase', label: 'settings.appearance.textFormatUppercase' },
  { value: 'lowercase', label: 'settings.appearance.textFormatLowercase' },
];

const RADIUS_LABELS: Readonly<Record<CornerStyle, MessageKey>> = {
  sharp: 'settings.appearance.radiusSharp',
  small: 'settings.appearance.radiusSmall',
  default: 'settings.appearance.radiusDefault',
  round: 'settings.appearance.radiusRound',
};

function FontPicker({ value, onChange, label }: { value: string; onChange: (font: string) => void; label: string }) {
  const { t } = useI18n();
  const known = new Set<string>(LATIN_FONTS);
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger className="w-48" aria-label={label}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {FONT_GROUPS.map((group) => (
          <SelectGroup key={group.label}>
            <SelectLabel>{t(group.label)}</SelectLabel>
            {group.fonts
              .filter((font) => known.has(font))
              .map((font) => (
                <SelectItem key={font} value={font}>
                  <span style={{ fontFamily: `"${font}"` }}>{font}</span>
                </SelectItem>
              ))}
          </SelectGroup>
        ))}
      </SelectContent>
    </Select>
  );
}

function Choice({ pressed, onClick, children, language }: { pressed: boolean; onClick: () => void; children: ReactNode; language?: string }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      data-language={language}
      onClick={onClick}
      className={mergeClassNames(
        'flex min-w-28 flex-col items-start rounded-lg border px-3 py-2 text-start text-sm transition-colors hover:bg-muted',
        pressed && 'border-primary bg-primary/5 ring-1 ring-primary',
      )}
    >
      {children}
    </button>
  );
}

export function AppearancePanel() {
  const { t } = useI18n();
  const settings = useSettingsStore();
  const colors = useColorThemeStore();
  const user = useAuthStore((s) => s.currentUser);
  const [startScreen, setStartScreen] = useUiPref('app.startScreen', user?.id);
  const landing = LANDING_ORDER.filter((entry) => canAccessRoute(user, entry.path));
  const sizes: { value: FontSizeChoice; label: MessageKey }[] = [
    { value: 'sm', label: 'settings.appearance.fontSizeSm' },
    { value: 'md', label: 'settings.appearance.fontSizeMd' },
    { value: 'lg', label: 'settings.appearance.fontSizeLg' },
    { value: 'xl', label: 'settings.appearance.fontSizeXl' },
  ];
  const modes: { value: ThemeChoice; label: MessageKey }[] = [
    { value: 'light', label: 'settings.appearance.light' },
    { value: 'dark', label: 'settings.appearance.dark' },
    { value: 'system', label: 'settings.appearance.system' },
  ];
  return (
    <div className="grid gap-4" data-panel="appearance">
      <SettingsSection title={t('settings.appearance.language')} icon={<Globe />} description={t('settings.appearance.languageDesc')} flush>
        <div className="flex flex-wrap gap-2 px-4" role="group" aria-label={t('settings.appearance.language')} data-language-picker>
          {LANGUAGE_CODES.map((code) => (
            <Choice key={code} language={code} pressed={settings.locale === code} onClick={() => { settings.setLocale(code); }}>
              <span className="font-medium" lang={LANGUAGES[code].lang} dir={LANGUAGES[code].dir}>
                {LANGUAGES[code].nativeName}
              </span>
              <span className="text-xs text-muted-foreground" lang="en" dir="ltr">
                {LANGUAGES[code].name}
              </span>
            </Choice>
          ))}
        </div>
      </SettingsSection>

      <SettingsSection title={t('settings.appearance.title')} icon={<Palette />} flush>
        <SettingsRow
          label={t('settings.appearance.startScreen')}
          description={
            <>
              {t('settings.appearance.startScreenDesc')}
              {startScreen ? null : <span className="block" data-start-screen-auto-hint>{t('settings.appearance.startScreenAutoHint')}</span>}
            </>
          }
          control={
            <Select value={startScreen || AUTOMATIC} onValueChange={(v) => { setStartScreen(v === AUTOMATIC ? '' : v); }}>
              <SelectTrigger className="w-48" aria-label={t('settings.appearance.startScreen')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={AUTOMATIC}>{t('settings.appearance.startScreenAuto')}</SelectItem>
                {landing.map((entry) => (
                  <SelectItem key={entry.path} value={entry.path}>
                    {t(entry.labelKey)}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          }
        />
        <SettingsRow
          label={t('settings.appearance.colorTheme')}
          description={t('settings.appearance.colorThemeDesc')}
          control={<SegmentedControl options={modes.map((m) => ({ value: m.value, label: t(m.label) }))} value={settings.theme} onChange={(v) => {
                settings.setTheme(v);
              }} />}
        />
        <SettingsRow
          label={t('settings.appearance.accentColor')}
          description={t('settings.appearance.accentColorDesc')}
          stack
          control={
            <div className="flex flex-wrap gap-1.5">
              {ACCENTS.map((accent) => (
                <button
                  key={accent}
                  type="button"
                  aria-pressed={colors.colorTheme === accent}
                  title={t(`settings.appearance.color.${accent}` as MessageKey)}
                  aria-label={t(`settings.appearance.color.${accent}` as MessageKey)}
                  onClick={() => { colors.set({ colorTheme: accent }); }}
                  className={mergeClassNames('size-7 rounded-full border-2', colors.colorTheme === accent ? 'border-foreground' : 'border-transparent')}
                  style={{ background: ACCENT_SWATCH[accent] }}
                />
              ))}
            </div>
          }
        />
        <SettingsRow
          label={t('settings.appearance.neutralColor')}
          description={t('settings.appearance.neutralColorDesc')}
          stack
          control={
            <SegmentedControl
              options={NEUTRALS.map((n) => ({ value: n, label: t(`settings.appearance.color.${n}` as MessageKey) }))}
              value={colors.neutralTheme}
              onChange={(neutralTheme) => { colors.set({ neutralTheme }); }}
            />
          }
        />
        <SettingsRow
          label={t('settings.appearance.cornerStyle')}
          description={t('settings.appearance.cornerStyleDesc')}
          stack
          control={
            <SegmentedControl
              options={(Object.keys(RADII) as CornerStyle[]).map((r) => ({ value: r, label: t(RADIUS_LABELS[r]) }))}
              value={colors.radius}
              onChange={(radius) => { colors.set({ radius }); }}
            />
          }
        />
      </SettingsSection>

      <SettingsSection title={t('settings.appearance.fontSans')} icon={<Type />} flush>
        <SettingsRow
          label={t('settings.appearance.fontSize')}
          description={t('settings.appearance.fontSizeDesc')}
          stack
          control={<SegmentedControl options={sizes.map((s) => ({ value: s.value, label: t(s.label) }))} value={settings.fontSize} onChange={(v) => {
                settings.setFontSize(v);
              }} />}
        />
        <SettingsRow
          label={t('settings.appearance.fontSans')}
          description={t('settings.appearance.fontSansDesc')}
          control={<FontPicker value={settings.fontLatin} onChange={(v) => {
                settings.setFontLatin(v);
              }} label={t('settings.appearance.fontSans')} />}
        />
        <SettingsRow
          label={t('settings.appearance.fontArabic')}
          description={t('settings.appearance.fontArabicDesc')}
          stack
          control={
            <div className="flex flex-wrap gap-2">
              {ARABIC_FONTS.map((font) => (
                <Choice key={font} pressed={settings.fontArabic === font} onClick={() => { settings.setFontArabic(font); }}>
                  <span style={{ fontFamily: `"${font}"` }} lang="ur" dir="rtl">
                    اردو العربية
                  </span>
                  <span className="text-xs text-muted-foreground">{font}</span>
                </Choice>
              ))}
            </div>
          }
        />
        <SettingsRow
          label={t('settings.appearance.fontMono')}
          description={t('settings.appearance.fontMonoDesc')}
          control={<FontPicker value={settings.fontMono} onChange={(v) => {
                settings.setFontMono(v);
              }} label={t('settings.appearance.fontMono')} />}
        />
      </SettingsSection>

      <SettingsSection title={t('settings.appearance.textFormat')} icon={<Monitor />} description={t('settings.appearance.textFormatDesc')} flush>
        <div className="flex flex-wrap gap-2 px-4">
          {TEXT_FORMATS.map((format) => (
            <Choice key={format.value} pressed={settings.textDisplayFormat === format.value} onClick={() => { settings.setTextDisplayFormat(format.value); }}>
              <span className="font-medium">{t(format.label)}</span>
              <span className="text-xs text-muted-foreground" dir="ltr" data-sample>
                {applyTextDisplayFormat(t('settings.appearance.textFormatRawPreview'), format.value)}
              </span>
            </Choice>
          ))}
        </div>
      </SettingsSection>
    </div>
  );
}

const ACCENT_SWATCH: Readonly<Record<string, string>> = {
  blue: 'oklch(0.546 0.245 262.881)',
  violet: 'oklch(0.541 0.281 293.009)',
  pink: 'oklch(0.592 0.249 0.584)',
  rose: 'oklch(0.586 0.253 17.585)',
  amber: 'oklch(0.666 0.179 58.318)',
  teal: 'oklch(0.6 0.118 184.704)',
};

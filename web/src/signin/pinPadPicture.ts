/**
 * The sign-in screen kept for the next start's first picture (see
 * ui/pinPadEarly.ts): taken whenever the pad stands idle, and let go once
 * the device's look moves on from it, so a start never shows yesterday's
 * language or colours. Only the user the next start will choose (the last
 * one to sign in here, else the first listed) is pictured: a pad drawn for
 * anyone else would take digits meant for them and hand them to nobody.
 */
import { whenIdle } from '../lib/timers';
import { mirrorKey } from '../access/pin';
import { lastUserKey, preselectUserId, readLastUserId, signInContext } from '../auth/context';
import { useColorThemeStore } from '../settings/colorTheme';
import { SIGN_IN_PLACE_KEYS, useSettingsStore } from '../settings/store';
import { forgetPinPadPicture, keepPinPadPicture, pinPadPictureLook, type PictureLook } from '../ui/pinPadEarly';

function currentLook(): PictureLook {
  const s = useSettingsStore.getState();
  const c = useColorThemeStore.getState();
  return {
    locale: s.locale,
    dark: document.documentElement.classList.contains('dark'),
    colorTheme: c.colorTheme,
    neutral: c.neutralTheme,
    radius: c.radius,
    fontSize: s.fontSize,
    fontLatin: s.fontLatin,
    fontArabic: s.fontArabic,
    fontMono: s.fontMono,
  };
}

/**
 * Keeps the sign-in screen as drawn now, for this user, when the next start
 * would choose them from the users listed; a screen showing someone else
 * (picked from the list) leaves the kept picture as it was.
 */
export function keepSignInPicture(userId: string, maxLength: number, listedIds: readonly string[]): void {
  const { lanMode, serverHost } = useSettingsStore.getState();
  if (preselectUserId(listedIds, readLastUserId(lanMode, serverHost)) !== userId) return;
  keepPinPadPicture({
    userId,
    maxLength,
    entryKeys: [...SIGN_IN_PLACE_KEYS, lastUserKey(lanMode, serverHost), mirrorKey(signInContext(lanMode, serverHost), userId)],
    look: currentLook(),
  });
}

/** Takes the picture once the page is idle, so the pad's own first frames never wait for it. */
export function keepSignInPictureSoon(userId: string, maxLength: number, listedIds: readonly string[]): () => void {
  return whenIdle(() => {
    keepSignInPicture(userId, maxLength, listedIds);
  });
}

const LOOK_FIELDS = ['locale', 'colorTheme', 'neutral', 'radius', 'fontSize', 'fontLatin', 'fontArabic', 'fontMono'] as const;

/** Whether the kept picture still looks as the device does now. */
export function pictureLookStands(kept: PictureLook, now: PictureLook = currentLook()): boolean {
  return LOOK_FIELDS.every((field) => kept[field] === now[field]);
}

/** Lets the picture go when the language, theme, colours, fonts, text size or light or dark mode change. */
export function installSignInPictureUpkeep(): () => void {
  // The stores change for much else (the open tab, for one): the kept picture is read only when the look did.
  let seen = '';
  const check = () => {
    const now = currentLook();
    const text = JSON.stringify(now);
    if (text === seen) return;
    seen = text;
    const kept = pinPadPictureLook();
    if (kept && (!pictureLookStands(kept, now) || kept.dark !== now.dark)) forgetPinPadPicture();
  };
  const off = [useSettingsStore.subscribe(check), useColorThemeStore.subscribe(check)];
  // The light or dark mode shows only on the page: its change is looked at once the page has drawn it.
  const observer = new MutationObserver(check);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => {
    for (const f of off) f();
    observer.disconnect();
  };
}

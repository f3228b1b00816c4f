import { useEffect } from 'react';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { CHANGELOG_SEEN_EVENT } from './releases';
import { installNotificationLiveRefresh } from './liveRefresh';
import { useNotificationStore } from './store';

const EVERY_MS = 300_000;

/**
 * Keeps the notifications current while someone is signed in: at once, on
 * every return to the window and every five minutes (throttled by the
 * store), and by force when the user or the notification settings change.
 */
export function useNotificationRefresh(userId: string | null): void {
  const settings = useBusinessSettingsStore((s) => s.features.notifications);
  useEffect(() => {
    if (!userId) return;
    void useNotificationStore.getState().refresh(true);
  }, [userId, settings]);
  useEffect(() => {
    if (!userId) return;
    const refresh = () => void useNotificationStore.getState().refresh();
    const forced = () => void useNotificationStore.getState().refresh(true);
    const timer = setInterval(refresh, EVERY_MS);
    const unwatch = installNotificationLiveRefresh();
    window.addEventListener('focus', refresh);
    // Reading the release notes takes their item away at once.
    window.addEventListener(CHANGELOG_SEEN_EVENT, forced);
    return () => {
      clearInterval(timer);
      unwatch();
      window.removeEventListener('focus', refresh);
      window.removeEventListener(CHANGELOG_SEEN_EVENT, forced);
    };
  }, [userId]);
}

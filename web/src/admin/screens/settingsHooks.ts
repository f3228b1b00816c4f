/**
 * The settings registry bound to the signed-in user and the business:
 * visible and listed sections, the search, and moving between sections.
 * Every hook re-evaluates when the user, the roles or the capabilities change.
 */
import { useCallback, useEffect, useMemo, useSyncExternalStore } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { activeCapabilitiesVersion, isCapabilityEnabled, subscribeActiveCapabilities, usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { useSettingsStore } from '../../settings/store';
import { applyColorTheme, rememberThemeMode, useColorThemeStore } from '../../settings/colorTheme';
import { hasOnlineDatabase } from '../../sync/settings';
import { isOwnWorkspace } from '../../workspace/workspaces';
import { listedSections, searchSettings, visibleSections, type SectionContext, type SectionValue } from '../sections';

function useSectionContext(): SectionContext {
  const canManageSettings = usePermission('manage_settings');
  const version = useSyncExternalStore(subscribeActiveCapabilities, activeCapabilitiesVersion, activeCapabilitiesVersion);
  return useMemo(
    () => ({
      canManageSettings,
      isCapabilityEnabled,
      ownWorkspace: isOwnWorkspace(),
      // Devices and the organisation belong to a business that keeps a cloud copy.
      hasOnlineDatabase: hasOnlineDatabase(),
      developmentBuild: __QM_DEV_TOOLS__,
      version,
    }),
    [canManageSettings, version],
  );
}

export function useSettingsSections() {
  const ctx = useSectionContext();
  return useMemo(() => visibleSections(ctx), [ctx]);
}

export function useListedSettingsSections() {
  const ctx = useSectionContext();
  return useMemo(() => listedSections(ctx), [ctx]);
}

export function useSettingsSearch(query: string) {
  const ctx = useSectionContext();
  const { t } = useI18n();
  return useMemo(() => searchSettings(query, ctx, t), [query, ctx, t]);
}

/** Remembers the section and, on a settings page, opens its page. */
const setActiveTabOf = (tab: string | null) => {
  useSettingsStore.getState().setActiveTab(tab);
};

export function useSettingsNavigate(): (section: SectionValue) => void {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const setActiveTab = setActiveTabOf;
  return useCallback(
    (section) => {
      setActiveTab(section);
      if (pathname === '/settings' || pathname.startsWith('/settings/')) void navigate(`/settings/${section}`);
    },
    [navigate, pathname, setActiveTab],
  );
}

/** Mounted once at the root: keeps the colour theme and the light or dark mode on the document. */
export function useColorThemeEffects(): void {
  const theme = useColorThemeStore();
  const mode = useSettingsStore((s) => s.theme);
  useEffect(() => {
    const media = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
    const apply = () => {
      applyColorTheme(theme, mode, media?.matches ?? false);
    };
    apply();
    // The next start's splash is painted from this before any module loads.
    rememberThemeMode(mode);
    media?.addEventListener('change', apply);
    return () => media?.removeEventListener('change', apply);
  }, [theme, mode]);
}

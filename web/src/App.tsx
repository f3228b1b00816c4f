import { useAppearanceEffects, useI18n } from './i18n';
import { useSettingsStore } from './settings/store';

export function App() {
  const appearance = useSettingsStore();
  useAppearanceEffects(appearance);
  const { t } = useI18n();
  return (
    <main className="shell" data-app-root>
      <h1 className="shell__title">Quillmer</h1>
      <p className="shell__note">{t('setup.comingSoon')}</p>
    </main>
  );
}

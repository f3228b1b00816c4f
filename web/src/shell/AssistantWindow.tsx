/**
 * The assistant's own window. The assistant is not built yet, so the
 * window says so; it never runs the boot, so it never touches the database
 * the main window is migrating.
 */
import { useAppearanceEffects } from '../i18n';
import { useSettingsStore } from '../settings/store';
import { AppContextMenu } from './contextMenu/ContextMenu';
import { ComingPage } from './screens';

export function AssistantWindow() {
  useAppearanceEffects(useSettingsStore());
  return (
    <div data-app-root data-assistant-window>
      <ComingPage name="Assistant" title={['settings.ai.title']} />
      <AppContextMenu />
    </div>
  );
}

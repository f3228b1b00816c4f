/**
 * The assistant's own window ("/?ivra"): only the chat window, loaded on
 * demand as a piece of its own, with the context-menu host. It never runs
 * the boot, so it never touches the database the main window is migrating.
 */
import { lazy, Suspense } from 'react';
import { PageDirection, useAppearanceEffects } from '../i18n';
import { useSettingsStore } from '../settings/store';
import { AppContextMenu } from './contextMenu/ContextMenu';

const IvraWindow = lazy(() => import('../assistant/screens/IvraWindow').then((m) => ({ default: m.IvraWindow })));

export function AssistantWindow() {
  useAppearanceEffects(useSettingsStore());
  return (
    <PageDirection>
      <div data-app-root data-assistant-window>
        <Suspense fallback={null}>
          <IvraWindow />
        </Suspense>
        <AppContextMenu />
      </div>
    </PageDirection>
  );
}

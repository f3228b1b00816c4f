/**
 * The application itself, started by main.tsx once the page's storage is in
 * place.
 */
// A branch's storage isolation is in place before any other module reads a key.
import './workspace/workspaces';
import { installDiagnostics } from './diagnostics';
import { installLinkOpener } from './host/links';
import { pageWindowLabel } from './host/launch';
import { webviewBridge } from './host/webview';
import { installMobilePrint } from './print/mobile';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { bootApp } from './shell/boot';
import { installAccessLiveRefresh } from './access/liveRefresh';
import { installShiftLiveRefresh } from './ledger/shifts/liveRefresh';
import { trackSignedInShift } from './ledger/shifts/shiftStore';
import { AssistantWindow } from './shell/AssistantWindow';
import { hideIvraWindowOnSignOut } from './assistant/ivraWindow';
import { getCurrentLocale, loadCatalogue } from './i18n';
import { setBusinessProfilePusher } from './access';
import { pushBusinessProfileToServer } from './sync/profile';
import { installBusinessLogoResolver } from './catalogue/businessLogo';
import { earlyPinShowing } from './ui/pinPadEarly';
import { installSignInPictureUpkeep } from './signin/pinPadPicture';

// Every console line and uncaught error from here on reaches the diagnostics log.
// Inside the desktop host the log is mirrored into daily files too.
installDiagnostics({ loadFileSink: () => import('./tools/diagnostics/sink').then((m) => m.logFileSink) });

// In a browser the page's own new-tab handling is already right.
if (webviewBridge()) installLinkOpener();

// The mobile host's web view prints only through its bridge.
installMobilePrint();

// A double click never selects words of the interface, only of fields and marked text.
document.addEventListener(
  'mousedown',
  (e) => {
    if (e.detail < 2) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest("input, textarea, [contenteditable=''], [contenteditable='true'], .select-text")) return;
    e.preventDefault();
  },
  true,
);

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html has no #root element');
}

// The assistant window ("/?ivra") draws only itself: no boot, no gate, no frame.
const assistantWindow = pageWindowLabel() === 'ivra';

// The editors behind the dialog addresses, the stores' refreshers and the features' plug-ins come with the
// signed-in application's script (shell/signedInFeatures.ts); only what the screens before sign-in use is here.
if (!assistantWindow) {
  // The users, roles and business settings, read from the first screen on, follow other devices' changes.
  installAccessLiveRefresh();
  installShiftLiveRefresh();
  // Profile changes reach the account service through the device credential.
  setBusinessProfilePusher(pushBusinessProfileToServer);
  // The logo on screens and prints is the media record the business row names.
  installBusinessLogoResolver();
  // The signed-in cashier's open shift follows every sign-in and sign-out.
  trackSignedInShift();
  // A signed-out counter shows no business figures: the assistant's window goes with the user.
  hideIvraWindowOnSignOut();
  // The sign-in screen kept for the next start goes once the device's look changes.
  installSignInPictureUpkeep();
}

// The boot needs no screen: it runs beside the texts' load and the first render instead of after them.
const firstBoot = assistantWindow ? undefined : bootApp();
// Its failures are the App's to show, once it is drawn.
firstBoot?.catch(() => undefined);

// A boot that answers within a blink draws its screen first, without the splash in between. While the
// sign-in screen drawn ahead stands and takes digits, the splash would only take its place for a while.
const SPLASH_AFTER_MS = earlyPinShowing() ? 3000 : 250;
const bootOrSplash = firstBoot
  ? Promise.race([firstBoot.then((failures) => ({ failures }), () => undefined), new Promise<undefined>((resolve) => setTimeout(resolve, SPLASH_AFTER_MS))])
  : Promise.resolve(undefined);

// The stored language's texts arrive before the first frame, so a shop working in Urdu never sees English flash by.
void Promise.all([loadCatalogue(getCurrentLocale()), bootOrSplash]).then(([, booted]) => {
  createRoot(container).render(<StrictMode>{assistantWindow ? <AssistantWindow /> : <App firstBoot={firstBoot} firstBootDone={booted?.failures} />}</StrictMode>);
});

/**
 * The signed-in application: its pages, dialogs and palette. A script of its
 * own, loaded once the sign-in screen is up (and awaited at sign-in), so the
 * first script holds only what the screens before it need.
 */
import { AppRoutes } from './routes';
import { SignedInOverlays } from './SignedInOverlays';
import { installSignedInFeatures } from './signedInFeatures';

// Before any signed-in page draws or loads a store.
installSignedInFeatures();

export default function SignedInApp() {
  return (
    <>
      <AppRoutes />
      <SignedInOverlays />
    </>
  );
}

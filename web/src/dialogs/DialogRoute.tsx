import { useCallback, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { Dialog, DialogContent } from '../ui/dialog';
import { InsideUrlDialogContext } from '../ui/dialog/backHistory';
import { backgroundLocationOf, clearDialogParams } from './address';

/** Closes the URL dialog: back to where it was opened from, else to the fallback; always replacing the entry. */
export function useCloseDialogRoute(fallbackPath?: string): () => void {
  const navigate = useNavigate();
  const location = useLocation();
  return useCallback(() => {
    const background = backgroundLocationOf(location.state);
    if (background) {
      void navigate(
        { pathname: background.pathname, search: background.search, hash: background.hash ?? '' },
        { replace: true, state: background.state },
      );
      return;
    }
    const rest = clearDialogParams(new URLSearchParams(location.search)).toString();
    // An empty fallback counts as none.
    const pathname = fallbackPath !== undefined && fallbackPath !== '' ? fallbackPath : location.pathname;
    void navigate(
      { pathname, search: rest ? `?${rest}` : '' },
      { replace: true },
    );
  }, [navigate, location, fallbackPath]);
}

export interface DialogRouteProps {
  fallbackPath?: string;
  contentClassName?: string;
  /** Wrap the children in an always-open dialog frame of the route's own. */
  useDialogShell?: boolean;
  children: (close: () => void) => ReactNode;
}

/** The frame of a dialog named by the address; dialogs inside it push no back-history markers of their own. */
export function DialogRoute({ fallbackPath, contentClassName, useDialogShell = false, children }: DialogRouteProps) {
  const close = useCloseDialogRoute(fallbackPath);
  return (
    <InsideUrlDialogContext.Provider value={true}>
      {useDialogShell ? (
        <Dialog
          open
          enableBackHistory={false}
          onOpenChange={(open) => {
            if (!open) close();
          }}
        >
          <DialogContent className={contentClassName}>{children(close)}</DialogContent>
        </Dialog>
      ) : (
        children(close)
      )}
    </InsideUrlDialogContext.Provider>
  );
}

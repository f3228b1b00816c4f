/**
 * Browser tests drive the signed-in frame through the same services the
 * sign-in screens use: creating the first administrator (refused once any
 * user can sign in) and signing in with a PIN (checked, counted, audited).
 * Only in a browser page over the loopback server, and only once the test
 * has marked its session; never inside the desktop window.
 */
import { ADMIN_ROLE_KEY, createUser, loadRoleRegistry, verifyPin } from '../access';
import { useAuthStore } from '../auth/store';
import { isDialogId, registerDialogRender } from '../dialogs';
import { webviewBridge } from '../host/webview';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../ui/dialog';

export const TEST_SESSION_KEY = 'quillmer-test-session';

export interface TestSession {
  createFirstAdmin(name: string, pin: string): Promise<string>;
  signIn(userId: string, pin: string): Promise<boolean>;
  /** Gives a URL dialog whose editor is not plugged in yet a bare frame, to test the frame itself. */
  plugDialogFrame(id: string): void;
}

declare global {
  interface Window {
    __quillmerTest?: TestSession;
  }
}

function marked(): boolean {
  try {
    return sessionStorage.getItem(TEST_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

export function installTestSession(): void {
  if (webviewBridge() || !marked()) return;
  window.__quillmerTest = {
    async createFirstAdmin(name, pin) {
      await loadRoleRegistry();
      return (await createUser({ name, role: ADMIN_ROLE_KEY, pin })).id;
    },
    async signIn(userId, pin) {
      const user = await verifyPin(userId, pin);
      if (!user) return false;
      useAuthStore.getState().signIn({ id: user.id, name: user.name, role: user.role });
      return true;
    },
    plugDialogFrame(id) {
      if (!isDialogId(id)) throw new Error(`unknown dialog id ${id}`);
      registerDialogRender(id, (close, params) => (
        <Dialog
          open
          onOpenChange={(open) => {
            if (!open) close();
          }}
        >
          <DialogContent data-test-dialog={id}>
            <DialogHeader>
              <DialogTitle>
                {id} {params.get('dialog_id') ?? ''}
              </DialogTitle>
            </DialogHeader>
          </DialogContent>
        </Dialog>
      ));
    },
  };
}

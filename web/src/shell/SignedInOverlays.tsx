/**
 * What the signed-in application draws over its pages: the dialog the
 * address names and the command palette. It also keeps the notifications
 * current.
 */
import { useEffect } from 'react';
import { useAuthStore } from '../auth/store';
import { DialogHost } from '../dialogs';
import { useNotificationRefresh } from '../notifications/useNotificationRefresh';
import { CommandPalette } from './palette/CommandPalette';
import { SelectionSearch } from './palette/SelectionSearch';
import { usePaletteStore } from './palette/store';
import { initReleaseNotesSeen } from '../notifications/releases';

// A fresh installation does not announce its own release notes.
initReleaseNotesSeen();

export function SignedInOverlays() {
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  useNotificationRefresh(userId);
  // The open shift follows the signed-in user from start-up (trackSignedInShift).
  useEffect(() => {
    // A palette left open never outlives the user who opened it.
    return () => {
      usePaletteStore.getState().setOpen(false);
    };
  }, [userId]);
  return (
    <>
      <DialogHost />
      <CommandPalette />
      <SelectionSearch />
    </>
  );
}

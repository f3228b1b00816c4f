/**
 * The What's New button of the title bar and the header: opens the release
 * notes, with a dot while a newer release is unread (looked at again when the
 * notes are marked seen and when the window regains focus).
 */
import { Gift } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { openDialog } from '../../dialogs/address';
import { useI18n } from '../../i18n';
import { useIsMobile } from '../../lib/useIsMobile';
import { useSettingsStore } from '../../settings/store';
import { CHANGELOG_SEEN_EVENT, hasUnseenReleaseNotes } from '../../notifications/releases';

/** Phones go to the section's page; desktop opens the settings dialog on it. */
export function useOpenReleaseNotes(): () => void {
  const navigate = useNavigate();
  const location = useLocation();
  const mobile = useIsMobile();
  return () => {
    if (mobile) {
      void navigate('/settings/whats-new');
      return;
    }
    useSettingsStore.getState().setActiveTab('whats-new');
    openDialog(navigate, location, 'settings', {});
  };
}

export function WhatsNewButton({ className = '' }: { className?: string }) {
  const { t } = useI18n();
  const open = useOpenReleaseNotes();
  const [unseen, setUnseen] = useState(hasUnseenReleaseNotes);
  useEffect(() => {
    const check = () => {
      setUnseen(hasUnseenReleaseNotes());
    };
    window.addEventListener(CHANGELOG_SEEN_EVENT, check);
    window.addEventListener('focus', check);
    return () => {
      window.removeEventListener(CHANGELOG_SEEN_EVENT, check);
      window.removeEventListener('focus', check);
    };
  }, []);
  return (
    <button type="button" title={t('settings.whatsNew.title')} aria-label={t('settings.whatsNew.title')} onClick={open} className={`relative flex h-full w-9 items-center justify-center hover:bg-muted print:hidden ${className}`} data-whats-new={unseen ? 'unseen' : 'seen'}>
      <Gift className="size-4" />
      {unseen && <span className="absolute end-2 top-2 size-2 rounded-full bg-primary" />}
    </button>
  );
}

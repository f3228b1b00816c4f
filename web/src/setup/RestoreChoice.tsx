/**
 * The way back to a business's data from a backup file, offered by the
 * first-run choice and by a sign-in screen nobody can get past; choosing it
 * opens the restore screen (RestoreBackupScreen).
 */
import { ArchiveRestoreIcon, ChevronRightIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../i18n';

export function ChoiceButton({
  icon,
  title,
  desc,
  onClick,
  disabled,
  ...data
}: {
  icon: ReactNode;
  title: string;
  desc: string;
  onClick: () => void;
  disabled?: boolean;
  [data: `data-${string}`]: string | undefined;
}) {
  return (
    <button
      type="button"
      className="flex w-full items-center gap-4 rounded-xl border border-border p-4 text-start transition-colors hover:bg-accent disabled:opacity-60"
      onClick={onClick}
      disabled={disabled}
      {...data}
    >
      <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-muted text-foreground">{icon}</span>
      <span className="min-w-0 flex-1">
        <span className="block font-semibold">{title}</span>
        <span className="block text-sm text-muted-foreground">{desc}</span>
      </span>
      {/* The chevron points onward in the reading direction. */}
      <ChevronRightIcon className="size-5 shrink-0 text-muted-foreground rtl:rotate-180" aria-hidden />
    </button>
  );
}

export function RestoreChoice({ onClick, disabled }: { onClick: () => void; disabled?: boolean }) {
  const { t } = useI18n();
  return (
    <ChoiceButton
      icon={<ArchiveRestoreIcon className="size-5" aria-hidden />}
      title={t('setup.restoreTitle')}
      desc={t('setup.restoreDesc')}
      disabled={disabled}
      onClick={onClick}
      data-choice="restore"
    />
  );
}

/** The icon of each kind of account, shared by the pickers and the accounts page. */
import { BanknoteIcon, BookOpenIcon, CircleDollarSignIcon, LandmarkIcon, SmartphoneIcon } from 'lucide-react';

export function AccountKindIcon({ kind, className }: { kind: string | null | undefined; className?: string }) {
  const cls = className ?? 'size-4 text-muted-foreground';
  switch (kind) {
    case 'cash':
      return <BanknoteIcon className={cls} aria-hidden />;
    case 'bank':
      return <LandmarkIcon className={cls} aria-hidden />;
    case 'wallet':
      return <SmartphoneIcon className={cls} aria-hidden />;
    case 'other':
      return <CircleDollarSignIcon className={cls} aria-hidden />;
    default:
      return <BookOpenIcon className={cls} aria-hidden />;
  }
}

import { ExternalLinkIcon } from 'lucide-react';
import type { ComponentProps } from 'react';
import { Link, useLocation } from 'react-router';
import { mergeClassNames } from '../lib/classNames';
import { backgroundOf, dialogLocation, type DialogParams } from './address';
import type { DialogId } from './ids';

export interface DialogLinkProps extends Omit<ComponentProps<typeof Link>, 'to' | 'state'> {
  dialog: DialogId;
  params?: DialogParams;
  /** The page under the dialog (default: the current one). */
  to?: string;
  /** More navigation state, beside the background location. */
  state?: Readonly<Record<string, unknown>>;
}

/** A link that opens a dialog by its address; closing it comes back here. */
export function DialogLink({ dialog, params = {}, to, state, className, children, ...props }: DialogLinkProps) {
  const location = useLocation();
  const target = dialogLocation({ pathname: to ?? location.pathname, search: location.search }, dialog, params);
  return (
    <Link
      to={target}
      state={{ ...state, backgroundLocation: backgroundOf(location) }}
      className={mergeClassNames(
        'inline-flex items-center gap-1 text-foreground/75 underline-offset-4 outline-none hover:text-foreground hover:underline focus-visible:text-foreground focus-visible:underline',
        className,
      )}
      {...props}
    >
      {children}
      <ExternalLinkIcon aria-hidden className="size-3 shrink-0 print:hidden" />
    </Link>
  );
}

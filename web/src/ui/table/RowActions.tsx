import { MoreHorizontalIcon } from 'lucide-react';
import { createContext, useContext, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button, type ButtonVariant } from '../Button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../DropdownMenu';

export type RowActionTone = 'default' | 'destructive' | 'on' | 'off';

export interface RowAction {
  label: string;
  icon?: ReactNode;
  onClick: () => void;
  variant?: ButtonVariant;
  tone?: RowActionTone;
  disabled?: boolean;
  hidden?: boolean;
  showLabel?: boolean;
}

/** Set by the card view: inside a card the actions stay buttons. */
export const RowActionsInCardContext = createContext(false);

const TONE: Readonly<Record<RowActionTone, string>> = {
  default: '',
  destructive: 'text-destructive hover:text-destructive',
  on: 'text-emerald-600 dark:text-emerald-400',
  off: 'text-rose-600 dark:text-rose-400',
};

/** The visible actions of one row: buttons, or one menu on a narrow screen outside a card. */
export function RowActions({ actions, className }: { actions: readonly RowAction[]; className?: string }) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const inCard = useContext(RowActionsInCardContext);
  const visible = actions.filter((a) => !a.hidden);
  if (visible.length === 0) return null;

  if (mobile && !inCard && visible.length > 1) {
    return (
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon-sm" title={t('dataTable.rowActions')} aria-label={t('dataTable.rowActions')} className={className}>
            <MoreHorizontalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {visible.map((action) => (
            <DropdownMenuItem
              key={action.label}
              variant={action.tone === 'destructive' ? 'destructive' : 'default'}
              disabled={action.disabled}
              className={action.tone === 'destructive' ? undefined : TONE[action.tone ?? 'default']}
              onSelect={() => {
                action.onClick();
              }}
            >
              {action.icon}
              {action.label}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    );
  }

  return (
    <div data-slot="row-actions" className={mergeClassNames('flex items-center justify-end gap-1', className)}>
      {visible.map((action) => (
        <Button
          key={action.label}
          variant={action.variant ?? 'outline'}
          size={action.showLabel ? 'sm' : 'icon-sm'}
          title={action.label}
          aria-label={action.showLabel ? undefined : action.label}
          disabled={action.disabled}
          className={TONE[action.tone ?? 'default']}
          onClick={(event) => {
            // A row may open its record on click; the action is not that click.
            event.stopPropagation();
            action.onClick();
          }}
        >
          {action.icon}
          {action.showLabel ? action.label : null}
        </Button>
      ))}
    </div>
  );
}

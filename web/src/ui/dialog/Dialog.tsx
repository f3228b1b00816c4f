import * as DialogPrimitive from '@radix-ui/react-dialog';
import { ArrowLeftIcon, XIcon } from 'lucide-react';
import { createContext, useCallback, useContext, useState, type ComponentProps } from 'react';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { Button } from '../Button';
import { useBackHistory, type BackHistoryMode } from './backHistory';

/** Open or closed, controlled by the owner or kept inside; with back-history. */
export function useModalOpenState(
  open: boolean | undefined,
  defaultOpen: boolean | undefined,
  onOpenChange: ((open: boolean) => void) | undefined,
  mode: BackHistoryMode,
): [boolean, (next: boolean) => void] {
  const [inner, setInner] = useState(defaultOpen ?? false);
  const isOpen = open ?? inner;
  const change = useCallback(
    (next: boolean) => {
      if (open === undefined) setInner(next);
      onOpenChange?.(next);
    },
    [open, onOpenChange],
  );
  useBackHistory(isOpen, mode, () => {
    change(false);
  });
  return [isOpen, change];
}

// A dialog opened inside another one draws no second overlay over the first.
export const NestedDialogContext = createContext(false);

export interface DialogProps extends ComponentProps<typeof DialogPrimitive.Root> {
  /** Back closes the dialog (default true; "always" also inside a URL dialog). */
  enableBackHistory?: BackHistoryMode;
}

export function Dialog({ open, defaultOpen, onOpenChange, enableBackHistory = true, ...props }: DialogProps) {
  const [isOpen, change] = useModalOpenState(open, defaultOpen, onOpenChange, enableBackHistory);
  return <DialogPrimitive.Root data-slot="dialog" open={isOpen} onOpenChange={change} {...props} />;
}

export function DialogTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

export const OVERLAY_CLASSES =
  'fixed inset-0 z-50 bg-black/80 backdrop-blur-[2px] data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:duration-100 data-[state=closed]:animate-out data-[state=closed]:fade-out-0';

// `data-page-cover`: an overlay over the whole page, under which the page keeps its own styles (see index.css).
export function DialogOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay data-slot="dialog-overlay" data-page-cover className={mergeClassNames(OVERLAY_CLASSES, className)} {...props} />
  );
}

/** The bottom safe-area inset: the Android host's variable, else the platform's, else nothing. */
export function SafeAreaSpacer({ className }: { className?: string }) {
  return (
    <div
      aria-hidden
      data-slot="safe-area-spacer"
      className={mergeClassNames('shrink-0', className)}
      style={{ height: 'var(--android-sab, env(safe-area-inset-bottom, 0px))' }}
    />
  );
}

export interface DialogContentProps extends ComponentProps<typeof DialogPrimitive.Content> {
  showCloseButton?: boolean;
  /** Draw the overlay even when this dialog opens over another one. */
  forceOverlay?: boolean;
}

/**
 * Whether a dialog other than `closing` is open. A dialog that closes gives
 * the focus back to where it was only when none is: a dialog opened meanwhile
 * (the completed sale after the payment, say) keeps the focus it set, rather
 * than losing it when the closing one's exit animation ends a moment later.
 */
export function otherDialogOpen(closing?: Element | null): boolean {
  for (const el of document.querySelectorAll('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]')) {
    if (el !== closing) return true;
  }
  return false;
}

export function DialogContent({
  className,
  children,
  showCloseButton = true,
  forceOverlay = false,
  onCloseAutoFocus,
  ...props
}: DialogContentProps) {
  const { t } = useI18n();
  const nested = useContext(NestedDialogContext);
  return (
    // Given the body outright, the portal draws the dialog in the pass that opens it; left to find the body once
    // mounted, it would draw nothing then and the dialog in a second pass, the page laid out in between.
    <DialogPortal container={document.body}>
      {!nested || forceOverlay ? <DialogOverlay /> : null}
      <DialogPrimitive.Content
        data-slot="dialog-content"
        className={mergeClassNames(
          'fixed z-50 bg-background text-foreground shadow-lg outline-none',
          // Phones: the whole screen, sliding in from the end edge; the first scrolling child takes the room.
          'max-sm:inset-0 max-sm:flex max-sm:flex-col max-sm:gap-4 max-sm:overflow-hidden max-sm:p-4 max-sm:[&>[class*=overflow-]]:min-h-0 max-sm:[&>[class*=overflow-]]:flex-1',
          'max-sm:data-[state=open]:animate-in max-sm:data-[state=open]:slide-in-from-right max-sm:rtl:data-[state=open]:slide-in-from-left',
          // From 640 px: centred, up to 28 rem wide and 92 % of the dynamic viewport high.
          'sm:top-1/2 sm:left-1/2 sm:grid sm:max-h-[92dvh] sm:w-full sm:max-w-md sm:-translate-x-1/2 sm:-translate-y-1/2 sm:gap-4 sm:overflow-y-auto sm:rounded-2xl sm:border sm:p-6',
          'sm:duration-150 sm:data-[state=open]:animate-in sm:data-[state=open]:fade-in-0 sm:data-[state=open]:zoom-in-95 sm:data-[state=closed]:animate-out sm:data-[state=closed]:fade-out-0 sm:data-[state=closed]:zoom-out-95',
          className,
        )}
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          if (!event.defaultPrevented && otherDialogOpen(event.currentTarget instanceof Element ? event.currentTarget : null)) {
            event.preventDefault();
          }
        }}
        {...props}
      >
        <NestedDialogContext.Provider value={true}>{children}</NestedDialogContext.Provider>
        {showCloseButton ? (
          <DialogPrimitive.Close
            data-slot="dialog-close"
            aria-label={t('common.close')}
            title={t('common.close')}
            className="absolute end-4 top-4 rounded-full p-1 opacity-70 transition-opacity hover:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none max-sm:hidden [&_svg]:size-4"
          >
            <XIcon />
          </DialogPrimitive.Close>
        ) : null}
        <SafeAreaSpacer className="sm:hidden" />
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="dialog-header"
      className={mergeClassNames('flex flex-col gap-2 text-start', className)}
      {...props}
    />
  );
}

export interface DialogFooterProps extends ComponentProps<'div'> {
  /** Adds an outline "Close" button. */
  showCloseButton?: boolean;
}

export function DialogFooter({ className, showCloseButton = false, children, ...props }: DialogFooterProps) {
  const { t } = useI18n();
  return (
    <div
      data-slot="dialog-footer"
      // Buttons wrap onto a second row rather than widen the dialog: three long labels (Roman Urdu, a large
      // font size) would otherwise set the dialog's minimum width and scroll it sideways.
      className={mergeClassNames('flex flex-col-reverse gap-2 sm:flex-row sm:flex-wrap sm:justify-end', className)}
      {...props}
    >
      {children}
      {showCloseButton ? (
        <DialogPrimitive.Close asChild>
          <Button variant="outline">{t('common.close')}</Button>
        </DialogPrimitive.Close>
      ) : null}
    </div>
  );
}

export function DialogTitle({ className, children, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  const { t } = useI18n();
  return (
    <div className="flex items-center gap-2">
      <DialogPrimitive.Close
        aria-label={t('common.back')}
        title={t('common.back')}
        className="-ms-1 inline-flex size-8 shrink-0 items-center justify-center rounded-full hover:bg-muted sm:hidden [&_svg]:size-5"
      >
        <ArrowLeftIcon className="rtl:-scale-x-100" />
      </DialogPrimitive.Close>
      <DialogPrimitive.Title
        data-slot="dialog-title"
        className={mergeClassNames('min-w-0 flex-1 text-lg leading-tight font-semibold', className)}
        {...props}
      >
        {children}
      </DialogPrimitive.Title>
    </div>
  );
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={mergeClassNames('text-sm text-muted-foreground [&_a]:underline [&_a]:underline-offset-4', className)}
      {...props}
    />
  );
}

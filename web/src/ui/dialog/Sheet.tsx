import * as DialogPrimitive from '@radix-ui/react-dialog';
import { XIcon } from 'lucide-react';
import { useContext, type ComponentProps } from 'react';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import type { BackHistoryMode } from './backHistory';
import { NestedDialogContext, OVERLAY_CLASSES, SafeAreaSpacer, useModalOpenState } from './Dialog';

export interface SheetProps extends ComponentProps<typeof DialogPrimitive.Root> {
  enableBackHistory?: BackHistoryMode;
}

/** A panel fixed to one edge; Back closes it like a dialog. */
export function Sheet({ open, defaultOpen, onOpenChange, enableBackHistory = true, ...props }: SheetProps) {
  const [isOpen, change] = useModalOpenState(open, defaultOpen, onOpenChange, enableBackHistory);
  return <DialogPrimitive.Root data-slot="sheet" open={isOpen} onOpenChange={change} {...props} />;
}

export function SheetTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="sheet-trigger" {...props} />;
}

export function SheetClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="sheet-close" {...props} />;
}

export type SheetSide = 'right' | 'left' | 'top' | 'bottom';

// "right" and "left" follow the reading direction: in right-to-left pages a
// "right" sheet comes from the end edge, which is on the left.
const SIDE_CLASSES: Readonly<Record<SheetSide, string>> = {
  right:
    'inset-y-0 end-0 h-full w-3/4 border-s sm:max-w-sm data-[state=open]:slide-in-from-right rtl:data-[state=open]:slide-in-from-left data-[state=closed]:slide-out-to-right rtl:data-[state=closed]:slide-out-to-left',
  left: 'inset-y-0 start-0 h-full w-3/4 border-e sm:max-w-sm data-[state=open]:slide-in-from-left rtl:data-[state=open]:slide-in-from-right data-[state=closed]:slide-out-to-left rtl:data-[state=closed]:slide-out-to-right',
  top: 'inset-x-0 top-0 h-auto border-b data-[state=open]:slide-in-from-top data-[state=closed]:slide-out-to-top',
  bottom: 'inset-x-0 bottom-0 h-auto border-t data-[state=open]:slide-in-from-bottom data-[state=closed]:slide-out-to-bottom',
};

export interface SheetContentProps extends ComponentProps<typeof DialogPrimitive.Content> {
  side?: SheetSide;
  showCloseButton?: boolean;
}

export function SheetContent({ className, children, side = 'right', showCloseButton = true, ...props }: SheetContentProps) {
  const { t } = useI18n();
  const nested = useContext(NestedDialogContext);
  return (
    <DialogPrimitive.Portal>
      {nested ? null : <DialogPrimitive.Overlay data-slot="sheet-overlay" data-page-cover className={OVERLAY_CLASSES} />}
      <DialogPrimitive.Content
        data-slot="sheet-content"
        data-side={side}
        className={mergeClassNames(
          'fixed z-50 flex flex-col gap-4 bg-background text-foreground shadow-lg outline-none transition ease-in-out data-[state=open]:animate-in data-[state=open]:duration-300 data-[state=closed]:animate-out data-[state=closed]:duration-200',
          SIDE_CLASSES[side],
          className,
        )}
        {...props}
      >
        <NestedDialogContext.Provider value={true}>{children}</NestedDialogContext.Provider>
        {showCloseButton ? (
          <DialogPrimitive.Close
            data-slot="sheet-close"
            aria-label={t('common.close')}
            title={t('common.close')}
            className="absolute end-4 top-4 rounded-full p-1 opacity-70 transition-opacity hover:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none [&_svg]:size-4"
          >
            <XIcon />
          </DialogPrimitive.Close>
        ) : null}
        {side === 'bottom' ? <SafeAreaSpacer /> : null}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

export function SheetHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="sheet-header" className={mergeClassNames('flex flex-col gap-1.5 p-4', className)} {...props} />;
}

export function SheetFooter({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="sheet-footer" className={mergeClassNames('mt-auto flex flex-col gap-2 p-4', className)} {...props} />;
}

export function SheetTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title data-slot="sheet-title" className={mergeClassNames('font-semibold', className)} {...props} />;
}

export function SheetDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="sheet-description"
      className={mergeClassNames('text-sm text-muted-foreground', className)}
      {...props}
    />
  );
}

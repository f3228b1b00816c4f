import * as DialogPrimitive from '@radix-ui/react-dialog';
import { createContext, useContext, useRef, useState, type ComponentProps, type PointerEvent as ReactPointerEvent } from 'react';
import { mergeClassNames } from '../../lib/classNames';
import type { BackHistoryMode } from './backHistory';
import { NestedDialogContext, OVERLAY_CLASSES, SafeAreaSpacer, useModalOpenState } from './Dialog';

export interface DrawerProps extends ComponentProps<typeof DialogPrimitive.Root> {
  enableBackHistory?: BackHistoryMode;
}

/** A bottom drawer for phones (where a desktop shows a popover); dragged down, it closes. */
const DrawerCloseContext = createContext<() => void>(() => undefined);

export function Drawer({ open, defaultOpen, onOpenChange, enableBackHistory = true, ...props }: DrawerProps) {
  const [isOpen, change] = useModalOpenState(open, defaultOpen, onOpenChange, enableBackHistory);
  return (
    <DrawerCloseContext.Provider
      value={() => {
        change(false);
      }}
    >
      <DialogPrimitive.Root data-slot="drawer" open={isOpen} onOpenChange={change} {...props} />
    </DrawerCloseContext.Provider>
  );
}

export function DrawerTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="drawer-trigger" {...props} />;
}

export function DrawerPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="drawer-portal" {...props} />;
}

export function DrawerClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="drawer-close" {...props} />;
}

export function DrawerOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay data-slot="drawer-overlay" data-page-cover className={mergeClassNames(OVERLAY_CLASSES, className)} {...props} />
  );
}

/** A drag further than this share of the drawer's height, or a quick flick, closes it. */
const CLOSE_SHARE = 0.3;
const FLICK_PX_PER_MS = 0.5;

interface Drag {
  pointerId: number;
  startY: number;
  startAt: number;
}

export function DrawerContent({ className, children, style, ...props }: ComponentProps<typeof DialogPrimitive.Content>) {
  const nested = useContext(NestedDialogContext);
  const contentRef = useRef<HTMLDivElement>(null);
  const close = useContext(DrawerCloseContext);
  const drag = useRef<Drag | null>(null);
  const [offset, setOffset] = useState(0);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    drag.current = { pointerId: event.pointerId, startY: event.clientY, startAt: event.timeStamp };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d?.pointerId !== event.pointerId) return;
    setOffset(Math.max(0, event.clientY - d.startY));
  };
  const onPointerEnd = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d?.pointerId !== event.pointerId) return;
    drag.current = null;
    const moved = Math.max(0, event.clientY - d.startY);
    const elapsed = Math.max(1, event.timeStamp - d.startAt);
    const height = contentRef.current?.getBoundingClientRect().height ?? 0;
    setOffset(0);
    if (event.type === 'pointerup' && moved > 0 && (moved > height * CLOSE_SHARE || moved / elapsed > FLICK_PX_PER_MS)) {
      close();
    }
  };

  return (
    <DrawerPortal>
      {nested ? null : <DrawerOverlay />}
      <DialogPrimitive.Content
        ref={contentRef}
        data-slot="drawer-content"
        className={mergeClassNames(
          'fixed inset-x-0 bottom-0 z-50 flex max-h-[80vh] flex-col rounded-t-2xl border-t bg-background text-foreground shadow-lg outline-none data-[state=open]:animate-in data-[state=open]:slide-in-from-bottom data-[state=closed]:animate-out data-[state=closed]:slide-out-to-bottom',
          className,
        )}
        style={{ ...style, transform: offset ? `translateY(${offset}px)` : style?.transform }}
        {...props}
      >
        <div
          data-slot="drawer-handle"
          className="flex shrink-0 cursor-grab touch-none justify-center py-3"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerEnd}
          onPointerCancel={onPointerEnd}
        >
          <div className="h-1.5 w-12 rounded-full bg-muted" />
        </div>
        <NestedDialogContext.Provider value={true}>{children}</NestedDialogContext.Provider>
        <SafeAreaSpacer />
      </DialogPrimitive.Content>
    </DrawerPortal>
  );
}

export function DrawerHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="drawer-header" className={mergeClassNames('flex flex-col gap-1 px-4 pb-2', className)} {...props} />;
}

export function DrawerFooter({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="drawer-footer" className={mergeClassNames('mt-auto flex flex-col gap-2 p-4', className)} {...props} />;
}

export function DrawerTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title data-slot="drawer-title" className={mergeClassNames('font-semibold', className)} {...props} />;
}

export function DrawerDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="drawer-description"
      className={mergeClassNames('text-sm text-muted-foreground', className)}
      {...props}
    />
  );
}

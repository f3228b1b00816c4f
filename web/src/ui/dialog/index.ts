export { DIALOG_HISTORY_KEY, InsideUrlDialogContext, useBackHistory } from './backHistory';
export type { BackHistoryMode } from './backHistory';
export {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogOverlay,
  DialogPortal,
  DialogTitle,
  DialogTrigger,
  otherDialogOpen,
} from './Dialog';
export type { DialogContentProps, DialogFooterProps, DialogProps } from './Dialog';
export {
  Sheet,
  SheetClose,
  SheetContent,
  SheetDescription,
  SheetFooter,
  SheetHeader,
  SheetTitle,
  SheetTrigger,
} from './Sheet';
export type { SheetContentProps, SheetProps, SheetSide } from './Sheet';
export {
  Drawer,
  DrawerClose,
  DrawerContent,
  DrawerDescription,
  DrawerFooter,
  DrawerHeader,
  DrawerOverlay,
  DrawerPortal,
  DrawerTitle,
  DrawerTrigger,
} from './Drawer';
export type { DrawerProps } from './Drawer';
export { ConfirmDialog, phraseMatches } from './ConfirmDialog';
export type { ConfirmDialogProps } from './ConfirmDialog';
export { ProgressBar } from './ProgressBar';
export type { ProgressBarProps } from './ProgressBar';

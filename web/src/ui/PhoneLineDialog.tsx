/**
 * `PhoneLineDialog`: one line of a document being typed on a phone, in a
 * dialog of its own ("Item {n}"): the line's fields one under another, then
 * "Add another" (the caller starts a fresh line and shows it here), a
 * remove button and "Done". The editor keeps the line's values and decides
 * which box gets the focus: the dialog does not move it on opening. A
 * scanner typing into its boxes feeds the page's scanner, as the line's
 * boxes do on a wide screen.
 */
import { Trash2Icon } from 'lucide-react';
import type { FocusEventHandler, KeyboardEventHandler, ReactNode } from 'react';
import { formatMoney } from '../lib/money';
import { useI18n } from '../i18n';
import { Button } from './Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from './dialog';

export interface PhoneLineField {
  id: string;
  label: string;
  content: ReactNode;
}

export interface PhoneLineDialogProps {
  open: boolean;
  title: string;
  /** A short description of the line read out with the title (its product, say). */
  description?: string;
  fields: readonly PhoneLineField[];
  addAnotherLabel: string;
  removeLabel: string;
  onAddAnother: () => void;
  onRemove: () => void;
  onClose: () => void;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  onFocus?: FocusEventHandler<HTMLDivElement>;
}

export function PhoneLineDialog({ open, title, description, fields, addAnotherLabel, removeLabel, onAddAnother, onRemove, onClose, onKeyDown, onFocus }: PhoneLineDialogProps) {
  const { t } = useI18n();
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      <DialogContent data-line-dialog data-page-scans onOpenAutoFocus={(e) => { e.preventDefault(); }} onKeyDown={onKeyDown} onFocus={onFocus}>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription className={description ? undefined : 'sr-only'}>{description ?? title}</DialogDescription>
        </DialogHeader>
        <div className="grid content-start gap-3 overflow-y-auto text-sm">
          {fields.map((f) => (
            <div key={f.id} className="grid gap-1" data-line-field={f.id}>
              <span className="text-xs font-medium text-muted-foreground">{f.label}</span>
              <div className="min-w-0">{f.content}</div>
            </div>
          ))}
        </div>
        <DialogFooter>
          <Button type="button" variant="ghost" onClick={onRemove} data-line-remove>
            <Trash2Icon />
            {removeLabel}
          </Button>
          <Button type="button" variant="outline" onClick={onAddAnother} data-line-add-another>
            {addAnotherLabel}
          </Button>
          <Button type="button" onClick={onClose} data-line-done>
            {t('common.done')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface PhoneLineCardProps {
  /** The line's place on the document, from 0. */
  index: number;
  /** The line's product as typed, blank while none is. */
  name: string;
  /** Shown for a line without its product yet ("Tap to fill in"). */
  emptyLabel: string;
  /** The line's total, when its figures make one. */
  totalCents?: number | null;
  /** The quantity and price in brief ("2 ctn × 1,440"), when any is given. */
  detail?: string | null;
  /** A box of the line is refused: the card is marked so. */
  faulty: boolean;
  onOpen: () => void;
}

/** A line of the document on a phone: its number, product, quantity and total; a tap opens its dialog. */
export function PhoneLineCard({ index, name, emptyLabel, totalCents, detail, faulty, onOpen }: PhoneLineCardProps) {
  return (
    <li>
      <button
        type="button"
        className={`grid w-full gap-0.5 rounded-md border p-2 text-start text-sm ${faulty ? 'border-destructive' : ''}`}
        aria-invalid={faulty || undefined}
        data-line-card={index}
        onClick={onOpen}
      >
        <span className="flex justify-between gap-2">
          <span className="min-w-0 truncate font-medium" data-card-label>
            {/* The point stays outside the number run so right to left it falls between the number and the name, as on the receipt. */}
            <bdi dir="ltr" className="tabular-nums">{index + 1}</bdi>. <bdi>{name.trim() || emptyLabel}</bdi>
          </span>
          {totalCents !== null && totalCents !== undefined ? <bdi dir="ltr" className="tabular-nums" data-card-total>{formatMoney(totalCents)}</bdi> : null}
        </span>
        {detail ? (
          <bdi dir="ltr" className="text-xs text-muted-foreground" data-card-qty>
            {detail}
          </bdi>
        ) : null}
      </button>
    </li>
  );
}

/**
 * The barcode field of the item editor: typed or wedge-scanned input, the
 * camera on small screens, and the list of extra barcodes that ring up the
 * same item.
 */
import { BarcodeIcon, LoaderCircleIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentProps, type KeyboardEvent } from 'react';
import { useI18n } from '../i18n';
import { substitute } from '../i18n/lookup';
import { mergeClassNames } from '../lib/classNames';
import { useIsMobile } from '../lib/useIsMobile';
import type { MessageKey } from '../messages';
import { Button } from '../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';
import { Input } from '../ui/form';
import type { ExtraBarcode } from './barcodes';
import { CameraScanButton } from './CameraScan';
import { barcodeKey } from './textKeys';

export const BARCODE_MAX_LENGTH = 255;
export const BARCODE_LABEL_MAX_LENGTH = 60;

/** true: the camera button on small screens only; "always"; false: never. */
export type CameraMode = boolean | 'always';

export function useCameraShown(camera: CameraMode): boolean {
  const mobile = useIsMobile();
  return camera === 'always' || (camera && mobile);
}

/** Whether some other item already uses a code; answers true when taken. */
export type BarcodeDuplicateCheck = (code: string) => Promise<boolean>;

export interface BarcodeInputProps extends Omit<ComponentProps<'input'>, 'value' | 'onChange' | 'type'> {
  value: string;
  onValueChange: (value: string) => void;
  /** With `onExtrasChange`, the extra barcodes become editable from the field. */
  extras?: readonly ExtraBarcode[];
  onExtrasChange?: (extras: ExtraBarcode[]) => void;
  /** Asked before an extra barcode joins the list. */
  checkDuplicate?: BarcodeDuplicateCheck;
  duplicate?: boolean;
  invalid?: boolean;
  camera?: CameraMode;
}

export function BarcodeInput({
  value,
  onValueChange,
  extras,
  onExtrasChange,
  checkDuplicate,
  duplicate = false,
  invalid = false,
  camera = true,
  className,
  ...inputProps
}: BarcodeInputProps) {
  const { t } = useI18n();
  const cameraShown = useCameraShown(camera);
  const [listOpen, setListOpen] = useState(false);
  const bad = duplicate || invalid;
  const extrasEditable = extras !== undefined && onExtrasChange !== undefined;
  const count = (value.trim() ? 1 : 0) + (extras?.length ?? 0);
  const extrasTitle = count > 1 ? substitute(t('products.extraBarcodes.countTooltip'), { count }) : t('products.extraBarcodes.addTooltip');

  return (
    <div className="flex items-center gap-1" data-barcode-input="">
      <Input
        inputMode="numeric"
        autoComplete="off"
        maxLength={BARCODE_MAX_LENGTH}
        placeholder={t('products.variant.barcodePlaceholder')}
        {...inputProps}
        value={value}
        aria-invalid={bad || undefined}
        data-fine={!bad && value.trim() ? '' : undefined}
        className={mergeClassNames('flex-1 font-mono placeholder:font-sans', !bad && value.trim() ? 'border-emerald-500 ring-[3px] ring-emerald-500/20' : '', className)}
        onChange={(e) => {
          onValueChange(e.target.value);
        }}
      />
      {cameraShown ? (
        <CameraScanButton
          title={t('pos.scanCamera')}
          onScan={(code) => {
            onValueChange(code.trim());
          }}
        />
      ) : null}
      {extrasEditable ? (
        <>
          <Button
            variant="outline"
            size={count > 1 ? 'sm' : 'icon-sm'}
            className={count > 1 ? 'gap-1 px-2' : undefined}
            title={extrasTitle}
            aria-label={extrasTitle}
            data-extra-barcodes-button=""
            onClick={() => {
              setListOpen(true);
            }}
          >
            <BarcodeIcon />
            {count > 1 ? <span className="tabular-nums" data-barcode-count="">{count}</span> : <PlusIcon className="-ms-1 size-3" />}
          </Button>
          <ExtraBarcodesDialog
            open={listOpen}
            onOpenChange={setListOpen}
            primary={value}
            value={extras}
            onChange={onExtrasChange}
            checkDuplicate={checkDuplicate}
          />
        </>
      ) : null}
    </div>
  );
}

export interface ExtraBarcodesDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The item's main barcode, listed first. */
  primary: string;
  value: readonly ExtraBarcode[];
  onChange: (extras: ExtraBarcode[]) => void;
  checkDuplicate?: BarcodeDuplicateCheck;
}

export function ExtraBarcodesDialog({ open, onOpenChange, primary, value, onChange, checkDuplicate }: ExtraBarcodesDialogProps) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const cameraShown = useCameraShown(true);
  const [text, setText] = useState('');
  const [error, setError] = useState<MessageKey | null>(null);
  const [checking, setChecking] = useState(false);
  const fieldRef = useRef<HTMLInputElement>(null);
  // Only the latest duplicate question counts.
  const ticket = useRef(0);
  const latest = useRef({ value, onChange, primary, text });
  useEffect(() => {
    latest.current = { value, onChange, primary, text };
  });

  const refusal = (code: string, list: readonly ExtraBarcode[], main: string): MessageKey | null => {
    const key = barcodeKey(code);
    if (!key) return 'products.extraBarcodes.invalid';
    if (key === barcodeKey(main)) return 'products.extraBarcodes.isPrimary';
    if (list.some((b) => barcodeKey(b.code) === key)) return 'products.extraBarcodes.alreadyInList';
    return null;
  };

  /** Adds a typed or scanned code; a refused scan is left in the field like a typed one. */
  const add = async (raw: string, scanned = false) => {
    const code = raw.trim();
    if (!code) return;
    ticket.current += 1;
    const mine = ticket.current;
    const refuse = (why: MessageKey) => {
      setChecking(false);
      setError(why);
      if (scanned) setText(code);
    };
    const first = refusal(code, value, primary);
    if (first) {
      refuse(first);
      return;
    }
    if (checkDuplicate) {
      setError(null);
      setChecking(true);
      let taken: boolean;
      try {
        taken = await checkDuplicate(code);
      } catch {
        // The check is advisory; saving checks the database again.
        taken = false;
      }
      if (mine !== ticket.current) return;
      setChecking(false);
      if (taken) {
        refuse('products.extraBarcodes.takenElsewhere');
        return;
      }
    }
    // The list may have changed while the check ran.
    const now = latest.current;
    const late = refusal(code, now.value, now.primary);
    if (late) {
      refuse(late);
      return;
    }
    now.onChange([...now.value, { code }]);
    // Text typed while the check ran is the next code: it stays.
    if (scanned || now.text.trim() === code) setText('');
    setError(null);
    fieldRef.current?.focus();
  };

  const setLabel = (index: number, label: string) => {
    onChange(value.map((b, i) => (i !== index ? b : label ? { ...b, label } : { code: b.code })));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    void add(text);
  };

  const main = primary.trim();
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) {
          // Reopened, the list starts from an empty field again.
          ticket.current += 1;
          setChecking(false);
          setText('');
          setError(null);
        }
        onOpenChange(next);
      }}
      enableBackHistory="always"
    >
      <DialogContent data-extra-barcodes-dialog="">
        <DialogHeader>
          <DialogTitle>{t('products.extraBarcodes.title')}</DialogTitle>
          <DialogDescription>{t('products.extraBarcodes.description')}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-1">
          <div className="flex items-center gap-1">
            <Input
              ref={fieldRef}
              value={text}
              inputMode="numeric"
              maxLength={BARCODE_MAX_LENGTH}
              className="flex-1 font-mono placeholder:font-sans"
              placeholder={t('products.extraBarcodes.addPlaceholder')}
              aria-label={t('products.extraBarcodes.addPlaceholder')}
              aria-invalid={error ? true : undefined}
              data-extra-barcode-field=""
              onChange={(e) => {
                setText(e.target.value);
                setError(null);
              }}
              onKeyDown={onKeyDown}
            />
            {cameraShown ? (
              <CameraScanButton
                title={t('pos.scanCamera')}
                onScan={(code) => {
                  void add(code, true);
                }}
              />
            ) : null}
            <Button
              size="icon-sm"
              title={t('common.add')}
              aria-label={t('common.add')}
              aria-busy={checking || undefined}
              disabled={!text.trim()}
              data-extra-barcode-add=""
              onClick={() => {
                void add(text);
              }}
            >
              {checking ? <LoaderCircleIcon className="animate-spin" /> : <PlusIcon />}
            </Button>
          </div>
          {error ? (
            <p role="alert" className="text-xs text-destructive" data-extra-barcode-error="">
              {t(error)}
            </p>
          ) : null}
        </div>
        <ul className="grid content-start gap-1.5 overflow-y-auto" data-extra-barcode-list="">
          {main ? (
            <li className="flex items-center gap-2 rounded-md bg-muted/60 px-3 py-2" data-primary-barcode="">
              <span className="min-w-0 flex-1 truncate font-mono text-sm" dir="ltr">{main}</span>
              <span className="rounded-full bg-primary/10 px-2 py-0.5 text-xs text-primary">{t('products.extraBarcodes.primary')}</span>
            </li>
          ) : null}
          {value.map((b, i) => (
            <li key={barcodeKey(b.code)} className="grid grid-cols-[minmax(0,1fr)_minmax(0,1fr)_auto] items-center gap-2" data-extra-barcode={b.code}>
              <span className="truncate px-1 font-mono text-sm" dir="ltr">{b.code}</span>
              <Input
                value={b.label ?? ''}
                maxLength={BARCODE_LABEL_MAX_LENGTH}
                placeholder={t('products.extraBarcodes.namePlaceholder')}
                aria-label={`${t('products.extraBarcodes.namePlaceholder')}: ${b.code}`}
                className="h-8"
                onChange={(e) => {
                  setLabel(i, e.target.value);
                }}
                onBlur={(e) => {
                  setLabel(i, e.target.value.trim());
                }}
              />
              <Button
                variant="ghost"
                size="icon-sm"
                title={t('common.remove')}
                aria-label={`${t('common.remove')}: ${b.code}`}
                onClick={() => {
                  onChange(value.filter((_, j) => j !== i));
                }}
              >
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
        {value.length === 0 ? (
          <p className="text-center text-sm text-muted-foreground" data-extra-barcodes-empty="">
            {t(mobile ? 'products.extraBarcodes.emptyMobile' : 'products.extraBarcodes.empty')}
          </p>
        ) : null}
        <DialogFooter showCloseButton />
      </DialogContent>
    </Dialog>
  );
}

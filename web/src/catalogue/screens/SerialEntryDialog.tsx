/**
 * `SerialEntryDialog`: the serial numbers (IMEIs) of units coming into
 * stock, scanned or typed one at a time (Enter adds one), each with its
 * condition, and optionally its own cost and compliance text. A serial is
 * refused when it is empty, already in the list, on another line of the
 * same document (`takenElsewhere`, normalised) or held by a stored unit
 * (any status) that does not belong to `exemptPurchaseId`; the check runs
 * 250 ms after typing stops and again on Enter. Entries marked `locked`
 * (units already sold) are shown but cannot be edited or removed. The
 * caller mounts it when it opens, so each opening starts from `entries`.
 *
 * Keys: Enter adds (or saves the entry being edited); Ctrl/Cmd+Enter is
 * Done, which first takes in a serial still in the box. Closing with
 * changes asks whether to discard them, keep them, or stay.
 */
import { PencilIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button } from '../../ui/Button';
import { InlineUnsavedPrompt } from '../../ui/EditorParts';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { CameraScanButton } from '../CameraScan';
import { COMPLIANCE_PRESETS, getSerialUnitBySerial, normalizeSerial, SERIAL_CONDITIONS, type SerialCondition, type SerialUnit } from '../serials';
import { serialProblem, typedSerial, typedUnitCost, type EnteredSerial } from './serialEntry';

export type { EnteredSerial } from './serialEntry';

export interface SerialEntryDialogProps {
  open: boolean;
  productName: string;
  sku?: string | null;
  entries: readonly EnteredSerial[];
  /** Normalised serials already on other lines of the same document. */
  takenElsewhere?: ReadonlySet<string> | readonly string[];
  /** Stored units of this purchase are no clash (editing it). */
  exemptPurchaseId?: string | null;
  /** Stored units shown read-only below the entries, with their status. */
  existing?: readonly SerialUnit[];
  description?: string;
  showCost?: boolean;
  onClose: () => void;
  onConfirm: (serials: EnteredSerial[]) => void;
}

const PROBLEM_TEXT: Record<'serialRequired' | 'imeiTooLong' | 'duplicate' | 'duplicateOtherLine' | 'existsInInventory', MessageKey> = {
  serialRequired: 'purchases.serialDialog.serialRequired',
  imeiTooLong: 'serial.errors.imeiTooLong',
  duplicate: 'purchases.serialDialog.duplicate',
  duplicateOtherLine: 'purchases.serialDialog.duplicateOtherLine',
  existsInInventory: 'purchases.serialDialog.existsInInventory',
};
const STATUS_TEXT: Record<string, MessageKey> = {
  in_stock: 'serial.status.inStock',
  sold: 'serial.status.sold',
  returned: 'serial.status.returned',
  rma: 'serial.status.rma',
  written_off: 'serial.status.writtenOff',
};
/** The focus is tried again while the dialog's opening animation may still take it. */
const FOCUS_RETRIES_MS = [0, 80, 200, 400];
const CHECK_DELAY_MS = 250;

export function SerialEntryDialog(props: SerialEntryDialogProps) {
  return props.open ? <SerialEntryBody {...props} /> : null;
}

function SerialEntryBody({
  productName,
  sku,
  entries,
  takenElsewhere = [],
  exemptPurchaseId = null,
  existing = [],
  description,
  showCost = true,
  onClose,
  onConfirm,
}: SerialEntryDialogProps) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const [list, setList] = useState<EnteredSerial[]>(() => entries.map((e) => ({ ...e })));
  const [text, setText] = useState('');
  const [cost, setCost] = useState('');
  const [compliance, setCompliance] = useState('');
  const [condition, setCondition] = useState<SerialCondition>('new');
  /** The entry loaded into the boxes, and the boxes' condition and compliance from before. */
  const [editing, setEditing] = useState<{ index: number; condition: SerialCondition; compliance: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [changed, setChanged] = useState(false);
  const serialRef = useRef<HTMLInputElement>(null);
  // The list as the last taken code left it: codes are checked one after another, each against
  // the ones taken before it, while the box is already free for the next.
  const listNow = useRef(list);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const checkSeq = useRef(0);
  const taken = takenElsewhere instanceof Set ? takenElsewhere : new Set(takenElsewhere as readonly string[]);

  const focusSerial = (select = false) => {
    for (const ms of FOCUS_RETRIES_MS) {
      setTimeout(() => {
        const el = serialRef.current;
        if (!el) return;
        if (document.activeElement !== el) el.focus();
        if (select) el.select();
      }, ms);
    }
  };
  useEffect(() => { focusSerial(); }, []);

  /** The first problem of a serial, the inventory asked last; null when it may be taken. */
  const problem = async (serial: string, skip: number | null, against: readonly EnteredSerial[] = listNow.current): Promise<string | null> => {
    const local = serialProblem(serial, against, skip, taken);
    if (local) return t(PROBLEM_TEXT[local]);
    // An entry that came in with the document (editing) is its own unit, not a clash.
    const own = skip !== null && normalizeSerial(against[skip]?.serial_no) === normalizeSerial(serial);
    if (own) return null;
    try {
      const unit = await getSerialUnitBySerial(serial);
      if (unit && (!exemptPurchaseId || unit.purchase_id !== exemptPurchaseId)) return t(PROBLEM_TEXT.existsInInventory);
    } catch {
      // The inventory could not be asked: the save's own check still refuses a stored serial.
    }
    return null;
  };

  // The check while typing; an empty box says nothing until Enter.
  useEffect(() => {
    const seq = ++checkSeq.current;
    if (!normalizeSerial(text)) return;
    const timer = setTimeout(() => {
      void problem(text, editing?.index ?? null).then((p) => {
        if (seq !== checkSeq.current) return;
        setError(p);
        setRefused(null);
      });
    }, CHECK_DELAY_MS);
    return () => { clearTimeout(timer); };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the check reads the list as it is when it runs
  }, [text, editing]);

  const entryOf = (serial: string): EnteredSerial => ({
    serial_no: typedSerial(serial),
    condition,
    cost: typedUnitCost(cost),
    compliance_status: compliance.trim() || null,
  });


  /** Takes in one code; answers the list with it, or null when it was refused (the box then holds it, unless a next code is being typed there). */
  const take = async (serial: string, edited: typeof editing): Promise<EnteredSerial[] | null> => {
    const p = await problem(serial, edited?.index ?? null, listNow.current);
    if (p) {
      setError(p);
      // The refused code goes back into an empty box; with a next code already there it is named below the words.
      if (serialRef.current?.value) setRefused(typedSerial(serial));
      else {
        setRefused(null);
        setText(typedSerial(serial));
      }
      focusSerial(true);
      return null;
    }
    const entry = entryOf(serial);
    const before = listNow.current;
    const next = edited ? before.map((e, i) => (i === edited.index ? entry : e)) : [...before, entry];
    listNow.current = next;
    setList(next);
    setChanged(true);
    setError(null);
    setRefused(null);
    focusSerial();
    return next;
  };

  /**
   * Each Enter ends one code: the box is emptied at once, so keys typed while
   * the code is checked begin the next one, and the codes are taken in the
   * order they were ended.
   */
  const commit = (serial: string): Promise<EnteredSerial[] | null> => {
    ++checkSeq.current;
    const edited = editing;
    setText('');
    setCost('');
    if (edited) {
      setCondition(edited.condition);
      setCompliance(edited.compliance);
      setEditing(null);
    }
    const run = queue.current.then(() => take(serial, edited));
    queue.current = run.catch(() => null);
    return run;
  };

  const done = async () => {
    if (text.trim() || editing) {
      const next = await commit(text);
      if (!next) return;
    }
    await queue.current;
    onConfirm(listNow.current);
    onClose();
  };

  const startEdit = (index: number) => {
    const e = list[index];
    if (!e || e.locked) return;
    setEditing({ index, condition, compliance });
    setText(e.serial_no);
    setCost(e.cost === null || e.cost === undefined ? '' : String(e.cost));
    setCondition(e.condition);
    setCompliance(e.compliance_status ?? '');
    setError(null);
    focusSerial(true);
  };
  const cancelEdit = () => {
    if (!editing) return;
    setCondition(editing.condition);
    setCompliance(editing.compliance);
    setEditing(null);
    setText('');
    setCost('');
    setError(null);
    focusSerial();
  };

  const keys = (e: ReactKeyboardEvent) => {
    if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
    // Enter on a button presses that button.
    if (e.target instanceof HTMLButtonElement && !e.ctrlKey && !e.metaKey) return;
    e.preventDefault();
    if (e.ctrlKey || e.metaKey) void done();
    else void commit(serialRef.current?.value ?? text);
  };
  const close = () => {
    if (changed || text.trim()) setAsking(true);
    else onClose();
  };

  // Newest first; the index kept is the entry's place in the list.
  const shown = list.map((e, i) => ({ e, i })).reverse();

  return (
    <Dialog open onOpenChange={(o) => { if (!o) close(); }}>
      <DialogContent data-serial-entry onKeyDown={keys}>
        <DialogHeader>
          <DialogTitle>{t('purchases.scanSerials')}</DialogTitle>
          <DialogDescription>
            <bdi>{productName}</bdi>
            {sku ? <> · <bdi dir="ltr">{sku}</bdi></> : null}
            <span className="block">{description ?? t('purchases.serialDialog.desc')}</span>
          </DialogDescription>
        </DialogHeader>
        {editing ? (
          <p className="text-xs text-muted-foreground" data-serial-editing>
            {t('purchases.serialDialog.editing')}{' '}
            <button type="button" className="underline" onClick={cancelEdit}>{t('common.cancel')}</button>
          </p>
        ) : null}
        <div className="flex flex-wrap gap-2">
          <Input
            ref={serialRef}
            dir="ltr"
            className="min-w-40 flex-1 font-mono"
            value={text}
            placeholder={t('purchases.serialDialog.serialPlaceholder')}
            aria-label={t('purchases.serialDialog.serialPlaceholder')}
            aria-invalid={Boolean(error)}
            onChange={(e) => {
              const next = typedSerial(e.target.value);
              setText(next);
              if (!normalizeSerial(next)) setError(null);
            }}
            data-serial-input
          />
          {mobile ? (
            <CameraScanButton
              title={t('purchases.scanBarcode')}
              onScan={(code) => { setText(typedSerial(code)); void commit(code); }}
            />
          ) : null}
          <select
            className="rounded-md border bg-background px-2 text-sm"
            value={condition}
            aria-label={t('serial.colCondition')}
            onChange={(e) => { setCondition(e.target.value as SerialCondition); }}
            data-serial-condition
          >
            {SERIAL_CONDITIONS.map((c) => <option key={c} value={c}>{t(`serial.condition.${c}` as const)}</option>)}
          </select>
          {showCost ? (
            <Input
              dir="ltr"
              inputMode="decimal"
              className="w-24 text-end"
              value={cost}
              placeholder={t('purchases.serialDialog.unitCostPlaceholder')}
              aria-label={t('purchases.serialDialog.unitCostPlaceholder')}
              onChange={(e) => { setCost(e.target.value); }}
              data-serial-cost
            />
          ) : null}
          <Input
            dir="auto"
            className="w-44"
            maxLength={40}
            value={compliance}
            list="serial-compliance-presets"
            placeholder={t('purchases.serialDialog.compliancePlaceholder')}
            aria-label={t('purchases.serialDialog.compliancePlaceholder')}
            onChange={(e) => { setCompliance(e.target.value); }}
            data-serial-compliance
          />
        </div>
        {error ? <p role="alert" className="text-sm text-destructive" data-serial-error>{error}</p> : null}
        {error && refused ? <bdi dir="ltr" className="block font-mono text-sm text-destructive" data-serial-refused>{refused}</bdi> : null}
        {list.length === 0 && existing.length === 0 ? <p className="text-sm text-muted-foreground">{t('purchases.serialDialog.empty')}</p> : null}
        <ol className="grid max-h-[45vh] gap-1 overflow-auto text-sm" data-serial-list>
          {shown.map(({ e, i }) => (
            <li key={`${e.serial_no}-${String(i)}`} className="flex items-center gap-2 rounded border px-2 py-1" data-serial-entry-row={e.serial_no}>
              <bdi dir="ltr" className="flex-1 font-mono">{e.serial_no}</bdi>
              <span className="text-xs text-muted-foreground">{t(`serial.condition.${e.condition}` as const)}</span>
              {showCost && e.cost !== null && e.cost !== undefined ? <bdi dir="ltr" className="text-xs">{e.cost}</bdi> : null}
              {e.compliance_status ? <bdi className="text-xs uppercase">{e.compliance_status}</bdi> : null}
              {e.locked ? (
                <span className="rounded bg-blue-100 px-1 text-xs text-blue-800" data-serial-locked>{t('purchases.serialSold')}</span>
              ) : (
                <>
                  <Button type="button" size="icon-sm" variant="ghost" aria-label={t('purchases.serialDialog.editing')} onClick={() => { startEdit(i); }}>
                    <PencilIcon />
                  </Button>
                  <Button
                    type="button"
                    size="icon-sm"
                    variant="ghost"
                    aria-label={t('purchases.deleteRowHint')}
                    onClick={() => {
                      if (editing?.index === i) cancelEdit();
                      else if (editing && editing.index > i) setEditing({ ...editing, index: editing.index - 1 });
                      const next = listNow.current.filter((_, k) => k !== i);
                      listNow.current = next;
                      setList(next);
                      setChanged(true);
                    }}
                  >
                    <Trash2Icon />
                  </Button>
                </>
              )}
            </li>
          ))}
          {existing.map((u) => (
            <li key={u.id} className="flex items-center gap-2 rounded border border-dashed px-2 py-1 text-muted-foreground" data-serial-existing={u.id}>
              <bdi dir="ltr" className="flex-1 font-mono">{u.serial_no ?? u.id}</bdi>
              <span className="text-xs">{t(STATUS_TEXT[u.status] ?? 'serial.status.inStock')}</span>
            </li>
          ))}
        </ol>
        <datalist id="serial-compliance-presets">
          {COMPLIANCE_PRESETS.map((p) => <option key={p} value={p} />)}
        </datalist>
        <DialogFooter className="items-center">
          <span className="me-auto text-sm" data-serial-count={list.length}>
            {t('purchases.serialDialog.units')}: <bdi dir="ltr">{list.length}</bdi>
          </span>
          <Button type="button" variant="outline" onClick={close}>{t('common.cancel')}</Button>
          <Button type="button" onClick={() => { void done(); }} data-serial-done>{t('purchases.serialDialog.done')}</Button>
        </DialogFooter>
        {asking ? (
          <InlineUnsavedPrompt marker="serial-unsaved" onStay={() => { setAsking(false); focusSerial(); }} onDiscard={onClose} onSave={() => { setAsking(false); void done(); }} />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}

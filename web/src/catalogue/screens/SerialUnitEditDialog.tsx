/**
 * One unit's condition, warranty, approval and note; an in-stock unit that
 * was damaged, lost or stolen can be written off from here, which takes it
 * out of stock with a loss in its history. Closing it with changes not
 * saved asks first: stay, discard or save.
 */
import { useState } from 'react';
import { usePermission } from '../../access';
import { substitute, useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { useToastStore } from '../../ui/toasts';
import { Button } from '../../ui/Button';
import { InlineUnsavedPrompt } from '../../ui/EditorParts';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input, Label, Textarea } from '../../ui/form';
import { SERIAL_CONDITIONS, updateSerialUnit, writeOffSerialUnit, type SerialCondition, type SerialUnit } from '../serials';
import { ComplianceStatusInput, SerialConditionPicker, SerialStatusBadge } from './SerialUnitParts';

const MAX_WARRANTY_MONTHS = 600;

/** Empty is none; otherwise a whole number of months from 1 to 600, or an error. */
export function parseWarrantyMonths(text: string): number | null | 'invalid' {
  const s = text.trim();
  if (!s) return null;
  if (!/^\d+$/.test(s)) return 'invalid';
  const n = Number(s);
  return n >= 1 && n <= MAX_WARRANTY_MONTHS ? n : 'invalid';
}

const asCondition = (c: string | null): SerialCondition => ((SERIAL_CONDITIONS as readonly string[]).includes(c ?? '') ? (c as SerialCondition) : 'new');

export function SerialUnitEditDialog({ unit, onClose, onSaved }: { unit: SerialUnit; onClose: () => void; onSaved: () => void }) {
  const { t } = useI18n();
  const toast = useToastStore((s) => s.show);
  const mayWriteOff = usePermission('adjust_stock');
  const [condition, setCondition] = useState<SerialCondition>(asCondition(unit.condition));
  const [months, setMonths] = useState(unit.warranty_months ? String(unit.warranty_months) : '');
  const [compliance, setCompliance] = useState(unit.compliance_status ?? '');
  const [note, setNote] = useState(unit.note ?? '');
  const [busy, setBusy] = useState(false);
  const [askWriteOff, setAskWriteOff] = useState(false);
  const [asking, setAsking] = useState(false);
  const parsed = parseWarrantyMonths(months);
  const monthsChanged = months.trim() !== (unit.warranty_months ? String(unit.warranty_months) : '');
  const sold = unit.status === 'sold' || Boolean(unit.sold_at);
  const dirty =
    condition !== asCondition(unit.condition) || monthsChanged || compliance !== (unit.compliance_status ?? '') || note !== (unit.note ?? '');
  const close = () => {
    if (busy) return;
    if (dirty) setAsking(true);
    else onClose();
  };

  const save = async () => {
    if (parsed === 'invalid' || busy) return;
    setBusy(true);
    try {
      await updateSerialUnit(unit.id, {
        condition,
        warranty_months: parsed,
        compliance_status: compliance.trim() || null,
        note: note.trim() || null,
      });
      toast(t('serial.unitUpdated'), 'success');
      onSaved();
      onClose();
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), 'error');
      setBusy(false);
    }
  };

  const writeOff = async () => {
    setAskWriteOff(false);
    setBusy(true);
    try {
      await writeOffSerialUnit(unit.id, note.trim() || null);
      toast(t('serial.writtenOff'), 'success');
      onSaved();
      onClose();
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), 'error');
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open) close(); }}>
      <DialogContent
        className="sm:max-w-md"
        data-serial-unit-editor={unit.id}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !(e.target instanceof HTMLTextAreaElement) && !(e.target instanceof HTMLButtonElement)) {
            e.preventDefault();
            void save();
          }
        }}
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {t('serial.editUnit')} <SerialStatusBadge status={unit.status} />
          </DialogTitle>
          <DialogDescription className="font-mono" dir="ltr">{unit.serial_no ?? unit.id}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3">
          <div className="grid gap-1">
            <Label>{t('serial.colCondition')}</Label>
            <SerialConditionPicker value={condition} onChange={setCondition} />
          </div>
          <div className="grid gap-1">
            <Label htmlFor="serial-warranty">{t('serial.warrantyMonths')}</Label>
            <Input id="serial-warranty" inputMode="numeric" value={months} placeholder={t('serial.warrantyMonthsPlaceholder')} onChange={(e) => { setMonths(e.target.value); }} aria-invalid={parsed === 'invalid' || undefined} />
            {parsed === 'invalid' ? (
              <p className="text-xs text-destructive" role="alert">{t('serial.warrantyMonthsInvalid')}</p>
            ) : sold ? (
              monthsChanged ? null : (
                <p className="text-xs text-muted-foreground">
                  {unit.warranty_until ? substitute(t('serial.warrantyCoveredTo'), { date: formatDisplayDate(unit.warranty_until) }) : t('serial.warrantyNone')}
                </p>
              )
            ) : (
              <p className="text-xs text-muted-foreground">{t('serial.warrantyAppliesOnSale')}</p>
            )}
          </div>
          <div className="grid gap-1">
            <Label htmlFor="serial-compliance">{t('serial.compliance')}</Label>
            <ComplianceStatusInput id="serial-compliance" value={compliance} onChange={setCompliance} />
          </div>
          <div className="grid gap-1">
            <Label htmlFor="serial-note">{t('serial.note')}</Label>
            <Textarea id="serial-note" value={note} maxLength={500} placeholder={t('serial.notePlaceholder')} onChange={(e) => { setNote(e.target.value); }} />
          </div>
        </div>
        <DialogFooter className="gap-2 sm:justify-between">
          {mayWriteOff && unit.status === 'in_stock' ? (
            <Button variant="outline" className="text-destructive" disabled={busy} onClick={() => { setAskWriteOff(true); }} data-serial-write-off>
              {t('serial.writeOff')}
            </Button>
          ) : <span />}
          <div className="flex gap-2">
            <Button variant="outline" disabled={busy} onClick={close}>{t('common.cancel')}</Button>
            <Button disabled={busy || parsed === 'invalid'} onClick={() => void save()} data-serial-unit-save>{t('common.save')}</Button>
          </div>
        </DialogFooter>
        {asking ? (
          <InlineUnsavedPrompt marker="serial-unit-unsaved" onStay={() => { setAsking(false); }} onDiscard={onClose} onSave={() => { setAsking(false); void save(); }} />
        ) : null}
        <ConfirmDialog
          open={askWriteOff}
          onOpenChange={(open) => { if (!open) setAskWriteOff(false); }}
          title={t('serial.writeOffTitle')}
          description={t('serial.writeOffDesc')}
          confirmText={t('serial.writeOff')}
          confirmVariant="destructive"
          onConfirm={() => void writeOff()}
        />
      </DialogContent>
    </Dialog>
  );
}

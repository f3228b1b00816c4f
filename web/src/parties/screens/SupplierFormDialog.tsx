/**
 * The supplier editor (dialogs "supplier-add" and "supplier-edit"). On add
 * it asks for the opening payable: what the business already owes, posted
 * as a balance increase that moves no money. Notes and the region are kept
 * as loaded.
 */
import { useEffect, useId, useState, type SyntheticEvent } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, Input, Textarea } from '../../ui/form';
import { PhoneInput } from '../../ui/phone-input';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';
import type { PartyDialogMode } from './CustomerFormDialog';
import { amountProblemText, readAmount, partyErrorText } from './formText';

export interface SupplierFormDialogProps {
  mode: PartyDialogMode;
  supplierId?: string | null;
  onClose: () => void;
}

export function SupplierFormDialog({ mode, supplierId, onClose }: SupplierFormDialogProps) {
  const listed = useSupplierStore((s) => (supplierId ? s.suppliers.find((x) => x.id === supplierId) : undefined));
  const ensureSupplierLoaded = useSupplierStore((s) => s.ensureSupplierLoaded);
  useEffect(() => {
    if (mode !== 'edit' || listed || !supplierId) return;
    let live = true;
    void ensureSupplierLoaded(supplierId).then((found) => {
      if (live && !found) onClose();
    });
    return () => {
      live = false;
    };
  }, [mode, listed, supplierId, ensureSupplierLoaded, onClose]);
  if (mode === 'edit' && !listed) return null;
  return <SupplierForm key={listed?.id ?? 'new'} mode={mode} supplier={listed ?? null} onClose={onClose} />;
}

function SupplierForm({ mode, supplier, onClose }: { mode: PartyDialogMode; supplier: Supplier | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const addSupplier = useSupplierStore((s) => s.addSupplier);
  const editSupplier = useSupplierStore((s) => s.editSupplier);
  const [name, setName] = useState(supplier?.name ?? '');
  const [phone, setPhone] = useState(supplier?.phone ?? '');
  const [email, setEmail] = useState(supplier?.email ?? '');
  const [address, setAddress] = useState(supplier?.address ?? '');
  const [opening, setOpening] = useState('');
  const [errors, setErrors] = useState<{ opening?: string; form?: string }>({});
  const [busy, setBusy] = useState(false);

  const save = async () => {
    const openingAmount = readAmount(opening);
    if (mode === 'add' && (openingAmount.cents === null || openingAmount.invalid)) {
      setErrors({ opening: openingAmount.invalid ? amountProblemText(openingAmount, t) : t('suppliers.initialBalanceRequired') });
      return;
    }
    setErrors({});
    setBusy(true);
    try {
      const fields = { name: name.trim(), phone, email, address };
      if (mode === 'edit' && supplier) await editSupplier(supplier.id, fields, userId);
      else await addSupplier({ ...fields, initial_balance_cents: openingAmount.cents ?? 0, user_id: userId });
      onClose();
    } catch (err) {
      setErrors({ form: partyErrorText(err, t, 'supplier') });
      setBusy(false);
    }
  };

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (name.trim() && !busy) void save();
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent className="sm:max-w-lg" data-dialog="supplier-form">
        <form onSubmit={submit} className="grid gap-4" noValidate>
          <DialogHeader>
            <DialogTitle>{t(mode === 'add' ? 'suppliers.addTitle' : 'suppliers.editTitle')}</DialogTitle>
            <DialogDescription>{t(mode === 'add' ? 'suppliers.addDesc' : 'suppliers.editDesc')}</DialogDescription>
          </DialogHeader>
          <FieldGroup>
            <Field>
              <FieldLabel htmlFor={`${ids}-name`}>{t('suppliers.nameCol')} *</FieldLabel>
              <Input
                id={`${ids}-name`}
                value={name}
                required
                autoFocus
                placeholder={t('suppliers.namePlaceholder')}
                onChange={(e) => {
                  setName(e.target.value);
                  setErrors((x) => ({ ...x, form: undefined }));
                }}
              />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-phone`}>{t('suppliers.phoneCol')}</FieldLabel>
              <PhoneInput id={`${ids}-phone`} value={phone} onChange={(e164) => { setPhone(e164); }} placeholder={t('suppliers.phonePlaceholder')} />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-email`}>{t('suppliers.emailCol')}</FieldLabel>
              <Input id={`${ids}-email`} type="email" value={email} placeholder={t('suppliers.emailPlaceholder')} onChange={(e) => { setEmail(e.target.value); }} />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-address`}>{t('suppliers.addressLabel')}</FieldLabel>
              <Textarea id={`${ids}-address`} rows={2} value={address} placeholder={t('suppliers.addressPlaceholder')} onChange={(e) => { setAddress(e.target.value); }} />
            </Field>
            {mode === 'add' && (
              <Field data-invalid={errors.opening ? true : undefined}>
                <FieldLabel htmlFor={`${ids}-opening`}>{t('suppliers.initialBalanceLabel')} *</FieldLabel>
                <Input
                  id={`${ids}-opening`}
                  inputMode="decimal"
                  value={opening}
                  aria-invalid={errors.opening ? true : undefined}
                  placeholder={t('suppliers.initialBalancePlaceholder')}
                  onChange={(e) => {
                    setOpening(e.target.value);
                    setErrors((x) => ({ ...x, opening: undefined }));
                  }}
                />
                {errors.opening ? <FieldError>{errors.opening}</FieldError> : <FieldDescription>{t('suppliers.initialBalanceHint')}</FieldDescription>}
              </Field>
            )}
          </FieldGroup>
          {errors.form ? <FieldError>{errors.form}</FieldError> : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!name.trim() || busy}>
              {busy ? t('common.saving') : t('suppliers.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

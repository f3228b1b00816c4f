/**
 * What the customer, supplier and region editors share: reading the record
 * an edit dialog was opened on, the dialog with its title, failure line and
 * Cancel and Save buttons, and the name, contact and opening-balance
 * fields. Each editor keeps its own fields and what it saves. Texts come
 * from the editor's message section ("customers", "suppliers", "regions").
 */
import { useEffect, type ReactNode, type SyntheticEvent } from 'react';
import { useI18n, type Translator } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, Input, Textarea, type SavingForm } from '../../ui/form';
import { PhoneInput } from '../../ui/phone-input';
import type { MessageKey } from '../../messages';
import { amountProblemText, type AmountField } from './formText';

export type PartyDialogMode = 'add' | 'edit';

export type PartyFormSection = 'customers' | 'suppliers' | 'regions';

/**
 * An edit dialog opened on a record its store does not hold reads it first
 * (`load` answers whether it was found); one that cannot be found, or an
 * edit without an id, closes the dialog. Answers whether the form can show:
 * always on add, on edit once the store holds the record.
 */
export function useRecordToEdit(
  mode: PartyDialogMode,
  id: string | null | undefined,
  held: boolean,
  load: (id: string | null | undefined) => Promise<boolean>,
  onClose: () => void,
): boolean {
  const missing = mode === 'edit' && !held;
  useEffect(() => {
    if (!missing) return;
    let live = true;
    void load(id).then((found) => {
      // A record that reached the store meanwhile has unmounted this wait.
      if (live && !found) onClose();
    });
    return () => {
      live = false;
    };
  }, [missing, id, load, onClose]);
  return !missing;
}

export interface PartyFormShellProps {
  mode: PartyDialogMode;
  section: PartyFormSection;
  /** The `data-dialog` mark the tests and the dialog host find it by. */
  dialog: string;
  className: string;
  /** The fields scroll inside the dialog when they are more than a screen holds. */
  scrollFields?: boolean;
  saveLabel: MessageKey;
  form: SavingForm;
  onSave: () => void;
  onClose: () => void;
  children: ReactNode;
}

/** The editor's dialog: Enter or Save saves when the form can be saved and no save runs; closing waits for a running save. */
export function PartyFormShell({ mode, section, dialog, className, scrollFields, saveLabel, form, onSave, onClose, children }: PartyFormShellProps) {
  const { t } = useI18n();
  const { busy, canSave, error } = form;
  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (canSave && !busy) onSave();
  };
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent className={className} data-dialog={dialog}>
        <form onSubmit={submit} className="grid gap-4" noValidate>
          <DialogHeader>
            <DialogTitle>{t(mode === 'add' ? `${section}.addTitle` : `${section}.editTitle`)}</DialogTitle>
            <DialogDescription>{t(mode === 'add' ? `${section}.addDesc` : `${section}.editDesc`)}</DialogDescription>
          </DialogHeader>
          <FieldGroup className={scrollFields ? 'max-h-[65vh] overflow-y-auto' : undefined}>{children}</FieldGroup>
          {error ? <FieldError>{error}</FieldError> : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!canSave || busy}>
              {busy ? t('common.saving') : t(saveLabel)}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** The required name, focused when the dialog opens; typing clears the last failure. */
export function NameField({ id, section, form }: { id: string; section: PartyFormSection; form: SavingForm }) {
  const { t } = useI18n();
  return (
    <Field>
      <FieldLabel htmlFor={id}>{t(`${section}.nameCol`)} *</FieldLabel>
      <Input
        id={id}
        value={form.name}
        required
        autoFocus
        placeholder={t(`${section}.namePlaceholder`)}
        onChange={(e) => {
          form.setName(e.target.value);
        }}
      />
    </Field>
  );
}

/**
 * Why a new party's opening balance is refused, or nothing: it must be
 * typed (0 for none) and be an amount.
 */
export function openingProblem(opening: AmountField, section: 'customers' | 'suppliers', t: Translator): string | undefined {
  if (opening.invalid) return amountProblemText(opening, t);
  if (opening.cents === null) return t(`${section}.initialBalanceRequired`);
  return undefined;
}

/** What a new party already owes or is owed, with its hint until it is refused. */
export function OpeningField({
  id,
  section,
  value,
  onChange,
  error,
}: {
  id: string;
  section: 'customers' | 'suppliers';
  value: string;
  onChange: (value: string) => void;
  error?: string;
}) {
  const { t } = useI18n();
  return (
    <Field data-invalid={error ? true : undefined}>
      <FieldLabel htmlFor={id}>{t(`${section}.initialBalanceLabel`)} *</FieldLabel>
      <Input
        id={id}
        inputMode="decimal"
        value={value}
        aria-invalid={error ? true : undefined}
        placeholder={t(`${section}.initialBalancePlaceholder`)}
        onChange={(e) => {
          onChange(e.target.value);
        }}
      />
      {error ? <FieldError>{error}</FieldError> : <FieldDescription>{t(`${section}.initialBalanceHint`)}</FieldDescription>}
    </Field>
  );
}

export interface Contact {
  phone: string;
  email: string;
  address: string;
}

/** The party's phone, e-mail and address, as typed; `prefix` names the fields' ids. */
export function ContactFields({ prefix, section, value, onChange }: { prefix: string; section: 'customers' | 'suppliers'; value: Contact; onChange: (change: Partial<Contact>) => void }) {
  const { t } = useI18n();
  return (
    <>
      <Field>
        <FieldLabel htmlFor={`${prefix}-phone`}>{t(`${section}.phoneCol`)}</FieldLabel>
        <PhoneInput id={`${prefix}-phone`} value={value.phone} onChange={(phone) => { onChange({ phone }); }} placeholder={t(`${section}.phonePlaceholder`)} />
      </Field>
      <Field>
        <FieldLabel htmlFor={`${prefix}-email`}>{t(`${section}.emailCol`)}</FieldLabel>
        <Input
          id={`${prefix}-email`}
          type="email"
          value={value.email}
          placeholder={t(`${section}.emailPlaceholder`)}
          onChange={(e) => { onChange({ email: e.target.value }); }}
        />
      </Field>
      <Field>
        <FieldLabel htmlFor={`${prefix}-address`}>{t(`${section}.addressLabel`)}</FieldLabel>
        <Textarea
          id={`${prefix}-address`}
          rows={2}
          value={value.address}
          placeholder={t(`${section}.addressPlaceholder`)}
          onChange={(e) => { onChange({ address: e.target.value }); }}
        />
      </Field>
    </>
  );
}

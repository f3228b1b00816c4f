/**
 * The supplier editor (dialogs "supplier-add" and "supplier-edit"). On add
 * it asks for the opening payable: what the business already owes, posted
 * as a balance increase that moves no money. Notes and the region are kept
 * as loaded.
 */
import { useId, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { useSavingForm } from '../../ui/form';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';
import { readAmount, partyErrorText } from './formText';
import { ContactFields, NameField, OpeningField, openingProblem, PartyFormShell, useRecordToEdit, type Contact, type PartyDialogMode } from './PartyFormShell';

export interface SupplierFormDialogProps {
  mode: PartyDialogMode;
  supplierId?: string | null;
  onClose: () => void;
}

const loadSupplier = async (id: string | null | undefined) => !!id && (await useSupplierStore.getState().ensureSupplierLoaded(id)) !== null;

export function SupplierFormDialog({ mode, supplierId, onClose }: SupplierFormDialogProps) {
  const listed = useSupplierStore((s) => (supplierId ? s.suppliers.find((x) => x.id === supplierId) : undefined));
  if (!useRecordToEdit(mode, supplierId, !!listed, loadSupplier, onClose)) return null;
  return <SupplierForm key={listed?.id ?? 'new'} mode={mode} supplier={listed ?? null} onClose={onClose} />;
}

function SupplierForm({ mode, supplier, onClose }: { mode: PartyDialogMode; supplier: Supplier | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const addSupplier = useSupplierStore((s) => s.addSupplier);
  const editSupplier = useSupplierStore((s) => s.editSupplier);
  const form = useSavingForm(supplier?.name ?? '', onClose);
  const [contact, setContact] = useState<Contact>({ phone: supplier?.phone ?? '', email: supplier?.email ?? '', address: supplier?.address ?? '' });
  const [opening, setOpening] = useState('');
  const [openingError, setOpeningError] = useState<string>();

  const save = async () => {
    const openingAmount = readAmount(opening);
    const problem = mode === 'add' ? openingProblem(openingAmount, 'suppliers', t) : undefined;
    setOpeningError(problem);
    form.setError(null);
    if (problem) return;
    await form.save(async () => {
      const fields = { name: form.name.trim(), ...contact };
      if (mode === 'edit' && supplier) await editSupplier(supplier.id, fields, userId);
      else await addSupplier({ ...fields, initial_balance_cents: openingAmount.cents ?? 0, user_id: userId });
    }, (err) => partyErrorText(err, t, 'supplier'));
  };

  return (
    <PartyFormShell
      mode={mode}
      section="suppliers"
      dialog="supplier-form"
      className="sm:max-w-lg"
      saveLabel="suppliers.save"
      form={form}
      onSave={() => void save()}
      onClose={onClose}
    >
      <NameField id={`${ids}-name`} section="suppliers" form={form} />
      <ContactFields
        prefix={ids}
        section="suppliers"
        value={contact}
        onChange={(change) => {
          setContact((c) => ({ ...c, ...change }));
        }}
      />
      {mode === 'add' && (
        <OpeningField
          id={`${ids}-opening`}
          section="suppliers"
          value={opening}
          error={openingError}
          onChange={(text) => {
            setOpening(text);
            setOpeningError(undefined);
          }}
        />
      )}
    </PartyFormShell>
  );
}

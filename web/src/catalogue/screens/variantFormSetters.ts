/**
 * How the item editor's boxes change its form: one field, a row of the
 * serial units, alternate units or batches, and the tracking switches with
 * what each brings along (batches need stock counting, serial units a
 * plain piece counted one by one).
 */
import type { Dispatch, SetStateAction } from 'react';
import { isMeasurableUnit } from '../units';
import { emptyBatchRow, type AltUnitRow, type BatchRow, type SerialRow, type VariantForm } from './variantForm';

export interface SetterContext {
  mode: 'add' | 'edit';
  /** The item holds stock in its main batch. */
  hasMainRow: boolean;
  /** The item holds stock in named batches. */
  hasBatchRows: boolean;
}

/** What every section of the editor's form is given. */
export interface EditorSectionProps {
  form: VariantForm;
  setForm: Dispatch<SetStateAction<VariantForm>>;
  set: <K extends keyof VariantForm>(key: K, value: VariantForm[K]) => void;
  /** The error shown under a field, once a save was tried. */
  shown: (field: string) => string | null;
  fieldId: (name: string) => string;
  bulk: boolean;
}

export function formSetters(setForm: Dispatch<SetStateAction<VariantForm>>, { mode, hasMainRow, hasBatchRows }: SetterContext) {
  const set = <K extends keyof VariantForm>(key: K, value: VariantForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
  };
  const setUnitRow = (index: number, patch: Partial<SerialRow>) => {
    setForm((f) => ({ ...f, units: f.units.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };
  const setTrackQuantity = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_quantity: true, stock_cost: f.cost_price.trim() ? f.cost_price : f.stock_cost, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty }
        : { ...f, track_quantity: false, track_batches: false, track_expiry: false, initial_qty: '', batches: [] },
    );
  };
  const withBatchRow = (f: VariantForm): BatchRow[] => (!hasBatchRows && f.batches.length === 0 ? [emptyBatchRow()] : f.batches);
  const setTrackBatches = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_batches: true, track_quantity: true, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty, batches: withBatchRow(f) }
        : { ...f, track_batches: false, track_expiry: false, batches: [] },
    );
  };
  const setTrackExpiry = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, track_expiry: true, track_batches: true, track_quantity: true, initial_qty: mode === 'edit' && hasMainRow ? '0' : f.initial_qty, batches: withBatchRow(f) }
        : { ...f, track_expiry: false },
    );
  };
  const setSerialized = (on: boolean) => {
    setForm((f) =>
      on
        ? { ...f, is_serialized: true, track_quantity: true, track_batches: false, track_expiry: false, is_fractional: false, base_unit: 'pcs', initial_qty: '0', batches: [], alt_units: [] }
        : { ...f, is_serialized: false, units: [] },
    );
  };
  const setBaseUnit = (unit: string) => {
    setForm((f) => (unit === f.base_unit ? f : { ...f, base_unit: unit, is_fractional: isMeasurableUnit(unit) }));
  };
  const setAltRow = (index: number, patch: Partial<AltUnitRow>) => {
    setForm((f) => ({ ...f, alt_units: f.alt_units.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };
  const setBatchRow = (index: number, patch: Partial<BatchRow>) => {
    setForm((f) => ({ ...f, batches: f.batches.map((row, i) => (i === index ? { ...row, ...patch } : row)) }));
  };
  return { set, setUnitRow, setTrackQuantity, setTrackBatches, setTrackExpiry, setSerialized, setBaseUnit, setAltRow, setBatchRow };
}

/**
 * The sales invoice editor's form: the lines, discount, paid amount and note
 * (`form`), and beside them the customer, region and salesman as typed or
 * picked with the payment mode (`extra`), both kept in the draft; and what
 * an invoice being edited held when it was read.
 */
import type { EditorRow, PaymentMode } from '../../editorLines';

export interface InvoiceForm {
  items: EditorRow[];
  discount: string;
  paid: string;
  note: string;
}

export interface Picked {
  id: string;
  name: string;
}

export interface EditorExtra {
  customerInput: string;
  selectedCustomer: Picked | null;
  regionInput: string;
  selectedRegion: Picked | null;
  salesmanInput: string;
  selectedSalesman: Picked | null;
  openingBalance: string;
  paymentMode: PaymentMode;
}

export const blankForm = (): InvoiceForm => ({ items: [], discount: '', paid: '', note: '' });
export const blankExtra = (me: Picked | null): EditorExtra => ({
  customerInput: '',
  selectedCustomer: null,
  regionInput: '',
  selectedRegion: null,
  salesmanInput: me?.name ?? '',
  selectedSalesman: me,
  openingBalance: '',
  paymentMode: 'unpaid',
});

export type FieldErrors = Record<string, string>;

/** What an invoice being edited held when it was read: its customer's unpaid part and advance, what was returned off it, its stock by variant, the form as read and its version. */
export interface EditBase {
  customerId: string;
  heldUnpaid: number;
  allowance: number;
  returned: { variant_id: string; unit: string | null; name: string; returned: number; sold: number }[];
  held: Record<string, number>;
  snapshot: string;
  version: { edit_count: number; updated_at: string | null };
}

/** What the editor compares to tell unsaved changes: the form, the region typed and the salesman. */
export const editSnapshot = (form: InvoiceForm, extra: Pick<EditorExtra, 'regionInput' | 'selectedSalesman'>): string => JSON.stringify([form, extra.regionInput, extra.selectedSalesman?.id]);

/** The base after this editor's own save: the version it stored and the form as saved, so it is neither unsaved nor a conflict with itself. */
export const savedBase = (base: EditBase, version: EditBase['version'], form: InvoiceForm, extra: Pick<EditorExtra, 'regionInput' | 'selectedSalesman'>): EditBase => ({ ...base, version, snapshot: editSnapshot(form, extra) });

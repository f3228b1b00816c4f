/**
 * The shapes every import shares: what reading a spreadsheet or a bundle
 * gives (`ImportInput`), what planning decides (`ImportPlan`) and what a
 * run did (`ImportResult`). Rows carry parsed values only; nothing here
 * touches the database.
 */

export interface SerialImportUnit {
  rowNo: number;
  /** Upper case, no white space. */
  serialNo: string;
  condition: 'new' | 'used' | 'refurb' | null;
  costCents: number | null;
  compliance: string | null;
  warrantyMonths: number | null;
  note: string | null;
}

export interface ProductImportRow {
  rowNo: number;
  /** "" when the cell was blank. */
  productName: string;
  sku: string | null;
  barcode: string | null;
  category?: string | null;
  brand?: string | null;
  description: string | null;
  unit: string | null;
  baseUnit: string | null;
  altUnits: string | null;
  priceCents: number | null;
  wholesalePriceCents: number | null;
  costPriceCents: number | null;
  taxRateBps: number | null;
  openingQty: number | null;
  minQty: number | null;
  trackQuantity?: boolean;
  trackBatches?: boolean;
  trackExpiry?: boolean;
  isFractional?: boolean;
  isSerialized?: boolean;
  serials?: SerialImportUnit[];
  /** Bundle rows only. */
  variantSourceId?: string | null;
  productSourceId?: string | null;
  tags?: string[] | null;
  /** A price or cost cell that cannot be taken as it stands (a problem key); the row is refused. */
  moneyProblem?: string | null;
}

export interface PartyImportRow {
  rowNo: number;
  /** "" when the cell was blank. */
  name: string;
  phone: string | null;
  email: string | null;
  address: string | null;
  region: string | null;
  notes: string | null;
  /** Signed: a negative opening balance is kept so the plan can refuse it. */
  openingBalanceCents: number | null;
  creditLimitCents: number | null;
  category: string | null;
  customerGroup: string | null;
  taxNumber: string | null;
  salesTaxNumber: string | null;
  /** Bundle rows only. */
  sourceId?: string | null;
  /** A credit limit or opening balance cell that cannot be taken as it stands (a problem key); the row is refused. */
  moneyProblem?: string | null;
}

export interface ImportInput {
  products: ProductImportRow[];
  customers: PartyImportRow[];
  suppliers: PartyImportRow[];
  brands: string[];
  categories: string[];
  expenseCategories: string[];
  sourceBusinessId: string | null;
}

export type SheetEntity = 'products' | 'serial items' | 'customers' | 'suppliers' | 'expense categories';

export interface SheetRead {
  name: string;
  entity: SheetEntity;
  rows: number;
}

export interface WorkbookRead {
  input: ImportInput;
  sheetsRead: SheetRead[];
  sheetsEmpty: string[];
  sheetsIgnored: string[];
}

export type PlanAction = 'create' | 'fill' | 'change' | 'skip' | 'error';

export type ChangeField =
  | 'sku' | 'barcode' | 'unit' | 'altUnits' | 'price' | 'wholesalePrice' | 'cost' | 'taxRate' | 'productName' | 'description'
  | 'brand' | 'category' | 'name' | 'phone' | 'email' | 'address' | 'region' | 'notes' | 'customerCategory' | 'taxNumber'
  | 'salesTaxNumber' | 'creditLimit';

export interface FieldChange {
  field: ChangeField;
  from: string;
  to: string;
  clear: boolean;
}

export interface PlanRow {
  rowNo: number;
  action: PlanAction;
  label: string;
  detail?: string;
  changes?: FieldChange[];
}

export interface EntityPlan {
  create: number;
  fill: number;
  change: number;
  skip: number;
  error: number;
  rows: PlanRow[];
}

export interface SerialGroupPreview {
  label: string;
  units: number;
  conditions: { condition: string; count: number }[];
  existing: boolean;
}

export interface ImportPlan {
  products: EntityPlan;
  customers: EntityPlan;
  suppliers: EntityPlan;
  serialGroups: SerialGroupPreview[];
  serialUnits: number;
  newBrands: string[];
  newCategories: string[];
  newRegions: string[];
  newExpenseCategories: string[];
  openingStockLines: number;
  openingBalanceLines: number;
  matchedById: boolean;
  input: ImportInput;
  /**
   * The rows of `input` the preview refused, each with what it said. The
   * run saves none of them and lists every one in its result, so what was
   * shown as refused is never written with some other value.
   */
  refused: ReadonlyMap<ProductImportRow | PartyImportRow, ImportFailure>;
}

export interface ImportFailure {
  rowNo: number;
  label: string;
  message: string;
}

export interface ImportResult {
  productsCreated: number;
  variantsCreated: number;
  productsFilled: number;
  productsChanged: number;
  customersCreated: number;
  customersFilled: number;
  customersChanged: number;
  suppliersCreated: number;
  suppliersFilled: number;
  suppliersChanged: number;
  brandsCreated: number;
  categoriesCreated: number;
  regionsCreated: number;
  expenseCategoriesCreated: number;
  openingStockLines: number;
  openingBalanceLines: number;
  serialUnitsCreated: number;
  failures: ImportFailure[];
}

export type ImportPhase = 'brands' | 'categories' | 'regions' | 'expenses' | 'products' | 'customers' | 'suppliers';

export interface ImportProgress {
  phase: ImportPhase;
  done: number;
  total: number;
}

export function emptyInput(): ImportInput {
  return { products: [], customers: [], suppliers: [], brands: [], categories: [], expenseCategories: [], sourceBusinessId: null };
}

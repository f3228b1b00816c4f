/**
 * What every distributor export shares apart from its data: the file-name
 * rule (the DSTBID in front), the two-character customer category code, and
 * the numeric codes that stand for customers, regions and variants in the
 * exported files.
 *
 * Codes are not stored anywhere. Each file builds its own mapper, seeded in
 * sorted id order, so every file built from one data set gives one id the
 * same code; another data set may move a code that was won by probing.
 * Allocation never fails: past the 10,000 four-digit codes it hands out
 * five-digit ones.
 */
import type { BusinessFeatures } from '../../access';
import { customerCategoryCode } from '../../parties/categories';

export type SpecialReportSettings = BusinessFeatures['specialReports'];

/** The settings' DSTBID, trimmed and upper-cased, directly followed by the base name ("AB12CUST.txt"). */
export function specialExportFileName(settings: Pick<SpecialReportSettings, 'dstbid'>, baseName: string): string {
  // A stored record may carry anything; only text counts.
  const dstbid: unknown = settings.dstbid;
  return `${typeof dstbid === 'string' ? dstbid.trim().toUpperCase() : ''}${baseName}`;
}

/** The category's two-digit code ("00" when empty or unknown), always exactly two characters. */
export function customerCategoryExportCode(category: string | null | undefined): string {
  return customerCategoryCode(category).padEnd(2, ' ').slice(0, 2);
}

const CODE_SPACE = 10_000;
const CODE_WIDTH = 4;

/**
 * Hands each id one numeric code: the last four digits of the id when that
 * number is free, else the next free one (wrapping from 9,999 to 0); an id
 * without digits starts from its allocation count. With every four-digit
 * code taken it goes on with 10000, 10001, …
 */
export class ExportCodeAllocator {
  private readonly taken = new Set<number>();
  private readonly assigned = new Map<string, string>();
  private seq = 0;
  private overflow = CODE_SPACE;

  constructor(reserved: readonly number[] = []) {
    for (const n of reserved) this.taken.add(n);
  }

  /** Gives each id its code, in the order given. */
  seed(ids: readonly string[]): void {
    for (const id of ids) this.code(id);
  }

  /** The id's code, allocated on first asking. */
  code(id: string): string {
    const known = this.assigned.get(id);
    if (known !== undefined) return known;
    const text = String(this.allocate(id)).padStart(CODE_WIDTH, '0');
    this.assigned.set(id, text);
    return text;
  }

  private allocate(id: string): number {
    this.seq += 1;
    const digits = id.replace(/[^0-9]/g, '');
    const start = digits ? Number(digits.slice(-CODE_WIDTH)) : this.seq % CODE_SPACE;
    for (let i = 0; i < CODE_SPACE; i += 1) {
      const n = (start + i) % CODE_SPACE;
      if (!this.taken.has(n)) {
        this.taken.add(n);
        return n;
      }
    }
    const n = this.overflow;
    this.overflow += 1;
    this.taken.add(n);
    return n;
  }
}

/** The region code of a customer without a region. */
export const NO_REGION_CODE = '0000';

export interface ExportCodeMapper {
  customer(customerId: string): string;
  region(regionId: string | null | undefined): string;
  variant(variantId: string): string;
}

interface CodeSource {
  customers: readonly { id: string; region_id: string | null }[];
  salesLines: readonly { customer_id: string; region_id: string | null; variant_id: string }[];
  stock: readonly { variant_id: string }[];
}

/** Distinct non-empty ids in plain code-unit order, so the codes depend on the set of ids alone. */
function sortedIds(ids: Iterable<string | null | undefined>): string[] {
  const set = new Set<string>();
  for (const id of ids) if (id) set.add(id);
  return [...set].sort();
}

/** The three allocators of one export, seeded from the data set. */
export function createExportCodeMapper(data: CodeSource): ExportCodeMapper {
  const customers = new ExportCodeAllocator();
  customers.seed(sortedIds([...data.customers.map((c) => c.id), ...data.salesLines.map((l) => l.customer_id)]));
  // 0 stays reserved: "0000" always means no region.
  const regions = new ExportCodeAllocator([0]);
  regions.seed(sortedIds([...data.customers.map((c) => c.region_id), ...data.salesLines.map((l) => l.region_id)]));
  const variants = new ExportCodeAllocator();
  variants.seed(sortedIds([...data.stock.map((s) => s.variant_id), ...data.salesLines.map((l) => l.variant_id)]));
  return {
    customer: (id) => customers.code(id),
    region: (id) => (id ? regions.code(id) : NO_REGION_CODE),
    variant: (id) => variants.code(id),
  };
}

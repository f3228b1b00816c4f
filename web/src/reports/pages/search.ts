/**
 * The searches the buyers and serial-units pages run over their loaded
 * lists, with the shell's fuzzy matcher over weighted fields; a record
 * stays when its best weighted score reaches the matcher's floor. An empty
 * search keeps everything. Pure.
 */
import { MATCH_FLOOR, prepareQuery, scoreFields, type WeightedValue } from '../../ui/match/textMatch';
import type { BuyerEntry } from '../queries/customers';
import type { SerialProductRollUp, SerialUnitReportRow } from '../queries/serials';

export type BuyerSegment = 'all' | 'repeat' | 'once';

const matching = <T>(items: readonly T[], text: string, fields: (item: T) => WeightedValue[]): T[] => {
  const q = prepareQuery(text.trim());
  if (q.empty) return [...items];
  return items.filter((item) => scoreFields(fields(item), q) >= MATCH_FLOOR);
};

const buyerFields = (b: BuyerEntry): WeightedValue[] => [
  { value: b.name, weight: 1 },
  { value: b.phone, weight: 0.95 },
  { value: b.cnic, weight: 0.9 },
  { value: b.region_name, weight: 0.85 },
  { value: b.address, weight: 0.8 },
];

/** The buyers on screen: of the region when one is chosen, of the segment, matching the search. */
export function filterBuyers(buyers: readonly BuyerEntry[], { search, regionId, segment }: { search: string; regionId: string | null; segment: BuyerSegment }): BuyerEntry[] {
  const kept = buyers.filter((b) => (!regionId || b.region_id === regionId) && (segment === 'all' || (segment === 'repeat' ? b.bills > 1 : b.bills <= 1)));
  return matching(kept, search, buyerFields);
}

const unitFields = (u: SerialUnitReportRow): WeightedValue[] => [
  { value: u.serial_no, weight: 1 },
  { value: u.product_name, weight: 0.95 },
  { value: u.sku, weight: 0.9 },
  { value: u.doc_no, weight: 0.85 },
  { value: u.customer_name, weight: 0.85 },
  { value: u.sold_supplier_name, weight: 0.85 },
  { value: u.buyer?.name, weight: 0.85 },
  { value: u.buyer?.phone, weight: 0.8 },
  { value: u.buyer?.cnic, weight: 0.8 },
  { value: u.brand_name, weight: 0.75 },
  { value: u.intake_party_name, weight: 0.7 },
  { value: u.intake_doc_no, weight: 0.7 },
];

export const searchSerialUnits = (units: readonly SerialUnitReportRow[], text: string): SerialUnitReportRow[] => matching(units, text, unitFields);

export const searchSerialProducts = (products: readonly SerialProductRollUp[], text: string): SerialProductRollUp[] =>
  matching(products, text, (p) => [{ value: p.product_name }, { value: p.sku }, { value: p.brand_name }]);

/** The serial lookup runs from three characters on, 250 ms after typing stops. */
export const SERIAL_LOOKUP_DELAY_MS = 250;
export const SERIAL_LOOKUP_MIN = 3;

/** The most units the lookup shows apart from the lists. */
export const ELSEWHERE_LIMIT = 6;

/** Units the lookup found that the visible list does not hold, at most six. */
export function foundElsewhere(found: readonly SerialUnitReportRow[], visible: readonly SerialUnitReportRow[]): SerialUnitReportRow[] {
  const shown = new Set(visible.map((u) => u.unit_id));
  return found.filter((u) => !shown.has(u.unit_id)).slice(0, ELSEWHERE_LIMIT);
}

/** The share of bills that named a buyer, as a whole percentage; 0 without bills. */
export function namedShare(named: number, unnamed: number): number {
  const all = named + unnamed;
  return all > 0 ? Math.round((named * 100) / all) : 0;
}

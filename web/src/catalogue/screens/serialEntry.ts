/**
 * The rules of the serial entry dialog that need no database: what a typed
 * serial becomes (blanks out, upper case, as the dialog shows it while it is
 * typed), and which problem, if any, refuses it before the inventory is
 * asked. Serials are compared as `normalizeSerial` makes them, so "ab-12"
 * and "AB12" are the same unit.
 */
import { parseDecimal } from '../../lib/digits';
import { isOneSerial, normalizeSerial, type SerialCondition } from '../serials';

/** One unit as the dialog hands it back. */
export interface EnteredSerial {
  serial_no: string;
  condition: SerialCondition;
  /** Unit cost in currency units; null takes the line's cost. */
  cost?: number | null;
  compliance_status?: string | null;
  /** A stored unit that is already sold: shown, never edited or removed. */
  locked?: boolean;
}

/** The typed serial as it is kept: no blanks, upper case. */
export const typedSerial = (text: string): string => text.replace(/\s+/g, '').toUpperCase();

export type SerialProblem = 'serialRequired' | 'imeiTooLong' | 'duplicate' | 'duplicateOtherLine';

/**
 * The first problem of `text` against the list (the entry at `skip`, the
 * one being edited, left out) and the serials used on other lines, else
 * null. A text that is only signs counts as empty; more digits than an
 * IMEI's are codes run together.
 */
export function serialProblem(text: string, list: readonly EnteredSerial[], skip: number | null, takenElsewhere: ReadonlySet<string>): SerialProblem | null {
  const n = normalizeSerial(text);
  if (!n) return 'serialRequired';
  if (!isOneSerial(text)) return 'imeiTooLong';
  if (list.some((s, i) => i !== skip && normalizeSerial(s.serial_no) === n)) return 'duplicate';
  if (takenElsewhere.has(n)) return 'duplicateOtherLine';
  return null;
}

/** A typed unit cost: the larger of 0 and the number, or null when blank or not a number. */
export function typedUnitCost(text: string): number | null {
  if (!text.trim()) return null;
  const n = parseDecimal(text);
  return Number.isFinite(n) ? Math.max(0, n) : null;
}

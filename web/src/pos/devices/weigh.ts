/**
 * The figures of the weigh dialog without the screen: what the typed text
 * or the scale's reading comes to in base units, how much stock is left
 * for it, and the keypad's text rules.
 */
import { roundQty3 } from '../../catalogue/quantity';
import { normalizeUnit, quickQtyPresets, unitConversionFactor, unitFamily, weighUnitChoices } from '../../catalogue/units';
import { asciiDigits, parseDecimal } from '../../lib/digits';
import { roundHalfUp } from '../../lib/rounding';
import type { ScaleReading } from './scale';

export interface WeighRequest {
  title: string;
  sku?: string | null;
  baseUnit: string;
  /** Price of one base unit, in cents. */
  priceCents: number;
  /** Most the line may hold, in base units; none when stock is not bounded. */
  maxQty?: number | null;
  inCartQty: number;
  mode: 'add' | 'edit';
  initialAmountCents?: number;
  /** Receives the quantity in base units. */
  apply: (qty: number) => void;
}

export type WeighEntryMode = 'qty' | 'amount';

/** A reading a hair above the room still counts as within it. */
const OVER_TOLERANCE = 0.0001;

export interface WeighEntry {
  mode: WeighEntryMode;
  text: string;
}

export function initialWeighEntry(request: WeighRequest): WeighEntry {
  const amount = request.initialAmountCents ?? 0;
  if (amount > 0 && request.priceCents > 0) return { mode: 'amount', text: String(amount / 100) };
  const text = request.mode === 'edit' && request.inCartQty > 0 ? String(roundQty3(request.inCartQty)) : '';
  return { mode: 'qty', text };
}

/** Whether the scale's last reading can weigh an item sold in this base unit. */
export function isScaleUsable(connected: boolean, reading: ScaleReading | null, baseUnit: string): boolean {
  if (!connected || !reading) return false;
  const family = unitFamily(normalizeUnit(reading.unit));
  return family !== undefined && family === unitFamily(baseUnit);
}

/** What following the scale puts in the dialog: the reading's unit and its weight. */
export function readingEntry(reading: ScaleReading): { unit: string; text: string } {
  return { unit: normalizeUnit(reading.unit), text: reading.weight > 0 ? String(reading.weight) : '' };
}

/** The stock left for this line in base units, to three places, never below 0; null when unbounded. */
export function weighRoom(request: Pick<WeighRequest, 'maxQty' | 'inCartQty' | 'mode'>): number | null {
  if (request.maxQty === undefined || request.maxQty === null) return null;
  const taken = request.mode === 'add' ? request.inCartQty : 0;
  return Math.max(0, Math.floor((request.maxQty - taken) * 1000) / 1000);
}

export interface WeighFigures {
  factor: number;
  value: number;
  room: number | null;
  wanted: number;
  /** In base units, capped at the room. */
  quantity: number;
  over: boolean;
  amountCents: number;
  /** The cart line's quantity once applied. */
  lineQty: number;
}

export function weighFigures(request: WeighRequest, entry: WeighEntry, entryUnit: string): WeighFigures {
  const factor = unitConversionFactor(entryUnit, request.baseUnit);
  const parsed = parseDecimal(entry.text);
  const value = Number.isFinite(parsed) ? parsed : 0;
  const room = weighRoom(request);
  let wanted: number;
  if (entry.mode === 'qty') wanted = value * factor;
  else wanted = request.priceCents > 0 ? roundHalfUp(value * 100) / request.priceCents : 0;
  const quantity = roundQty3(room === null ? wanted : Math.min(wanted, room));
  const over = room !== null && wanted > room + OVER_TOLERANCE;
  const amountCents = roundHalfUp(request.priceCents * quantity);
  const lineQty = request.mode === 'edit' ? quantity : roundQty3(request.inCartQty + quantity);
  return { factor, value, room, wanted, quantity, over, amountCents, lineQty };
}

/** The unit chips of quantity mode; none when the family offers a single unit. */
export function entryUnitChoices(baseUnit: string): string[] {
  const choices = weighUnitChoices(baseUnit);
  return choices.length > 1 ? choices : [];
}

export const weighPresets = (entryUnit: string): number[] => quickQtyPresets(entryUnit);

export type KeypadKey = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '.' | 'delete';

export const KEYPAD_KEYS: readonly KeypadKey[] = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '0', 'delete'];

export function keypadText(text: string, key: KeypadKey): string {
  if (key === 'delete') return text.slice(0, -1);
  if (key === '.') {
    if (text.includes('.')) return text;
    return text === '' ? '0.' : `${text}.`;
  }
  return text === '0' ? key : `${text}${key}`;
}

/** Typed text with only digits and the first dot kept. */
export function typedText(raw: string): string {
  const kept = asciiDigits(raw).replace(/[^0-9.]/g, '');
  const dot = kept.indexOf('.');
  return dot < 0 ? kept : `${kept.slice(0, dot + 1)}${kept.slice(dot + 1).replace(/\./g, '')}`;
}

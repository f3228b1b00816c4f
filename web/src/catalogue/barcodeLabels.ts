/**
 * Barcode sticker sheets: label sizes, the per-user label design (read with
 * every value rounded and clamped to its range, so a stored value out of
 * range never reaches a sheet), the A4 page arithmetic, the barcode drawing
 * (cached per code, symbology and stretch for the life of the page, since a
 * sheet repeats the same code many times), and the sticker lines of a
 * selection: only codes valid for the chosen symbology ever print.
 */
import JsBarcode from 'jsbarcode';
import { getSymbology, isValidForSymbology, type SymbologyId, BARCODE_SYMBOLOGIES, clampCodeLength } from './barcodes';
import { altUnitSku, parseAltUnits } from './units';

export type LabelPresetId = 'tiny' | 'xsmall' | 'small' | 'medium' | 'large' | 'xlarge' | 'jumbo';

export interface LabelPreset {
  id: LabelPresetId;
  labelKey: string;
  width: number;
  height: number;
}

const SMALL: LabelPreset = { id: 'small', labelKey: 'products.barcodes.presetSmall', width: 38, height: 25 };

export const LABEL_PRESETS: readonly LabelPreset[] = [
  { id: 'tiny', labelKey: 'products.barcodes.presetTiny', width: 25, height: 15 },
  { id: 'xsmall', labelKey: 'products.barcodes.presetXSmall', width: 30, height: 20 },
  SMALL,
  { id: 'medium', labelKey: 'products.barcodes.presetMedium', width: 50, height: 30 },
  { id: 'large', labelKey: 'products.barcodes.presetLarge', width: 64, height: 34 },
  { id: 'xlarge', labelKey: 'products.barcodes.presetXLarge', width: 75, height: 50 },
  { id: 'jumbo', labelKey: 'products.barcodes.presetJumbo', width: 100, height: 50 },
];


export function getLabelPreset(id: unknown): LabelPreset {
  return LABEL_PRESETS.find((p) => p.id === id) ?? SMALL;
}

export function defaultBarHeight(preset: LabelPreset): number {
  return Math.max(6, Math.round(preset.height * 0.42));
}

export interface LabelSpacing {
  gapXMm: number;
  gapYMm: number;
  marginMm: number;
  /** 0 lets the page decide. */
  columns: number;
}

export interface LabelDesign extends LabelSpacing {
  symbology: SymbologyId;
  preset: LabelPresetId;
  showText: boolean;
  showPrice: boolean;
  showBusinessName: boolean;
  widthPct: number;
  barHeightMm: number;
  codeLength: number;
}

/** The stored design keys and their defaults, in the preferences' own names. */
export const LABEL_DESIGN_KEYS = [
  'barcodeLabels.symbology',
  'barcodeLabels.preset',
  'barcodeLabels.showText',
  'barcodeLabels.showPrice',
  'barcodeLabels.showBusinessName',
  'barcodeLabels.widthPct',
  'barcodeLabels.barHeightMm',
  'barcodeLabels.codeLength',
  'barcodeLabels.gapXMm',
  'barcodeLabels.gapYMm',
  'barcodeLabels.marginMm',
  'barcodeLabels.columns',
] as const;

export const WIDTH_PCT_CHOICES = [50, 60, 70, 80, 90, 100] as const;

/** A whole number within the range; anything that is not a number is the fallback. */
export function clampWhole(value: unknown, min: number, max: number, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export function barHeightRange(preset: LabelPreset): { min: number; max: number } {
  return { min: 6, max: Math.max(6, preset.height - 8) };
}

/** The design as stored (any values) made safe to draw. */
export function normalizeDesign(raw: Partial<Record<keyof LabelDesign, unknown>>): LabelDesign {
  const preset = getLabelPreset(raw.preset);
  const range = barHeightRange(preset);
  const bar = clampWhole(raw.barHeightMm, 0, 1000, 13);
  const width = clampWhole(raw.widthPct, 50, 100, 100);
  return {
    symbology: getSymbology(raw.symbology).id,
    preset: preset.id,
    showText: raw.showText !== false,
    showPrice: raw.showPrice !== false,
    showBusinessName: raw.showBusinessName !== false,
    widthPct: Math.round(width / 10) * 10,
    barHeightMm: bar === 0 ? defaultBarHeight(preset) : Math.min(range.max, Math.max(range.min, bar)),
    codeLength: clampCodeLength(raw.codeLength),
    gapXMm: clampWhole(raw.gapXMm, 0, 20, 4),
    gapYMm: clampWhole(raw.gapYMm, 0, 20, 0),
    marginMm: clampWhole(raw.marginMm, 0, 25, 0),
    columns: clampWhole(raw.columns, 0, 8, 0),
  };
}

// ---- page arithmetic (A4)

const PAGE_W = 210;
const PAGE_H = 297;

export function sheetColumns(preset: LabelPreset, spacing: LabelSpacing): number {
  if (spacing.columns > 0) return spacing.columns;
  return Math.max(1, Math.floor((PAGE_W - 2 * spacing.marginMm + spacing.gapXMm) / (preset.width + spacing.gapXMm)));
}

export function sheetRows(preset: LabelPreset, spacing: LabelSpacing): number {
  return Math.max(1, Math.floor((PAGE_H - 2 * spacing.marginMm + spacing.gapYMm) / (preset.height + spacing.gapYMm)));
}

export function labelsPerPage(preset: LabelPreset, spacing: LabelSpacing): number {
  return sheetColumns(preset, spacing) * sheetRows(preset, spacing);
}

export function pagesFor(total: number, preset: LabelPreset, spacing: LabelSpacing): number {
  return Math.ceil(total / labelsPerPage(preset, spacing));
}

/** The sheet's fixed width in mm with a fixed column count (not reduced to fit the page), else null. */
export function fixedSheetWidth(preset: LabelPreset, spacing: LabelSpacing): number | null {
  if (spacing.columns <= 0) return null;
  return spacing.columns * preset.width + (spacing.columns - 1) * spacing.gapXMm;
}

// ---- sticker layout

export interface CellMetrics {
  largePt: number;
  smallPt: number;
  padMm: number;
  nameLines: number;
}

const lineMm = (pt: number) => pt * 1.1 * 0.3528;

export function cellMetrics(design: LabelDesign, businessName: string | null | undefined): CellMetrics {
  const preset = getLabelPreset(design.preset);
  const w = preset.width;
  const [largePt, smallPt, padMm] = w >= 70 ? [10, 8, 3] : w >= 50 ? [8, 7, 2] : w >= 32 ? [7, 6, 1.5] : [6, 5, 1];
  const business = design.showBusinessName && businessName ? lineMm(smallPt) : 0;
  let lines = Math.floor((preset.height - design.barHeightMm - business) / lineMm(largePt));
  if (design.showPrice) lines -= 1;
  if (design.showText && !design.showPrice) lines -= 1;
  return { largePt, smallPt, padMm, nameLines: Math.min(2, Math.max(1, lines)) };
}

// ---- barcode drawing

const svgCache = new Map<string, string | null>();

/** The SVG text of a barcode without human-readable text, or null for an empty code or one the symbology cannot encode. */
export function renderBarcodeSvg(code: string, symbology: SymbologyId, stretch: boolean): string | null {
  const trimmed = code.trim();
  const key = `${symbology}\u0000${stretch ? 1 : 0}\u0000${trimmed}`;
  const cached = svgCache.get(key);
  if (cached !== undefined) return cached;
  let out: string | null = null;
  if (trimmed) {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    let valid = true;
    try {
      JsBarcode(svg, trimmed, {
        format: getSymbology(symbology).format,
        displayValue: false,
        margin: 20,
        width: 2,
        height: 100,
        background: '#ffffff',
        lineColor: '#000000',
        valid: (ok: boolean) => {
          valid = ok;
        },
      });
    } catch {
      valid = false;
    }
    if (valid) {
      const w = svg.getAttribute('width');
      const h = svg.getAttribute('height');
      if (!svg.getAttribute('viewBox') && w && h) svg.setAttribute('viewBox', `0 0 ${parseFloat(w)} ${parseFloat(h)}`);
      svg.removeAttribute('width');
      svg.removeAttribute('height');
      svg.setAttribute('preserveAspectRatio', stretch ? 'none' : 'xMidYMid meet');
      svg.setAttribute('style', 'display:block;width:100%;height:100%');
      out = new XMLSerializer().serializeToString(svg);
    }
  }
  svgCache.set(key, out);
  return out;
}

/** For the benchmark: forgets every drawn barcode. */
export function clearBarcodeSvgCache(): void {
  svgCache.clear();
}

// ---- stickers

export interface LabelLine {
  barcode: string;
  name: string;
  sku: string;
  price: string;
}

/** The amount without sign, "," between thousands and two decimals, after the currency symbol and a blank. */
export function labelPriceText(cents: number, currencySymbol: string | null | undefined): string {
  const abs = Math.abs(Math.round(cents));
  const whole = Math.floor(abs / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const amount = `${whole}.${String(abs % 100).padStart(2, '0')}`;
  return currencySymbol ? `${currencySymbol} ${amount}` : amount;
}

export interface LabelVariant {
  /** The variant's own id: the variants of one product share their product's. */
  variant_id: string;
  product_name: string;
  sku: string | null;
  barcode: string | null;
  price_cents: number;
  alt_units: string | null;
}

/** A selection key: the variant id, or the variant id, "|" and an alternate unit's name. */
export function selectionKey(variantId: string, unit?: string | null): string {
  return unit ? `${variantId}|${unit}` : variantId;
}

/** The sticker line of one key, or null when its barcode does not fit the symbology. */
export function labelLineFor(
  key: string,
  byId: ReadonlyMap<string, LabelVariant>,
  symbology: SymbologyId,
  currencySymbol: string | null | undefined,
  displayName: (name: string) => string = (n) => n,
): LabelLine | null {
  const bar = key.indexOf('|');
  const variantId = bar < 0 ? key : key.slice(0, bar);
  const v = byId.get(variantId);
  if (!v) return null;
  if (bar < 0) {
    if (!isValidForSymbology(v.barcode, symbology)) return null;
    return { barcode: (v.barcode ?? '').trim(), name: displayName(v.product_name), sku: v.sku ?? '', price: labelPriceText(v.price_cents, currencySymbol) };
  }
  const unit = parseAltUnits(v.alt_units).find((u) => u.unit === key.slice(bar + 1));
  if (!unit || !isValidForSymbology(unit.barcode, symbology)) return null;
  return {
    barcode: (unit.barcode ?? '').trim(),
    name: displayName(v.product_name),
    sku: altUnitSku(unit.unit, v.sku, unit.sku),
    price: labelPriceText(unit.price_cents ?? Math.round(v.price_cents * unit.factor), currencySymbol),
  };
}

/** Every sticker of a selection in its order: count × copies per key with a valid code, none for the others. */
export function buildLabelLines(
  selection: ReadonlyMap<string, number>,
  variants: readonly LabelVariant[],
  symbology: SymbologyId,
  copies: number,
  currencySymbol: string | null | undefined,
  displayName?: (name: string) => string,
): LabelLine[] {
  const byId = new Map(variants.map((v) => [v.variant_id, v]));
  const times = Math.max(1, Math.floor(copies));
  const out: LabelLine[] = [];
  for (const [key, count] of selection) {
    if (count <= 0) continue;
    const line = labelLineFor(key, byId, symbology, currencySymbol, displayName);
    if (!line) continue;
    for (let i = 0; i < count * times; i += 1) out.push(line);
  }
  return out;
}

export const SYMBOLOGY_LABELS: Readonly<Record<SymbologyId, string>> = Object.fromEntries(
  BARCODE_SYMBOLOGIES.map((s) => [s.id, s.label]),
) as Record<SymbologyId, string>;

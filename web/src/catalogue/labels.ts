/**
 * The canonical form of a variant label (500ml, 500 Ml., 2x250ml, large
 * red → 500 ML, 500 ML, 2×250ML, LG RED), so the same item typed in
 * different ways is recognised as the same, and the duplicate groups that
 * the merge dialog offers.
 */
import { searchKey } from './textKeys';

export const NUMBER_WORDS: Readonly<Record<string, number>> = {
  zero: 0, one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10,
  eleven: 11, twelve: 12, thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17, eighteen: 18,
  nineteen: 19, twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90,
  hundred: 100, thousand: 1000, half: 0.5, quarter: 0.25,
};

const w = (text: string) => text.split(', ');

export const UNIT_ALIASES: readonly (readonly [string, readonly string[]])[] = [
  ['kg', w('kg, kgs, kilo, kilos, kilogram, kilograms, kilo gram, kilo grams, kilogramme, kilogrammes, kilo-gram, kilo-grams')],
  ['gm', w('gm, gms, g, gram, grams, gramme, grammes, grm')],
  ['mg', w('mg, mgs, milligram, milligrams, milli gram, milli grams, milli-gram, milli-grams')],
  ['mcg', w('mcg, mcgs, microgram, micrograms, micro gram, micro grams, micro-gram, micro-grams')],
  ['lb', w('lb, lbs, pound, pounds, lbm')],
  ['oz', w('oz, ozs, ounce, ounces')],
  ['ton', w('ton, tons, t, tonne, tonnes, metric ton, metric tons')],
  ['ltr', w('l, lt, ltr, ltrs, liter, liters, litre, litres, ltre, litr, litrs')],
  ['ml', w('ml, mls, milliliter, milliliters, millilitre, millilitres, milli liter, milli liters, milli litre, milli litres, mili liter, mili liters, mili litre, mili litres, milli-liter, milli-litre, mili-liter, mili-litre, mililitre, mililiter')],
  ['floz', w('fl oz, floz, fl-oz, fluid oz, fluid ounce, fluid ounces')],
  ['cc', w('cc, ccs, cubic cm, cubic centimeter, cubic centimeters, cubic centimetre, cubic centimetres')],
  ['cup', w('cup, cups, cp, cps')],
  ['tbsp', w('tbsp, tbsps, tbs, tablespoon, tablespoons, tblsp')],
  ['tsp', w('tsp, tsps, teaspoon, teaspoons')],
  ['mm', w('mm, mms, millimeter, millimeters, millimetre, millimetres, milli meter, milli meters')],
  ['cm', w('cm, cms, centimeter, centimeters, centimetre, centimetres')],
  ['mtr', w('mtr, mtrs, m, meter, meters, metre, metres, mts')],
  ['km', w('km, kms, kilometer, kilometers, kilometre, kilometres')],
  ['ft', w('ft, fts, foot, feet')],
  ['in', w('in, ins, inch, inches')],
  ['yd', w('yd, yds, yard, yards')],
  ['gal', w('gal, gals, gallon, gallons')],
  ['qt', w('qt, qts, quart, quarts')],
  ['pt', w('pt, pts, pint, pints')],
  ['pcs', w('pcs, pc, piece, pieces, unit, units, each, no, nos, num, nos., pcs., pc.')],
  ['kit', w('kit, kits')],
  ['box', w('box, boxes, bx, carton, cartons, ctn, ctns')],
  ['dz', w('dz, doz, dozen, dozens')],
  ['pack', w('pack, pkt, pkts, packet, packets, packs')],
  ['sachet', w('sachet, sachets, sach')],
  ['set', w('set, sets')],
  ['pair', w('pair, pairs, pr, prs')],
  ['roll', w('roll, rolls, rll, rls')],
  ['bottle', w('bottle, bottles, btl, btls, bot, bots')],
  ['can', w('can, cans, tin, tins, tnk')],
  ['jar', w('jar, jars')],
  ['bag', w('bag, bags, sack, sacks, pouch, pouches')],
  ['tray', w('tray, trays')],
  ['bundle', w('bundle, bundles, bdl, bdls, bunch, bunches')],
  ['sheet', w('sheet, sheets, sht, shts')],
  ['ream', w('ream, reams, rm')],
  ['tube', w('tube, tubes, tbe')],
  ['vial', w('vial, vials, ampoule, ampoules, ampule, ampules, amp, amps, syringe, syringes')],
  ['keg', w('keg, kegs')],
  ['barrel', w('barrel, barrels, brl, brls, bbl, bbls')],
  ['drum', w('drum, drums, drm, drms')],
  ['jug', w('jug, jugs')],
  ['crate', w('crate, crates, crt, crts')],
  ['pallet', w('pallet, pallets, plt, plts')],
  ['pod', w('pod, pods')],
  ['spool', w('spool, spools, spl, spls')],
  ['coil', w('coil, coils')],
  ['bar', w('bar, bars, brs')],
  ['rod', w('rod, rods')],
  ['plank', w('plank, planks, plnk')],
  ['lot', w('lot, lots')],
  ['loaf', w('loaf, loaves')],
  ['slice', w('slice, slices, slc')],
  ['portion', w('portion, portions, ptn, ptns, serving, servings, srv, bowl, bowls')],
  ['plate', w('plate, plates')],
  ['shot', w('shot, shots')],
  ['scoop', w('scoop, scoops, scp')],
  ['head', w('head, heads, hd, hds')],
  ['stick', w('stick, sticks, stk, stks')],
  ['wrap', w('wrap, wraps')],
  ['tab', w('tab, tabs, tablet, tablets, pill, pills')],
  ['cap', w('cap, caps, capsule, capsules, caplet, caplets')],
  ['strip', w('strip, strips, blister, blisters, strp')],
  ['step', w('step, steps')],
  ['dose', w('dose, doses, dos')],
  ['syr', w('syr, syrup, syrups, syp')],
  ['susp', w('susp, suspension, suspensions')],
  ['cream', w('cream, creams, crm, crms')],
  ['oint', w('oint, oints, ointment, ointments')],
  ['gel', w('gel, gels')],
  ['drop', w('drop, drops, drp, drps')],
  ['spray', w('spray, sprays, spr, sprs')],
  ['patch', w('patch, patches, ptch')],
  ['powder', w('powder, powders, pwd, pwdr')],
  ['soln', w('soln, solns, solution, solutions')],
  ['loz', w('loz, lozs, lozenge, lozenges')],
  ['supp', w('supp, supps, suppository, suppositories')],
  ['serum', w('serum, serums, srm')],
  ['tonic', w('tonic, tonics')],
  ['ct', w('ct, cts, carat, carats, karat, karats, kt')],
  ['skein', w('skein, skeins, sk')],
  ['bolt', w('bolt, bolts, blt, blts')],
  ['gb', w('gb, gbs, gigabyte, gigabytes, gig, gigs')],
  ['mb', w('mb, mbs, megabyte, megabytes')],
  ['tb', w('tb, terabyte, terabytes')],
  ['kb', w('kb, kbs, kilobyte, kilobytes')],
  ['mah', w('mah, mahs, milliamp hour, milliamp hours, milliampere hour')],
  ['mp', w('mp, mps, megapixel, megapixels')],
  ['ghz', w('ghz, gigahertz')],
  ['hz', w('hz, hertz')],
  ['watt', w('watt, watts, w')],
  ['min', w('min, mins, minute, minutes')],
  ['hr', w('hr, hrs, hour, hours, h')],
  ['day', w('day, days')],
  ['week', w('week, weeks, wk, wks')],
  ['month', w('month, months, mo, mos')],
  ['yr', w('yr, yrs, year, years')],
  ['session', w('session, sessions, sess')],
];

/** Spelling → canonical unit word; built in table order, so a later entry wins a clash. */
const UNIT_BY_SPELLING = new Map<string, string>();
for (const [canonical, spellings] of UNIT_ALIASES) for (const s of spellings) UNIT_BY_SPELLING.set(s, canonical);

/** Every spelling once, longest first, for fuzzy matching. */
const SPELLINGS_LONGEST_FIRST = [...UNIT_BY_SPELLING.keys()].sort((a, b) => b.length - a.length);

const isUnitSpelling = (word: string) => UNIT_BY_SPELLING.has(word);

const CANONICAL_UNITS: ReadonlySet<string> = new Set(UNIT_ALIASES.map(([c]) => c));

export const SIZE_WORDS: readonly (readonly [string, readonly string[]])[] = [
  ['XS', ['xs', 'xsml', 'xsmall']],
  ['SM', ['sm', 's', 'sml', 'small']],
  ['MD', ['md', 'm', 'mdm', 'med', 'medium']],
  ['LG', ['lg', 'l', 'lrg', 'large']],
  ['XL', ['xl', 'xlg', 'xlrg', 'xlarge']],
  ['XXL', ['xxl', '2xl']],
  ['XXXL', ['xxxl', '3xl']],
  ['XXXXL', ['xxxxl', '4xl']],
  ['5XL', ['5xl']],
];

// A spelling that is also a unit is a unit: m is metre and l is litre.
const SIZE_BY_SPELLING = new Map<string, string>();
for (const [label, spellings] of SIZE_WORDS) {
  for (const s of spellings) if (!isUnitSpelling(s)) SIZE_BY_SPELLING.set(s, label);
}

const SIZE_PHRASES: readonly (readonly [RegExp, string])[] = [
  [/\bextra\s+extra\s+large\b/g, 'xxl'],
  [/\bdouble\s+extra\s+large\b/g, 'xxl'],
  [/\bextra\s+large\b/g, 'xl'],
  [/\bextra\s+small\b/g, 'xs'],
  [/\b([2-5])\s*x\s*l\b/g, '$1xl'],
  [/\bx\s+large\b/g, 'xl'],
  [/\bx\s+small\b/g, 'xs'],
];

export const COLOUR_WORDS: readonly string[] = [
  'black', 'white', 'red', 'green', 'blue', 'yellow', 'orange', 'purple', 'pink', 'brown', 'gray', 'grey', 'navy',
  'teal', 'maroon', 'beige', 'gold', 'silver', 'bronze', 'ivory', 'tan', 'olive', 'lime', 'cyan', 'magenta', 'indigo',
  'violet', 'turquoise', 'burgundy', 'mustard', 'khaki', 'charcoal', 'peach', 'lavender', 'mint', 'coral', 'salmon',
  'crimson', 'scarlet', 'cream',
];

export const COLOUR_MODIFIERS: readonly string[] = ['light', 'dark', 'deep', 'bright', 'pale', 'neon', 'hot', 'off'];

const COLOURS = new Set(COLOUR_WORDS.filter((c) => !isUnitSpelling(c)));
const MODIFIERS = new Set(COLOUR_MODIFIERS);

export interface SizeText {
  qty?: number;
  qtyLabel?: string;
  unit: string;
  unitSuffix?: string;
  raw: string;
}

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

/** Lower case; "-", "_" and any "/" or "." not between two digits become blanks; blanks collapsed. */
export function prepareLabelText(text: unknown): string {
  if (typeof text !== 'string') return '';
  const lowered = text.toLowerCase().replace(/[-_]+/g, ' ');
  let out = '';
  for (let i = 0; i < lowered.length; i += 1) {
    const c = lowered.charAt(i);
    out += (c === '/' || c === '.') && !(isDigit(lowered[i - 1]) && isDigit(lowered[i + 1])) ? ' ' : c;
  }
  return out.replace(/\s+/g, ' ').trim();
}

function levenshtein(a: string, b: string): number {
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const row = [i];
    for (let j = 1; j <= b.length; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      row.push(Math.min((prev[j] ?? 0) + 1, (row[j - 1] ?? 0) + 1, (prev[j - 1] ?? 0) + cost));
    }
    prev = row;
  }
  return prev[b.length] ?? 0;
}

const wordCount = (text: string) => text.split(' ').length;

/** The canonical unit of a spelling, tolerating a typo or two in longer words; else the prepared text. */
export function canonicalUnitWord(text: unknown): string {
  const p = prepareLabelText(text);
  const exact = UNIT_BY_SPELLING.get(p);
  if (exact) return exact;
  if (p.length >= 4) {
    const tolerance = p.length >= 6 ? 2 : 1;
    const words = wordCount(p);
    let best: string | undefined;
    let bestDistance = tolerance + 1;
    for (const spelling of SPELLINGS_LONGEST_FIRST) {
      if (Math.abs(spelling.length - p.length) > tolerance || wordCount(spelling) !== words) continue;
      const d = levenshtein(p, spelling);
      if (d < bestDistance) {
        best = spelling;
        bestDistance = d;
      }
    }
    if (best !== undefined) return UNIT_BY_SPELLING.get(best) ?? p;
  }
  return p;
}

const NUMBER = '\\d+(?:[.,]\\d+)?';
const SLASH_LIST = new RegExp(`^(${NUMBER}(?:\\/${NUMBER})+)(?:\\s+(.+)|([a-z].*))$`);
const NUMBER_BLANK_TEXT = new RegExp(`^(${NUMBER})\\s+(.+)$`);
const NUMBER_TEXT = new RegExp(`^(${NUMBER})([a-z].*)$`);

const readNumber = (text: string) => Number(text.replace(',', '.'));

function replaceLeadingNumberWord(p: string): string {
  const m = /^([a-z]+)\b/.exec(p);
  if (m?.[1] !== undefined && Object.hasOwn(NUMBER_WORDS, m[1])) return `${NUMBER_WORDS[m[1]]}${p.slice(m[1].length)}`;
  return p;
}

/** A size text (500 ml, 250/500ml, kg) read into quantity and unit; null when it is none. */
export function parseSizeText(text: unknown): SizeText | null {
  const raw = typeof text === 'string' ? text : '';
  const p = replaceLeadingNumberWord(prepareLabelText(raw));
  if (!p) return null;
  const slash = SLASH_LIST.exec(p);
  if (slash?.[1] !== undefined) {
    const label = slash[1].replace(/,/g, '.');
    const [first = '', ...rest] = (slash[2] ?? slash[3] ?? '').split(' ');
    const out: SizeText = { qty: Number(label.split('/')[0]), qtyLabel: label, unit: canonicalUnitWord(first), raw };
    if (rest.length) out.unitSuffix = rest.join(' ');
    return out;
  }
  const spaced = NUMBER_BLANK_TEXT.exec(p) ?? NUMBER_TEXT.exec(p);
  if (spaced?.[1] !== undefined && spaced[2] !== undefined) {
    return { qty: readNumber(spaced[1]), unit: canonicalUnitWord(spaced[2]), raw };
  }
  if (/^[a-z][a-z0-9 ]*$/.test(p) && isUnitSpelling(p)) return { unit: canonicalUnitWord(p), raw };
  return null;
}

function formatSize(size: SizeText, blank = true): string {
  const unit = size.unitSuffix ? `${size.unit.toUpperCase()} ${size.unitSuffix.toUpperCase()}` : size.unit.toUpperCase();
  const qty = size.qtyLabel ?? (size.qty !== undefined ? String(size.qty) : '');
  return qty ? `${qty}${blank ? ' ' : ''}${unit}` : unit;
}

const PACK = /^(\d+(?:[.,]\d+)?)\s*[x×*]\s*(\d.*)$/;

/** 6×250ML, 2×6×330ML; null when the text is not a pack. */
function formatPack(text: string): string | null {
  const m = PACK.exec(text);
  if (m?.[1] === undefined || m[2] === undefined) return null;
  const inner = m[2].trim();
  const nested = formatPack(inner);
  if (nested !== null) return `${readNumber(m[1])}×${nested}`;
  const size = parseSizeText(inner);
  return `${readNumber(m[1])}×${size ? formatSize(size, false) : inner.replace(/\s+/g, ' ').toUpperCase()}`;
}

function formatListPart(part: string): string | null {
  const pack = formatPack(part);
  if (pack !== null) return pack;
  const size = parseSizeText(part);
  if (!size) return null;
  if (CANONICAL_UNITS.has(size.unit)) return formatSize(size);
  const [first = '', ...more] = size.unit.split(' ');
  return isUnitSpelling(first) && more.length ? formatSize(size) : null;
}

/** 500 ML / 1 LTR for a label naming several sizes; null unless every part is one. */
function formatSizeList(text: string): string | null {
  const spaced = text.replace(/(\d)\s*x\s*(?=\d)/g, '$1×').replace(/([a-z])(?=\d)/g, '$1 ');
  const parts = spaced.split(/ (?=\d)/);
  if (parts.length < 2) return null;
  const formatted = parts.map(formatListPart);
  return formatted.every((f) => f !== null) ? formatted.join(' / ') : null;
}

/** The canonical form of a SKU or variant label; "" for empty input. */
export function normalizeProductName(text: unknown): string {
  if (typeof text !== 'string' || !text.trim()) return '';
  let p = prepareLabelText(text);
  for (const [pattern, replacement] of SIZE_PHRASES) p = p.replace(pattern, replacement);
  const words = p.split(' ').filter(Boolean);
  const sizes: string[] = [];
  const colours: string[] = [];
  const core: string[] = [];
  for (let i = 0; i < words.length; i += 1) {
    const word = words[i] ?? '';
    const size = SIZE_BY_SPELLING.get(word);
    const nextWord = words[i + 1];
    if (size) {
      if (!sizes.includes(size)) sizes.push(size);
    } else if (MODIFIERS.has(word) && nextWord !== undefined && COLOURS.has(nextWord)) {
      const colour = `${word} ${nextWord}`.toUpperCase();
      if (!colours.includes(colour)) colours.push(colour);
      i += 1;
    } else if (COLOURS.has(word)) {
      if (!colours.includes(word.toUpperCase())) colours.push(word.toUpperCase());
    } else core.push(word);
  }
  const coreText = core.join(' ');
  let formatted = coreText ? (formatSizeList(coreText) ?? formatPack(coreText)) : null;
  if (formatted === null && coreText) {
    const size = parseSizeText(coreText);
    if (size) formatted = formatSize(size);
  }
  const recognised = formatted !== null;
  if (!recognised && !sizes.length && !colours.length) return text.trim().replace(/\s+/g, ' ').toUpperCase();
  return [formatted ?? coreText.toUpperCase(), ...sizes, ...colours].filter(Boolean).join(' ');
}

/** The canonical form when it differs from what was typed, else null. */
export function suggestNormalizedName(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const normal = normalizeProductName(text);
  return normal && normal !== text.trim() ? normal : null;
}

/** Blanks collapsed, "500ml" split as "500 ml", upper case: SKUs of the bulk rows. */
export function tidySku(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text
    .replace(/\s+/g, ' ')
    .trim()
    .split(' ')
    .map((word) => word.replace(/^(\d(?:\S*\d)?)([a-zA-Z]+)$/, '$1 $2'))
    .join(' ')
    .toUpperCase();
}

// ---- duplicate detection

export interface DuplicateRow {
  id: string;
  variant_id: string;
  name: string;
  product_name?: string;
  sku?: string | null;
}

export interface NameDuplicateGroup<R extends DuplicateRow> {
  normalizedName: string;
  displayName: string;
  productIds: string[];
  variants: R[];
}

export interface SkuDuplicateGroup<R extends DuplicateRow> {
  productId: string;
  productName: string;
  normalizedSku: string;
  variants: R[];
}

/** Groups of rows whose product names share a key across at least two products. */
export function findNameDuplicates<R extends DuplicateRow>(rows: readonly R[]): NameDuplicateGroup<R>[] {
  const groups = new Map<string, NameDuplicateGroup<R>>();
  for (const row of rows) {
    const name = row.product_name ?? row.name;
    const key = searchKey(name);
    if (!key) continue;
    let group = groups.get(key);
    if (!group) {
      group = { normalizedName: key, displayName: name, productIds: [], variants: [] };
      groups.set(key, group);
    }
    if (!group.productIds.includes(row.id)) group.productIds.push(row.id);
    group.variants.push(row);
  }
  return [...groups.values()].filter((g) => g.productIds.length >= 2);
}

/** Within each product, groups of two or more rows whose SKUs share a canonical form. */
export function findSkuDuplicates<R extends DuplicateRow>(rows: readonly R[]): SkuDuplicateGroup<R>[] {
  const groups = new Map<string, SkuDuplicateGroup<R>>();
  for (const row of rows) {
    if (!row.sku?.trim()) continue;
    const normalizedSku = normalizeProductName(row.sku);
    const key = `${row.id}\u0000${normalizedSku}`;
    let group = groups.get(key);
    if (!group) {
      group = { productId: row.id, productName: row.product_name ?? row.name, normalizedSku, variants: [] };
      groups.set(key, group);
    }
    group.variants.push(row);
  }
  return [...groups.values()].filter((g) => g.variants.length >= 2);
}

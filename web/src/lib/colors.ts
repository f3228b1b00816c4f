/**
 * Fixed colours for values that recur on every screen: ledger entry types,
 * payment methods, account kinds, and stable colours for free text (SKUs,
 * serial numbers, tags) that need no stored state.
 */

export type Tone = 'text' | 'soft';
export type Hue = 'emerald' | 'rose' | 'orange' | 'amber' | 'teal' | 'sky' | 'blue' | 'purple';

const HUE_TEXT: Readonly<Record<Hue, string>> = {
  emerald: 'text-emerald-700 dark:text-emerald-400',
  rose: 'text-rose-600 dark:text-rose-400',
  orange: 'text-orange-600 dark:text-orange-400',
  amber: 'text-amber-700 dark:text-amber-400',
  teal: 'text-teal-700 dark:text-teal-400',
  sky: 'text-sky-600 dark:text-sky-400',
  blue: 'text-blue-600 dark:text-blue-400',
  purple: 'text-purple-600 dark:text-purple-400',
};

const HUE_SOFT: Readonly<Record<Hue, string>> = {
  emerald: 'bg-emerald-500/15 border-emerald-500/30 dark:bg-emerald-400/15 dark:border-emerald-400/30',
  rose: 'bg-rose-500/15 border-rose-500/30 dark:bg-rose-400/15 dark:border-rose-400/30',
  orange: 'bg-orange-500/15 border-orange-500/30 dark:bg-orange-400/15 dark:border-orange-400/30',
  amber: 'bg-amber-500/15 border-amber-500/30 dark:bg-amber-400/15 dark:border-amber-400/30',
  teal: 'bg-teal-500/15 border-teal-500/30 dark:bg-teal-400/15 dark:border-teal-400/30',
  sky: 'bg-sky-500/15 border-sky-500/30 dark:bg-sky-400/15 dark:border-sky-400/30',
  blue: 'bg-blue-500/15 border-blue-500/30 dark:bg-blue-400/15 dark:border-blue-400/30',
  purple: 'bg-purple-500/15 border-purple-500/30 dark:bg-purple-400/15 dark:border-purple-400/30',
};

const MUTED_TEXT = 'text-muted-foreground';
const MUTED_SOFT = 'text-muted-foreground bg-muted/30';

/** A hue's classes in a tone; the muted fallback when there is no hue. */
export function hueClasses(hue: Hue | null | undefined, tone: Tone): string {
  if (!hue) return tone === 'soft' ? MUTED_SOFT : MUTED_TEXT;
  return tone === 'soft' ? `${HUE_TEXT[hue]} ${HUE_SOFT[hue]}` : HUE_TEXT[hue];
}

export const TXN_TYPE_HUES: Readonly<Record<string, Hue>> = {
  payment: 'emerald',
  invoice: 'rose',
  order: 'orange',
  credit_note: 'teal',
  debit_adjustment: 'amber',
  credit_adjustment: 'sky',
};

export const METHOD_HUES: Readonly<Record<string, Hue>> = { cash: 'emerald', card: 'blue', 'e-wallet': 'purple' };

export const ACCOUNT_KIND_HUES: Readonly<Record<string, Hue>> = {
  cash: 'emerald',
  bank: 'blue',
  wallet: 'purple',
  other: 'orange',
};

function hueOf(table: Readonly<Record<string, Hue>>, value: string | null | undefined): Hue | undefined {
  return value !== null && value !== undefined && Object.hasOwn(table, value) ? table[value] : undefined;
}

function methodCode(method: string | null | undefined): string {
  return (method ?? '').toLowerCase().replace(/_/g, '-');
}

export function txnTypeStyle(type: string | null | undefined, tone: Tone = 'soft'): string {
  return hueClasses(hueOf(TXN_TYPE_HUES, type), tone);
}

export function methodStyle(method: string | null | undefined, tone: Tone = 'text'): string {
  return hueClasses(hueOf(METHOD_HUES, methodCode(method)), tone);
}

export function accountKindStyle(kind: string | null | undefined, tone: Tone = 'text'): string {
  return hueClasses(hueOf(ACCOUNT_KIND_HUES, kind), tone);
}

export interface PaymentMethodColorSet {
  bg: string;
  text: string;
  darkBg: string;
  darkText: string;
  solid: string;
  border: string;
  /** Everything a toggle button needs, hover states included. */
  button: string;
}

export const PAYMENT_METHOD_COLORS = {
  cash: {
    bg: 'bg-emerald-100',
    text: 'text-emerald-700',
    darkBg: 'dark:bg-emerald-900/30',
    darkText: 'dark:text-emerald-300',
    solid: 'bg-emerald-500',
    border: 'border-emerald-200 dark:border-emerald-800/30',
    button: 'bg-emerald-100 text-emerald-700 border-emerald-200 hover:bg-emerald-200 hover:border-emerald-300 dark:bg-emerald-900/30 dark:text-emerald-300 dark:border-emerald-800/30 dark:hover:bg-emerald-800/40 dark:hover:border-emerald-700/60',
  },
  card: {
    bg: 'bg-blue-100',
    text: 'text-blue-700',
    darkBg: 'dark:bg-blue-900/30',
    darkText: 'dark:text-blue-300',
    solid: 'bg-blue-500',
    border: 'border-blue-200 dark:border-blue-800/30',
    button: 'bg-blue-100 text-blue-700 border-blue-200 hover:bg-blue-200 hover:border-blue-300 dark:bg-blue-900/30 dark:text-blue-300 dark:border-blue-800/30 dark:hover:bg-blue-800/40 dark:hover:border-blue-700/60',
  },
  'e-wallet': {
    bg: 'bg-purple-100',
    text: 'text-purple-700',
    darkBg: 'dark:bg-purple-900/30',
    darkText: 'dark:text-purple-300',
    solid: 'bg-purple-500',
    border: 'border-purple-200 dark:border-purple-800/30',
    button: 'bg-purple-100 text-purple-700 border-purple-200 hover:bg-purple-200 hover:border-purple-300 dark:bg-purple-900/30 dark:text-purple-300 dark:border-purple-800/30 dark:hover:bg-purple-800/40 dark:hover:border-purple-700/60',
  },
} as const satisfies Record<string, PaymentMethodColorSet>;

/** The colour set of a tender; the cash set for an unknown or missing method. */
export function paymentMethodColors(method: string | null | undefined): PaymentMethodColorSet {
  const code = methodCode(method);
  return Object.hasOwn(PAYMENT_METHOD_COLORS, code)
    ? PAYMENT_METHOD_COLORS[code as keyof typeof PAYMENT_METHOD_COLORS]
    : PAYMENT_METHOD_COLORS.cash;
}

export function paymentMethodButtonClass(method: string | null | undefined): string {
  return paymentMethodColors(method).button;
}

export const SUMMARY_COLORS = {
  sales: { combined: 'bg-emerald-100 text-emerald-700 hover:bg-emerald-200 dark:bg-emerald-900/30 dark:text-emerald-300 dark:hover:bg-emerald-800/40', solid: 'bg-emerald-500' },
  orders: { combined: 'bg-blue-100 text-blue-700 hover:bg-blue-200 dark:bg-blue-900/30 dark:text-blue-300 dark:hover:bg-blue-800/40', solid: 'bg-blue-500' },
  refunds: { combined: 'bg-rose-100 text-rose-700 hover:bg-rose-200 dark:bg-rose-900/30 dark:text-rose-300 dark:hover:bg-rose-800/40', solid: 'bg-rose-500' },
} as const;

/** The hues of free text; the order fixes which text gets which colour. */
export const NAME_HUES = ['blue', 'orange', 'violet', 'teal', 'pink', 'indigo', 'emerald', 'fuchsia', 'cyan', 'amber', 'lime', 'sky', 'purple'] as const;

const NAME_TEXT: readonly string[] = [
  'text-blue-600 dark:text-blue-400',
  'text-orange-600 dark:text-orange-400',
  'text-violet-600 dark:text-violet-400',
  'text-teal-700 dark:text-teal-400',
  'text-pink-600 dark:text-pink-400',
  'text-indigo-600 dark:text-indigo-400',
  'text-emerald-700 dark:text-emerald-400',
  'text-fuchsia-600 dark:text-fuchsia-400',
  'text-cyan-700 dark:text-cyan-400',
  'text-amber-700 dark:text-amber-400',
  'text-lime-700 dark:text-lime-400',
  'text-sky-600 dark:text-sky-400',
  'text-purple-600 dark:text-purple-400',
];

const NAME_SOFT: readonly string[] = [
  'bg-blue-500/15 border-blue-500/30 dark:bg-blue-400/15 dark:border-blue-400/30',
  'bg-orange-500/15 border-orange-500/30 dark:bg-orange-400/15 dark:border-orange-400/30',
  'bg-violet-500/15 border-violet-500/30 dark:bg-violet-400/15 dark:border-violet-400/30',
  'bg-teal-500/15 border-teal-500/30 dark:bg-teal-400/15 dark:border-teal-400/30',
  'bg-pink-500/15 border-pink-500/30 dark:bg-pink-400/15 dark:border-pink-400/30',
  'bg-indigo-500/15 border-indigo-500/30 dark:bg-indigo-400/15 dark:border-indigo-400/30',
  'bg-emerald-500/15 border-emerald-500/30 dark:bg-emerald-400/15 dark:border-emerald-400/30',
  'bg-fuchsia-500/15 border-fuchsia-500/30 dark:bg-fuchsia-400/15 dark:border-fuchsia-400/30',
  'bg-cyan-500/15 border-cyan-500/30 dark:bg-cyan-400/15 dark:border-cyan-400/30',
  'bg-amber-500/15 border-amber-500/30 dark:bg-amber-400/15 dark:border-amber-400/30',
  'bg-lime-500/15 border-lime-500/30 dark:bg-lime-400/15 dark:border-lime-400/30',
  'bg-sky-500/15 border-sky-500/30 dark:bg-sky-400/15 dark:border-sky-400/30',
  'bg-purple-500/15 border-purple-500/30 dark:bg-purple-400/15 dark:border-purple-400/30',
];

const MEMO_LIMIT = 4000;
const hueMemo = new Map<string, number>();

/** A stable index into NAME_HUES for a text: FNV-1a (32 bits) with a final mix, memoised. */
export function nameHueIndex(text: string): number {
  const key = text.trim().toLowerCase();
  const known = hueMemo.get(key);
  if (known !== undefined) return known;
  let h = 2166136261;
  for (let i = 0; i < key.length; i += 1) h = Math.imul(h ^ key.charCodeAt(i), 16777619);
  h ^= h >>> 15;
  h = Math.imul(h, 625341585);
  h ^= h >>> 13;
  const index = (h >>> 0) % NAME_HUES.length;
  // Cleared whole rather than pruned: keeps memory flat in long virtualised lists.
  if (hueMemo.size > MEMO_LIMIT) hueMemo.clear();
  hueMemo.set(key, index);
  return index;
}

/** A stable colour for free text; blank text gets the muted colour. */
export function nameColor(text: string | null | undefined, tone: Tone = 'text'): string {
  if (!text?.trim()) return tone === 'soft' ? MUTED_SOFT : MUTED_TEXT;
  const i = nameHueIndex(text);
  const t = NAME_TEXT[i] ?? MUTED_TEXT;
  return tone === 'soft' ? `${t} ${NAME_SOFT[i] ?? ''}`.trim() : t;
}

/**
 * The text matcher behind every list filter and picker: how well a typed
 * query matches a text, from an exact hit down to a loose subsequence.
 * Scores run from 0 to 1; below `MATCH_FLOOR` a text counts as no match.
 *
 * Lists prepare each value once (`prepareField`) and grade it against each
 * typed text. Every grade needs each character of the query's compact form in
 * the field's compact form, so a field whose character mask lacks one of the
 * query's is no match without being graded.
 */
import { ARABIC_MARKS, foldArabicScript } from '../../lib/arabicLetters';

export const MATCH_GRADES = {
  EXACT: 1,
  COMPACT_EXACT: 0.92,
  PREFIX: 0.84,
  COMPACT_PREFIX: 0.76,
  WORD_PREFIX: 0.68,
  CONTAINS: 0.56,
  COMPACT_CONTAINS: 0.48,
  SEGMENTS: 0.4,
  ACRONYM: 0.32,
  SUBSEQUENCE: 0.2,
} as const;

/** The bonus unit between neighbouring grades. */
export const MATCH_STEP = 0.035;

/** The share of its words' mean grade a query of several words earns matched word by word in one field. */
const WORDS_IN_ONE_FIELD = 0.75;
/** The same, its words matched across a row's fields (each word's best field weighed). */
const WORDS_ACROSS_FIELDS = 0.7;

/** A score below this is no match wherever a yes/no answer is needed. */
export const MATCH_FLOOR = MATCH_GRADES.ACRONYM - MATCH_STEP;

export interface PreparedQuery {
  text: string;
  compact: string;
  tokens: readonly string[];
  compactTokens: readonly string[];
  segments: readonly string[];
  alphaTokens: readonly string[];
  digitTokens: readonly string[];
  empty: boolean;
  parts: readonly PreparedQuery[];
  /** `charMask` of `compact`. */
  mask: number;
}

export interface PreparedField {
  f: string;
  c: string;
  weight: number;
  /** `charMask` of `c`. */
  mask: number;
  /** The first letter of each run of letters in `f`, filled in when first needed. */
  initials?: string;
  /** The last query graded against this field and its score: a field shared by several rows is graded once per key. */
  lastQuery?: PreparedQuery;
  lastScore?: number;
}

export interface WeightedValue {
  value: unknown;
  weight?: number;
}

const NON_PRINTABLE_ASCII = /[^\x20-\x7e]/;
/**
 * Latin accents, and in Arabic script the vowel marks, the hamza and madda
 * over letters (left apart by NFD), the superscript alef, Quranic marks and
 * the tatweel, which only stretches a word.
 */
const COMBINING_MARKS = new RegExp(`[\\u0300-\\u036f${ARABIC_MARKS}]`, 'g');
/** The letters of Arabic script that take part in matching, beside a-z and 0-9. */
const ARABIC_LETTERS = '\u0620-\u063f\u0641-\u064a\u066e-\u066f\u0671-\u06d3\u06d5\u06fa-\u06fc\u06ff';
const NOT_ALNUM = new RegExp(`[^a-z0-9${ARABIC_LETTERS}]+`, 'g');

/**
 * Lower case without diacritics, Arabic and Urdu letter variants as one;
 * only text outside plain ASCII pays for the decomposition.
 */
function fold(value: string): string {
  const lower = value.toLowerCase();
  if (!NON_PRINTABLE_ASCII.test(lower)) return lower;
  return foldArabicScript(lower.normalize('NFD').replace(COMBINING_MARKS, ''));
}

function compactOf(text: string): string {
  return text.replace(NOT_ALNUM, '');
}

/** The bits of the letters; the digits have the ten above them. */
const LETTER_BITS = 22;

/**
 * One bit per digit and per letter a-v; w-z share the bits of a-d, and each
 * Arabic-script letter shares the bit of a Latin one (a shared bit only lets
 * more fields through to grading, never fewer). Digits keep a bit each: item
 * names, SKUs and codes are full of them, and a typed digit that shared its
 * bit would send nearly every row to grading.
 */
export function charMask(compact: string): number {
  let mask = 0;
  for (let i = 0; i < compact.length; i += 1) {
    const code = compact.charCodeAt(i);
    if (code >= 97 && code <= 122) mask |= 1 << ((code - 97) % LETTER_BITS);
    else if (code >= 48 && code <= 57) mask |= 1 << (LETTER_BITS + code - 48);
    else if (code >= 0x0620) mask |= 1 << (code % LETTER_BITS);
  }
  return mask;
}

/** A run of letters, or of digits. */
const LETTER_RUNS = new RegExp(`[a-z${ARABIC_LETTERS}]+|[0-9]+`, 'g');
const LETTER = new RegExp(`[a-z${ARABIC_LETTERS}]`);
const LETTERS_ONLY = new RegExp(`[a-z${ARABIC_LETTERS}]+`, 'g');

function build(raw: string, withParts: boolean): PreparedQuery {
  const text = fold(raw).trim().replace(/\s+/g, ' ');
  const compact = compactOf(text);
  const tokens = text ? text.split(' ') : [];
  const compactTokens = tokens.map(compactOf).filter((t) => t.length > 0);
  let segments: string[] = [];
  if (compact.length >= 4) {
    const runs = compact.match(LETTER_RUNS) ?? [];
    if (runs.length >= 2 && runs.length <= 4) segments = runs;
  }
  const parts =
    withParts && compactTokens.length > 1
      ? tokens.filter((t) => compactOf(t).length > 0).map((t) => build(t, false))
      : [];
  return {
    text,
    compact,
    tokens,
    compactTokens,
    segments,
    alphaTokens: compactTokens.filter((t) => LETTER.test(t)),
    digitTokens: compactTokens.filter((t) => /^[0-9]+$/.test(t)),
    empty: compact.length === 0,
    parts,
    mask: charMask(compact),
  };
}

// Pickers re-score on every render with the same text: keep the last one.
let lastText: string | undefined;
let lastPrepared: PreparedQuery | undefined;

/** A query of `text` made anew, leaving `prepareQuery`'s last one in place (for queries made ahead of any typing). */
export function freshQuery(text: string): PreparedQuery {
  return build(text, true);
}

/** Whether the query is one character that a field's compact form can hold. */
export function oneCharacter(query: PreparedQuery): boolean {
  return query.text.length === 1 && query.compact === query.text;
}

export function prepareQuery(text: string): PreparedQuery {
  if (text === lastText && lastPrepared) return lastPrepared;
  const prepared = build(text, true);
  lastText = text;
  lastPrepared = prepared;
  return prepared;
}

/**
 * Whether every field that `next` matches alone (a grade of at least
 * `MATCH_FLOOR`, unweighted) is matched by `prev` too, so that a list may
 * look for `next` among the rows `prev` kept, with the same rows in the same
 * order. It holds when `next` only adds to the end of `prev`'s one word:
 * whatever grade `next` earns (held within the field, by its segments, by
 * the initials) `prev` earns one above the floor, provided `prev` is one run
 * of letters or of digits, or is long enough to be graded by its segments.
 * A subsequence alone never reaches the floor. Queries of several words are
 * graded word by word and never narrow.
 */
export function queryNarrows(prev: PreparedQuery, next: PreparedQuery): boolean {
  if (prev.empty || next.empty || prev.parts.length > 0 || next.parts.length > 0) return false;
  if (!next.text.startsWith(prev.text) || !next.compact.startsWith(prev.compact)) return false;
  return prev.compact.length >= 4 || (prev.compact.match(LETTER_RUNS) ?? []).length <= 1;
}

export type MatchValue = string | number | bigint | boolean;

export function prepareField(value: MatchValue, weight = 1): PreparedField {
  const f = fold(String(value));
  const c = compactOf(f);
  // Every field of one shape from the start, its lazily filled parts included: a list grades thousands of them per key.
  return { f, c, weight, mask: charMask(c), initials: undefined, lastQuery: undefined, lastScore: undefined };
}

const ALNUM_CHAR = new RegExp(`[a-z0-9${ARABIC_LETTERS}]`);

function wordPrefixAt(f: string, a: string): boolean {
  let at = f.indexOf(a, 1);
  while (at > 0) {
    if (!ALNUM_CHAR.test(f.charAt(at - 1))) return true;
    at = f.indexOf(a, at + 1);
  }
  return false;
}

function segmentsGrade(segments: readonly string[], c: string): number {
  if (segments.length < 2) return 0;
  let from = 0;
  let start = -1;
  let end = 0;
  let total = 0;
  for (const segment of segments) {
    const at = c.indexOf(segment, from);
    if (at < 0) return 0;
    if (start < 0) start = at;
    end = at + segment.length;
    from = end;
    total += segment.length;
  }
  const span = end - start;
  return MATCH_GRADES.SEGMENTS + MATCH_STEP * (span > 0 ? total / span : 1);
}

function initialsOf(f: string): string {
  return (f.match(LETTERS_ONLY) ?? []).map((run) => run.charAt(0)).join('');
}

/** The first letter of each run of letters in the field, as an acronym is matched against. */
export function fieldInitials(field: PreparedField): string {
  return field.initials ?? initialsOf(field.f);
}

/** The field's words: its runs of letters and digits, as a word prefix is matched against. */
export function fieldWords(field: PreparedField): string[] {
  return field.f.split(NOT_ALNUM).filter((word) => word !== '');
}

function subsequenceGrade(n: string, c: string): number {
  let from = 0;
  let first = -1;
  let last = -1;
  for (const ch of n) {
    const at = c.indexOf(ch, from);
    if (at < 0) return 0;
    if (first < 0) first = at;
    last = at;
    from = at + 1;
  }
  return MATCH_GRADES.SUBSEQUENCE + MATCH_STEP * (n.length / (last - first + 1));
}

/** The grade of a whole query (or one part of it) against a field. */
function grade(query: PreparedQuery, field: PreparedField): number {
  const { text: a, compact: n } = query;
  const { f, c } = field;
  if (!n) return 0;
  const k = n.length >= c.length ? 1 : n.length / c.length;
  const b = MATCH_STEP * k;
  if (f === a) return MATCH_GRADES.EXACT;
  if (c === n) return MATCH_GRADES.COMPACT_EXACT;
  if (f.startsWith(a)) return MATCH_GRADES.PREFIX + b;
  if (c.startsWith(n)) return MATCH_GRADES.COMPACT_PREFIX + b;
  if (a && wordPrefixAt(f, a)) return MATCH_GRADES.WORD_PREFIX + b;
  const inText = a ? f.indexOf(a) : -1;
  if (inText > 0) return MATCH_GRADES.CONTAINS + b - MATCH_STEP * Math.min(1, inText / 24);
  const inCompact = c.indexOf(n);
  if (inCompact > 0) return MATCH_GRADES.COMPACT_CONTAINS + b - MATCH_STEP * Math.min(1, inCompact / 24);
  const bySegments = segmentsGrade(query.segments, c);
  if (bySegments > 0) return bySegments;
  if (n.length >= 2 && (field.initials ??= initialsOf(f)).startsWith(n)) return MATCH_GRADES.ACRONYM;
  if (n.length >= 3) return subsequenceGrade(n, c);
  return 0;
}

export function scoreMatch(field: PreparedField, query: PreparedQuery): number {
  if (!field.c || query.empty || (field.mask & query.mask) !== query.mask) return 0;
  // Neither a prepared field nor a prepared query ever changes: the same pair has the same score.
  if (field.lastQuery === query) return field.lastScore ?? 0;
  const score = gradeField(field, query);
  field.lastQuery = query;
  field.lastScore = score;
  return score;
}

function gradeField(field: PreparedField, query: PreparedQuery): number {
  const whole = grade(query, field);
  if (query.parts.length > 1 && whole < MATCH_GRADES.COMPACT_EXACT) {
    const partGrades = query.parts.map((part) => grade(part, field));
    if (partGrades.some((g) => g < MATCH_FLOOR)) return whole;
    const mean = partGrades.reduce((sum, g) => sum + g, 0) / partGrades.length;
    return Math.max(whole, WORDS_IN_ONE_FIELD * mean);
  }
  return whole;
}

/** The best grade of a query, or of one of its words, against a field holding its compact form nowhere. */
function gradeWithoutHold(query: PreparedQuery): number {
  if (query.segments.length >= 2) return MATCH_GRADES.SEGMENTS + MATCH_STEP;
  if (query.compact.length >= 3) return MATCH_GRADES.SUBSEQUENCE + MATCH_STEP;
  return 0;
}

/**
 * The highest score (`scorePreparedFields`, `scoreMatch`) fields weighing
 * at most `maxWeight` can reach against `query` when none of them holds the
 * query's compact form, within its own compact form or its initials, and, for
 * a query of several words, one of its words is held by none of them either:
 * only segments and subsequences can match them then. 0: they match nothing.
 * Lists grade first the rows holding what the query needs, and the others only
 * when what they show could reach below this.
 */
export function scoreOutsideHolders(query: PreparedQuery, maxWeight: number): number {
  let grade = gradeWithoutHold(query);
  const k = query.parts.length;
  if (k > 1) {
    for (const part of query.parts) {
      const own = gradeWithoutHold(part);
      // A word graded below the floor ends the word-by-word match; one above it may still share in its mean.
      if (own >= MATCH_FLOOR) grade = Math.max(grade, (WORDS_IN_ONE_FIELD * (own + k - 1)) / k);
    }
  }
  // A margin over the float rounding of the scores themselves.
  return grade > 0 ? grade * maxWeight + 1e-9 : 0;
}

/**
 * The highest score fields weighing at most `maxWeight` can reach when no
 * field's compact form starts with the query's: a word's prefix at best, or
 * for a query of several words its words matched one by one (within a field
 * or across them), which stay below a field's prefix. With `noWordStarts`,
 * for a query of one word of letters and digits only, when no word of a field
 * starts with it either. Null for the queries this says nothing of.
 */
export function scoreOutsideStarts(query: PreparedQuery, maxWeight: number, noWordStarts: boolean): number | null {
  if (query.empty) return null;
  if (!noWordStarts) {
    const byWords = query.parts.length > 1 ? Math.max(WORDS_IN_ONE_FIELD, WORDS_ACROSS_FIELDS) : 0;
    return Math.max(MATCH_GRADES.WORD_PREFIX + MATCH_STEP, byWords) * maxWeight + 1e-9;
  }
  if (query.parts.length > 1) return null;
  return query.text === query.compact ? (MATCH_GRADES.CONTAINS + MATCH_STEP) * maxWeight + 1e-9 : null;
}

/** Text and numbers take part; missing, empty and object values do not. */
export function matchableValue(value: unknown): value is MatchValue {
  switch (typeof value) {
    case 'string':
      return value !== '';
    case 'number':
    case 'bigint':
    case 'boolean':
      return true;
    default:
      return false;
  }
}

export function scoreText(value: unknown, query: PreparedQuery): number {
  if (!matchableValue(value) || query.empty) return 0;
  return scoreMatch(prepareField(value), query);
}

export function matchesText(value: unknown, query: PreparedQuery): boolean {
  return scoreText(value, query) >= MATCH_FLOOR;
}

/** The best weighted score; a query of several words may also match word by word across fields. */
export function scorePreparedFields(fields: readonly PreparedField[], query: PreparedQuery): number {
  return query.empty ? 0 : bestOfFields(fields, query);
}

export interface FieldsGrade {
  /** As `scorePreparedFields`. */
  score: number;
  /** Whether one field alone, unweighted, reaches `MATCH_FLOOR`. */
  oneField: boolean;
}

/** The combined score and whether one field alone matches, each field graded once. */
export function gradePreparedFields(fields: readonly PreparedField[], query: PreparedQuery): FieldsGrade {
  if (query.empty) return { score: 0, oneField: false };
  let oneField = false;
  for (const field of fields) if (scoreMatch(field, query) >= MATCH_FLOOR) oneField = true;
  // Each field's score is kept with it: the fields are not graded again here.
  return { score: bestOfFields(fields, query), oneField };
}

/** The combined score of a query that is not empty, with nothing made per call: lists grade thousands of rows per key. */
function bestOfFields(fields: readonly PreparedField[], query: PreparedQuery): number {
  let best = 0;
  for (const field of fields) {
    const score = scoreMatch(field, query) * field.weight;
    if (score > best) best = score;
  }
  if (query.parts.length > 1 && best < MATCH_GRADES.WORD_PREFIX) {
    let sum = 0;
    for (const part of query.parts) {
      let partBest = -1;
      for (const field of fields) {
        const score = scoreMatch(field, part);
        if (score >= MATCH_FLOOR) partBest = Math.max(partBest, score * field.weight);
      }
      if (partBest < 0) return best;
      sum += partBest;
    }
    best = Math.max(best, WORDS_ACROSS_FIELDS * (sum / query.parts.length));
  }
  return best;
}

export function scoreFields(values: readonly WeightedValue[], query: PreparedQuery): number {
  if (query.empty) return 0;
  const fields: PreparedField[] = [];
  for (const { value, weight } of values) if (matchableValue(value)) fields.push(prepareField(value, weight ?? 1));
  return scorePreparedFields(fields, query);
}

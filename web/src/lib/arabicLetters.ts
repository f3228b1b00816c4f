/**
 * Letters Arabic and Urdu write two ways, and the two sets of Eastern
 * digits, as one form: every stored search key and every typed search folds
 * through here, so "علي" typed on an Arabic keyboard finds "علی" saved from
 * an Urdu one. The yeh with hamza (ئ) reaches this as the Arabic yeh, its
 * hamza already taken off as a mark.
 */
const LETTER_FORMS: Readonly<Record<string, string>> = {
  '\u0649': '\u06cc', // alef maksura → Farsi yeh
  '\u064a': '\u06cc', // Arabic yeh → Farsi yeh
  '\u0643': '\u06a9', // Arabic kaf → keheh
  '\u0647': '\u06c1', // Arabic heh → heh goal
  '\u0629': '\u06c1', // teh marbuta
  '\u06c3': '\u06c1', // teh marbuta goal
  '\u0671': '\u0627', // alef wasla → alef
};

const FORMS: Readonly<Record<string, string>> = (() => {
  const forms: Record<string, string> = { ...LETTER_FORMS };
  for (let d = 0; d < 10; d += 1) {
    forms[String.fromCharCode(0x0660 + d)] = String(d);
    forms[String.fromCharCode(0x06f0 + d)] = String(d);
  }
  return forms;
})();

const VARIANTS = /[\u0649\u064a\u0643\u0647\u0629\u06c3\u0671\u0660-\u0669\u06f0-\u06f9]/g;

/** The text with each variant letter and Eastern digit in its one form; marks must already be off. */
export function foldArabicScript(text: string): string {
  return text.replace(VARIANTS, (ch) => FORMS[ch] ?? ch);
}

const replaceSql = (pairs: readonly (readonly [string, string])[], expression: string): string =>
  pairs.reduce((sql, [from, to]) => `replace(${sql}, '${from}', '${to}')`, expression);

/** The same fold as an SQL expression over `expression`, for rewriting keys already stored. */
export function foldArabicScriptSql(expression: string): string {
  return replaceSql(Object.entries(FORMS), expression);
}

/**
 * The marks Arabic script writes over its letters (vowels, the hamza and
 * madda left apart by NFD, the superscript alef, Quranic marks) and the
 * tatweel, which only stretches a word: a character class body, for matching
 * that drops them.
 */
export const ARABIC_MARKS = '\u0610-\u061a\u064b-\u065f\u0670\u06d6-\u06ed\u0640';
const MARK = new RegExp(`[${ARABIC_MARKS}]`, 'g');

/**
 * Every character of the Arabic block that typed text does not keep as it
 * is, with what it keeps: a mark dropped, a letter carrying a hamza or madda
 * as its bare letter, then its one form. Each answer is final (folding it
 * again keeps it), so the replacements may run in any order.
 */
const TEXT_FORMS: readonly (readonly [string, string])[] = (() => {
  const pairs: [string, string][] = [];
  for (let code = 0x0600; code <= 0x06ff; code += 1) {
    const ch = String.fromCharCode(code);
    const kept = foldArabicScript(ch.normalize('NFD').replace(MARK, ''));
    if (kept !== ch) pairs.push([ch, kept]);
  }
  return pairs;
})();

/**
 * As typed search folds Arabic script, in SQL over `expression`: for columns
 * matched as saved (no stored key), so a name saved with one keyboard's yeh,
 * kaf or heh, or with its marks, is found typed with the other's.
 */
export function foldArabicTextSql(expression: string): string {
  return replaceSql(TEXT_FORMS, expression);
}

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

/** The same fold as an SQL expression over `expression`, for rewriting keys already stored. */
export function foldArabicScriptSql(expression: string): string {
  return Object.entries(FORMS).reduce((sql, [from, to]) => `replace(${sql}, '${from}', '${to}')`, expression);
}

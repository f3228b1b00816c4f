import { describe, expect, it } from 'vitest';
import { MESSAGE_CATALOGUES } from './all';
import { ENGLISH_ONLY_KEYS, en, type MessageTree } from './index';

function leaves(tree: MessageTree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value] as [string, string]],
  );
}

const english = new Map(leaves(en));
const onlyEnglish = new Set<string>(ENGLISH_ONLY_KEYS);
const translatable = [...english.keys()].filter((k) => !onlyEnglish.has(k));
const placeholders = (t: string) => [...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const ARABIC_LETTER = /[\u0621-\u064A\u066E-\u06D3\u06FA-\u06FF\u0750-\u077F\uFB50-\uFDFF\uFE70-\uFEFC]/;
const NON_ASCII_DIGIT = /[\u0660-\u0669\u06F0-\u06F9]/;

// Texts that Urdu and Arabic may write exactly as in English: product and
// service names, and sample inputs (a phone pattern, an e-mail address).
const LATIN_ONLY_ALLOWED = new Set<string>([
  'auth.appName',
  'receipt.appName',
  'layout.logoAlt',
  'ivra.responseTitle',
  'updates.readyDescPrefix',
  'users.phonePlaceholder',
  'users.emailPlaceholder',
  'share.whatsappPersonal',
  'share.whatsappBusiness',
]);
// So may texts that are only capital-letter codes, digits and signs ("SKU",
// "GST %", "B2C + B2B", "0"): there is nothing in them to translate.
const CODE_ONLY = /^[A-Z0-9%+\s]+$/;
const mayStayLatin = (key: string, text: string) =>
  LATIN_ONLY_ALLOWED.has(key) || (CODE_ONLY.test(english.get(key) ?? '') && text === english.get(key));

const LANGUAGES = [
  ['ur', 'arabic-script'],
  ['ur-Latn', 'latin'],
  ['ar', 'arabic-script'],
] as const;

describe.each(LANGUAGES)('%s catalogue', (code, script) => {
  const own = new Map(leaves(MESSAGE_CATALOGUES[code]));
  const texts = [...own].filter(([key]) => english.has(key));

  it('holds every English key except the English-only ones, and nothing else', () => {
    const missing = translatable.filter((k) => !own.has(k));
    const extra = [...own.keys()].filter((k) => !english.has(k) || onlyEnglish.has(k));
    const byNamespace = (list: string[]): Record<string, number> => {
      const counts = new Map<string, number>();
      for (const key of list) {
        const ns = key.slice(0, key.indexOf('.'));
        counts.set(ns, (counts.get(ns) ?? 0) + 1);
      }
      return Object.fromEntries(counts);
    };
    expect({ missing: byNamespace(missing), firstMissing: missing.slice(0, 20), extra }).toEqual({
      missing: {},
      firstMissing: [],
      extra: [],
    });
    // The 5,773 listed texts, the key added by decision (auth.forgotPin.askAdminClient) and the six
    // added for the administration screens (settings.whatsNew, users.errors), the 13 of the
    // sales invoice screens (sales.editor), and the seven the counter's mends added (what it says
    // about a figure it did not take as typed), the two of the account pickers and the 12 of the
    // backup key card, the payment desks' "No money moved", the import's two (its size cap, a negative opening balance)
    // and the three of the date field, the payment desks' 14 (entry kinds' help, the "Handled by" search, invoice standing),
    // the six of the exchange editor, the purchase editor's unusable payment account, the diagnostics page's 98
    // (its own 80, the data check's 18), the data tools page's 38 and the seven of the distributor exports,
    // and the 19 of the bundle refusals, the bundle preview's choice, the staff-tools dialog and the diagnostics taps,
    // and the purchase editor's three (a price that is not an amount, the opening payable, the save keys' help),
    // and receiving a draft whose payment account went away, the organisation tab's five,
    // and the devices tab's two (how a device joins) with the removed screen's backup line,
    // and the import's three for a file its reader cannot open, and the two day periods of a 12-hour time,
    // and the counter's word on a typed total its schemes stand in the way of, and the revenue card's tax kept apart,
    // and the features panel's 13 (the six quick-add fields it lacked words for, each with its line, and the last price's days),
    // and the sales help's saving keys, and a purchase line's "New" stock tag,
    // and the two that say a counter's staff, roles and business settings are changed on the server device,
    // and the seven of a document saved once (a commit's lost answer, and each kind found already stored),
    // and the 168 that were English alone (the exchanges report, the payment desks' reverse and entry kinds, the delete guards, …),
    // and the two that word how long a shift has run, and the business model screen with no model picked,
    // and the What's New section's three own lines,
    // and the three that say which sales a figure holds, and the one that says how long pairing is paused,
    // and the nine of what a cart or an import cannot take (quantities, free goods over stock, one device, parties' money),
    // and the 30 of signing a device in to the cloud service and out of it,
    // and the three with which a sale, invoice or purchase refuses an amount the money rule does not allow,
    // and the 13 that say why a backup was not read or restored,
    // and the four that put an invoice or purchase save's refusal in words,
    // and the four of a shop kept apart from another (a credential of another business, where a backup was made, a restore's summary and progress),
    // and the category list's status column,
    // and the expiry boxes' word on a day that does not exist and the purchase line's returned part,
    // and the counter's two for a scan that rings nothing up and the total beside a refused discount,
    // and the business model screen's two on the screens left off, and a ledger search that matches nothing,
    // and a serial box's word on more digits than an IMEI has,
    // and the four of a server port another program holds and another port to serve on,
    // and the note of a report without exchanges and the sales summary's part left on credit.
    expect(own.size).toBe(1 + 4 + 5773 + 1 + 6 + 13 + 7 + 2 + 12 + 1 + 2 + 3 + 14 + 6 + 1 + 98 + 38 + 7 + 19 + 3 + 1 + 5 + 3 + 3 + 43 + 2 + 1 + 1 + 13 + 1 + 1 + 2 + 7 + 168 + 2 + 1 + 3 + 3 + 1 + 9 + 30 + 3 + 13 + 4 + 2 + 2 + 3 + 1 + 4 + 2);
  });

  it('has no empty text and writes digits in ASCII only', () => {
    const bad = texts.filter(([, t]) => t.trim() === '' || NON_ASCII_DIGIT.test(t)).map(([k]) => k);
    expect(bad).toEqual([]);
  });

  it('keeps exactly the placeholder names of the English text', () => {
    const bad = texts
      .filter(([k, t]) => placeholders(t).join() !== placeholders(english.get(k) ?? '').join())
      .map(([k, t]) => `${k}: ${t}`);
    expect(bad).toEqual([]);
  });

  it('keeps the blanks of sentence fragments where English has them', () => {
    const bad = texts
      .filter(([k]) => /(Prefix|Suffix)$/.test(k))
      .filter(([k, t]) => {
        const e = english.get(k) ?? '';
        return (/^\s/.test(e) && !/^\s/.test(t)) || (/\s$/.test(e) && !/\s$/.test(t));
      })
      .map(([k, t]) => `${k}: "${t}"`);
    expect(bad).toEqual([]);
  });

  it('keeps the line break of the one two-line text and the product names in Latin letters', () => {
    expect(texts.filter(([, t]) => t.includes('\n')).map(([k]) => k)).toEqual(
      own.has('fileExport.savedToDownloads') ? ['fileExport.savedToDownloads'] : [],
    );
    const lost = texts
      .filter(([k, t]) => ['Quillmer', 'QUILLMER', 'IVRA', 'WhatsApp'].some((n) => english.get(k)?.includes(n) && !t.includes(n)))
      .map(([k]) => k);
    expect(lost).toEqual([]);
  });

  it(`is written in ${script} letters`, () => {
    const bad =
      script === 'latin'
        ? texts.filter(([, t]) => ARABIC_LETTER.test(t))
        : texts.filter(([k, t]) => !ARABIC_LETTER.test(t) && !mayStayLatin(k, t));
    expect(bad.map(([k, t]) => `${k}: ${t}`)).toEqual([]);
  });
});

describe('fixed texts', () => {
  it.each([
    ['ur', 'محفوظ کریں'],
    ['ur-Latn', 'Mehfooz karein'],
  ] as const)('common.save in %s reads %s', (code, save) => {
    expect((MESSAGE_CATALOGUES[code].common as MessageTree).save).toBe(save);
  });

  it('lets Latin-only texts stand only for keys that exist', () => {
    for (const key of LATIN_ONLY_ALLOWED) expect(english.has(key), key).toBe(true);
  });
});

import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { NAMESPACES, PLACEHOLDERS } from './catalogue.fixture';
import { MESSAGE_CATALOGUES } from './all';
import { ENGLISH_ONLY_KEYS, LANGUAGE_CODES, en, type MessageTree } from './index';

function leaves(tree: MessageTree, prefix = ''): [string, unknown][] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value] as [string, unknown]],
  );
}

const english = new Map(leaves(en));
const keys = [...english.keys()];
const text = (key: string) => english.get(key) as string;
const placeholders = (t: string) => [...new Set([...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();

// The key added by decision on top of the listed catalogue.
const DECIDED_EXTRA = 'auth.forgotPin.askAdminClient';
// Keys later screens added: the refusals of the user services and the What's New section (administration),
// and the invoice editor's, return dialog's and print's own words (sales invoices).
const ADDED_KEYS: readonly [string, string][] = [
  ['settings.whatsNew.title', "What's New"],
  ['settings.whatsNew.desc', 'Latest features & fixes'],
  ['users.errors.signInRequired', 'Sign in again to make this change.'],
  ['users.errors.permissionBeyondOwn', 'You can only give access that you have yourself.'],
  ['users.errors.ownRole', 'You cannot change your own role.'],
  ['users.errors.pinResetForbidden', "Only someone with all of this person's permissions can set their PIN."],
  // The sales invoice screens.
  ['sales.editor.region', 'Region'],
  ['sales.editor.openingBalance', 'Opening balance'],
  ['sales.editor.saveFailed', 'Something went wrong. Please try again.'],
  ['sales.editor.putBack', 'Put back'],
  ['sales.editor.free', 'FREE'],
  ['sales.editor.scheme', 'Scheme'],
  ['sales.editor.discountWord', 'discount'],
  ['sales.editor.creditNoteNotInvoice', 'That is a credit note. Returns are made against an invoice.'],
  ['sales.editor.invoiceDeletedNothing', 'This invoice was deleted — there is nothing to return.'],
  ['sales.editor.returnEverything', 'Return everything'],
  ['sales.editor.allBack', 'All back'],
  ['sales.editor.givingBack', 'Giving back'],
  ['sales.editor.viewInvoice', 'View Invoice'],
  // The counter, returns, shifts and item editor: what they say about a figure they did not take as typed.
  ['returns.priceCapped', 'At most the price it was sold at ({amount}).'],
  ['returns.priceInvalid', 'Type the price as a number, such as 150.'],
  ['pos.onlyInStock', 'Only {n} in stock: the quantity is {n}.'],
  ['pos.priceNotNumber', 'Not a price: type digits, such as 150. The price stays {price}.'],
  ['products.variant.notANumber', 'Type a number in digits, such as 1500 (no letters, Rs. or /-)'],
  ['settings.shift.notInDrawer', 'Not in the cash drawer'],
  ['settings.shift.closedShiftLabel', 'Closed shift'],
  ['auth.incorrectPinLastAttempt', 'Incorrect PIN. 1 attempt left before lockout.'],
  // The account pickers' balance lines and the backup key card.
  ['accounts.picker.inThisAccount', 'In this account:'],
  ['accounts.picker.nothing', 'There is nothing in this account.'],
  ['settings.backup.keyTitle', 'Backup key'],
  ['settings.backup.keyDesc', 'Every backup is locked with this key. Another computer needs it to open your backups.'],
  ['settings.backup.keyWarning', 'Write this key down and keep it safe. If this computer is lost, your backups cannot be opened without it.'],
  ['settings.backup.keyShow', 'Show key'],
  ['settings.backup.keyHide', 'Hide key'],
  ['settings.backup.keyPrint', 'Print key'],
  ['settings.backup.keyPrintTitle', 'Quillmer backup key'],
  ['settings.backup.keyReplace', 'Use my own key'],
  ['settings.backup.keyReplaceDesc', 'At least 8 letters or digits. Backups made before keep their old key.'],
  ['settings.backup.keyReplaceLabel', 'New backup key'],
  ['settings.backup.keySave', 'Save key'],
  ['settings.backup.keySaved', 'Backup key saved.'],
];
const ADDED: ReadonlySet<string> = new Set(ADDED_KEYS.map(([key]) => key));

describe('English catalogue', () => {
  it('holds the 68 namespaces in catalogue order', () => {
    expect(Object.keys(en)).toEqual(NAMESPACES.map(([name]) => name));
  });

  it('holds every listed key, namespace by namespace, plus the decided extra key', () => {
    for (const [name, count, , digest] of NAMESPACES) {
      const own = keys.filter((k) => k.startsWith(`${name}.`) && k !== DECIDED_EXTRA && !ADDED.has(k)).sort();
      expect({ name, count: own.length }).toEqual({ name, count });
      expect({ name, digest: createHash('sha256').update(own.join('\n')).digest('hex').slice(0, 16) }).toEqual({
        name,
        digest,
      });
    }
    expect(keys).toHaveLength(5941 + 1 + ADDED_KEYS.length);
    expect(text(DECIDED_EXTRA)).toBe('Ask the server admin to reset your PIN.');
    for (const [key, english] of ADDED_KEYS) expect({ key, text: text(key) }).toEqual({ key, text: english });
  });

  it('has only non-empty texts as leaves, two to four segments deep', () => {
    for (const [key, value] of english) {
      expect(typeof value, key).toBe('string');
      expect((value as string).length, key).toBeGreaterThan(0);
      expect(key.split('.').length, key).toBeGreaterThanOrEqual(2);
      expect(key.split('.').length, key).toBeLessThanOrEqual(4);
    }
  });

  it('keeps camelCase segments except the 76 that repeat data codes', () => {
    const coded = keys.flatMap((k) => k.split('.')).filter((s) => !/^[a-z][a-zA-Z0-9]*$/.test(s));
    expect(coded).toHaveLength(76);
    expect(coded).toEqual(expect.arrayContaining(['bank_transfer', 'e-wallet', 'lan-client', 'group_critical']));
  });

  it('gives the quoted texts exactly their placeholder names, and no other text any', () => {
    for (const [key, names] of Object.entries(PLACEHOLDERS)) {
      expect({ key, names: placeholders(text(key)) }).toEqual({ key, names: [...names].sort() });
    }
    const others = keys.filter((k) => !Object.hasOwn(PLACEHOLDERS, k) && !ADDED.has(k) && placeholders(text(k)).length > 0);
    expect(others).toEqual([]);
    expect(new Set(Object.values(PLACEHOLDERS).flat()).size).toBe(66);
  });

  it('repeats {unit} in the fractional hint, and breaks exactly one text across two lines', () => {
    expect(text('products.variant.fractionalHintMeasure').match(/\{unit\}/g)).toHaveLength(2);
    expect(keys.filter((k) => text(k).includes('\n'))).toEqual(['fileExport.savedToDownloads']);
    expect(text('fileExport.savedToDownloads')).toBe('File saved to your Downloads folder:\n{path}');
  });

  it.each([
    ['common.itemCount', 'common.itemCountPlural'],
    ['products.barcodes.generatedSingular', 'products.barcodes.generatedPlural'],
    ['stocks.batchCount', 'stocks.batchCountPlural'],
    ['stocks.lowStockSingular', 'stocks.lowStockPlural'],
    ['sales.savingStage.itemSingular', 'sales.savingStage.itemPlural'],
    ['purchases.attachmentCount', 'purchases.attachmentCountPlural'],
    ['purchases.return.returnSingular', 'purchases.return.returnPlural'],
    ['exchanges.form.itemCountOne', 'exchanges.form.itemCountMany'],
    ['accounts.entryOne', 'accounts.entryMany'],
    ['reports.reportSingular', 'reports.reportPlural'],
    ['reports.customerLedger.customerSingular', 'reports.customerLedger.customerPlural'],
    ['reports.supplierLedger.supplierSingular', 'reports.supplierLedger.supplierPlural'],
    ['invoicePrint.returnSingular', 'invoicePrint.returnPlural'],
    ['iconPicker.resultSingular', 'iconPicker.resultPlural'],
  ])('has the plural siblings %s / %s with the same placeholders', (singular, plural) => {
    expect(english.has(singular) && english.has(plural)).toBe(true);
    expect(placeholders(text(singular))).toEqual(placeholders(text(plural)));
    expect(text(singular)).not.toBe(text(plural));
  });

  it('has the three plural texts that stand alone', () => {
    for (const name of ['ordersPlural', 'invoicesPlural', 'exchangesPlural']) {
      expect(english.has(`reports.profitLoss.${name}`)).toBe(true);
      expect(english.has(`reports.profitLoss.${name.replace('Plural', 'Singular')}`)).toBe(false);
    }
  });

  it('has 52 sentence fragments whose blanks sit where the emphasised value goes', () => {
    const fragments = keys.filter((k) => /(Prefix|Suffix)$/.test(k));
    expect(fragments).toHaveLength(52);
    expect(text('common.errorPrefix')).toBe('Error: ');
    expect(text('pos.greetingPrefix')).toBe('Hello, ');
    expect(text('common.errorPrefix') + 'Disk full').toBe('Error: Disk full');
    // A pair that frames a value reads as one sentence around it.
    expect(`${text('customers.deleteDescPrefix')}Ali${text('customers.deleteDescSuffix')}`).toMatch(/ Ali\./);
  });

  it('writes the product name one way only', () => {
    const names = new Set(keys.flatMap((k) => text(k).match(/\bquil+mer\b/gi) ?? []));
    expect([...names].filter((n) => n !== 'Quillmer' && n !== 'QUILLMER')).toEqual([]);
    expect(text('auth.appName')).toBe('Quillmer');
    expect(text('receipt.appName')).toBe('QUILLMER');
  });
});

describe('English-only keys', () => {
  it('lists 168 keys of the English catalogue, as many per namespace as listed', () => {
    expect(new Set(ENGLISH_ONLY_KEYS).size).toBe(168);
    for (const key of ENGLISH_ONLY_KEYS) expect(english.has(key), key).toBe(true);
    for (const [name, , englishOnly] of NAMESPACES) {
      expect({ name, n: ENGLISH_ONLY_KEYS.filter((k) => k.startsWith(`${name}.`)).length }).toEqual({
        name,
        n: englishOnly,
      });
    }
  });
});

describe('translations', () => {
  const onlyEnglish = new Set<string>(ENGLISH_ONLY_KEYS);

  it.each(LANGUAGE_CODES.filter((c) => c !== 'en'))('%s only holds English keys, with the same placeholders', (code) => {
    for (const [key, value] of leaves(MESSAGE_CATALOGUES[code])) {
      expect(english.has(key), `${code} ${key}`).toBe(true);
      expect(onlyEnglish.has(key), `${code} ${key} is English only`).toBe(false);
      expect(placeholders(value as string), `${code} ${key}`).toEqual(placeholders(text(key)));
      expect(/[٠-٩۰-۹]/.test(value as string), `${code} ${key} uses ASCII digits`).toBe(false);
    }
  });
});

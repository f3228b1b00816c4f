/**
 * The three fixed-width files against golden texts built from one fixture
 * (fixture.ts): widths in UTF-16 units, the eight-character DSTBID that
 * shifts its lines, the cut name and the address made from name and region,
 * INV.txt's sums per customer and variant with S1000 onward, half-cent
 * amounts rounded up, the batch rule, and STOCK.txt's 205-character header
 * and expiry flag. Then the rules one at a time, as tables.
 */
import { describe, expect, it } from 'vitest';
import { fixtureData, FIXTURE_NOW, FIXTURE_SETTINGS, URDU_NAME } from './fixture';
import { buildCustTxt, buildInvTxt, buildSpecialBundleFiles, buildStockTxt, exportBatchCode } from './text';

const lines = (text: string) => text.split('\n');

describe('the golden files of the fixture', () => {
  it('writes CUST.txt: one customer a line by name, the code prefix, region code 0000 without a region', () => {
    expect(lines(buildCustTxt(fixtureData(), FIXTURE_SETTINGS))).toEqual([
      'DSTBID CUSTID     CUSTNAME                                           ADDRESS                                            CT TOWNID           TOWN                                              ',
      'DIST0001 D1234      AL NOOR TRADERS                                    SHOP 4, MAIN BAZAR                                 05 0007             SADDAR                                            ',
      'DIST0001 D0002      BISMILLAH GENERAL STORE AND WHOLESALE DISTRIBUTORS BISMILLAH GENERAL STORE AND WHOLESALE DISTRIBUTORS 00 0000                                                               ',
      'DIST0001 D0003      مدینہ میڈیکل                                       LINE ONE LINE TWO                                  00 0007             SADDAR                                            ',
    ]);
  });

  it('writes INV.txt: sums per customer and variant by earliest date, free lines in BONUS only, amounts in whole cents', () => {
    expect(lines(buildInvTxt(fixtureData(), FIXTURE_SETTINGS))).toEqual([
      'DSTBID DOCUMENTNO   DOCDATE    CUSTID     CT TOWNID           PRDID     PRD                                                BATCHNO    PRICE        QUANTITY     BONUS        DISCOUNTAMNT NETAMNT      R',
      'DIST0001 S1000        02/06/2024 0002       00 0000             0011      BRUFEN                                             BCDEFGHIJK 33.33        1.5          0            1.50         50.00        S',
      'DIST0001 S1001        02/06/2024 0003       00 0007             0012      SYRUP S-100                                        NOBATCH    0.00         0            2            0.00         0.00         S',
      'DIST0001 S1002        03/06/2024 1234       05 0007             0010      PANADOL 500MG                                      BCDEFGHIJK 50.00        3            1            4.50         150.00       S',
      'DIST0001 S1003        06/06/2024 0003       00 0007             0011      BRUFEN                                             NOBATCH    0.50         1            0            0.02         0.50         S',
    ]);
  });

  it('writes STOCK.txt: every stock row, zero ones too, with today, the default batch and expiry, EXPIRED for yesterday, and PURCHASE as CLBALANCE', () => {
    const stock = lines(buildStockTxt(fixtureData(), FIXTURE_SETTINGS, FIXTURE_NOW));
    // Every row adds up: PURCHASE holds the closing balance.
    for (const line of stock.slice(1)) {
      const fields = line.trim().split(/ +/);
      expect(fields.at(-1)).toBe(fields.at(-7));
    }
    expect(stock).toEqual([
      'DSTBID CLDATE     PRDID     PRD                                                BATCHNO    EXPDATE    CLBALANCE      INTRANSIT      SHORTAGE       EXPIRED        DAMAGE         OTHER          PURCHASE      ',
      'DIST0001 15/06/2024 0010      PANADOL 500MG                                      BCDEFGHIJK 14/06/2024 5              0              0              1              0              0              5            ',
      'DIST0001 15/06/2024 0010      PANADOL 500MG                                      DEFAULT    31/12/2099 0              0              0              0              0              0              0            ',
      'DIST0001 15/06/2024 0011      BRUFEN                                             B2         31/01/2025 10             0              0              0              0              0              10           ',
      'DIST0001 15/06/2024 0013      ZINC                                               Z1         31/12/2099 2.5            0              0              0              0              0              2.5          ',
    ]);
  });

  it('counts widths in UTF-16 units, so lines with Urdu letters are as long as the others but longer in bytes', () => {
    const cust = lines(buildCustTxt(fixtureData(), FIXTURE_SETTINGS));
    const urdu = cust.find((l) => l.includes(URDU_NAME)) ?? '';
    expect(urdu.length).toBe(cust[1]?.length);
    expect(new TextEncoder().encode(urdu).length).toBeGreaterThan(urdu.length);
  });

  it('has the record lengths 190, 200 and 204 with a six-character DSTBID, and headers of 190, 200 and 205', () => {
    const settings = { ...FIXTURE_SETTINGS, dstbid: 'AB1234' };
    const data = fixtureData();
    const [cust, inv, stock] = [buildCustTxt(data, settings), buildInvTxt(data, settings), buildStockTxt(data, settings, FIXTURE_NOW)].map(lines);
    expect(cust?.map((l) => l.length)).toEqual([190, 190, 190, 190]);
    expect(new Set(inv?.map((l) => l.length))).toEqual(new Set([200]));
    expect(stock?.map((l) => l.length)).toEqual([205, 204, 204, 204, 204]);
  });

  it('gives the header line alone for a data set without records, and never ends with a line feed', () => {
    const empty = { ...fixtureData(), customers: [], salesLines: [], stock: [] };
    for (const text of [buildCustTxt(empty, FIXTURE_SETTINGS), buildInvTxt(empty, FIXTURE_SETTINGS), buildStockTxt(empty, FIXTURE_SETTINGS, FIXTURE_NOW)]) {
      expect(lines(text)).toHaveLength(1);
      expect(text.startsWith('DSTBID ')).toBe(true);
    }
    expect(buildCustTxt(fixtureData(), FIXTURE_SETTINGS).endsWith('\n')).toBe(false);
  });
});

describe('rules', () => {
  it.each([
    ['ABCDEFGHIJKL', '', 'BCDEFGHIJK'],
    ['ABCDEFGHIJK', '', 'BCDEFGHIJK'],
    ['ABCDEFGHIJ', '', 'ABCDEFGHIJ'],
    ['abc', '', 'ABC       '],
    ['', 'nobatch', 'NOBATCH   '],
    ['   ', 'DEFAULT', 'DEFAULT   '],
    ['', '', '          '],
    ['A\tB\nC', '', 'A B C     '],
  ])('the batch rule writes %j (default %j) as %j', (batch, fallback, written) => {
    expect(exportBatchCode(batch, fallback)).toBe(written);
  });

  it.each([
    ['', 'S1'],
    ['0', 'S0'],
    ['12345678901234567890', 'S12345678901234567890'],
    ['abc', 'S1'],
  ])('numbers INV.txt from %j as %s', (first, documentNo) => {
    const inv = lines(buildInvTxt(fixtureData(), { ...FIXTURE_SETTINGS, firstDocumentNo: first }));
    expect(inv[1]?.split(' ')[1]).toBe(documentNo);
  });

  it('keeps a name with a line break on its one line in every file', () => {
    const data = fixtureData();
    data.customers = data.customers.map((c, i) => (i === 0 ? { ...c, name: 'Two\nLines' } : c));
    data.salesLines.forEach((l) => (l.product_name = 'Pro\r\nduct'));
    data.stock.forEach((s) => (s.batch_no = 'B\n1'));
    const files = buildSpecialBundleFiles(data, FIXTURE_SETTINGS, FIXTURE_NOW);
    expect(files.map((f) => [f.name, lines(f.content).length])).toEqual([
      ['DIST0001CUST.txt', 4],
      ['DIST0001INV.txt', 5],
      ['DIST0001STOCK.txt', 5],
    ]);
    expect(files[0]?.content).toContain('TWO LINES');
  });
});

/**
 * The steps before a purchase save: a typed supplier and its opening
 * payable, new products on lines, sale prices written back, and what a
 * second attempt after a failed save does again (nothing that was done).
 */
import { describe, expect, it } from 'vitest';
import type { CatalogVariant, ProductInput, VariantPatch } from '../../catalogue/products';
import { lineIdentity, newProductInput, prepareSave, priceWrites, SUPPLIER_DEACTIVATED, type SaveDeps, type SaveLine, type SaveSupplier } from './editorSave';

const line = (over: Partial<SaveLine>): SaveLine => ({
  key: 'k1',
  variant_id: null,
  product_id: null,
  product_name: '',
  sku: '',
  unit: null,
  price: '',
  expiry: '',
  barcode: null,
  ...over,
});

const variant = (over: Partial<CatalogVariant>): CatalogVariant => ({ variant_id: 'v1', id: 'p1', price_cents: 15000, wholesale_price_cents: 12000, alt_units: null, ...over }) as CatalogVariant;

/** Deps that record what they were asked, failing where told. */
function recordingDeps(existing: { id: string; name: string; active: boolean }[] = []) {
  const calls = { created: [] as string[], openings: [] as [string, number][], products: [] as ProductInput[], edits: [] as [string, VariantPatch][] };
  let failOpening = false;
  const deps: SaveDeps = {
    findSupplier: (name) => Promise.resolve(existing.find((s) => s.name.toLowerCase() === name.toLowerCase()) ?? null),
    findOrCreateSupplier: (name) => {
      calls.created.push(name);
      return Promise.resolve(`s-${name}`);
    },
    addOpeningBalance: (id, cents) => {
      if (failOpening) return Promise.reject(new Error('disk full'));
      calls.openings.push([id, cents]);
      return Promise.resolve('t1');
    },
    addVariant: (input) => {
      calls.products.push(input);
      return Promise.resolve({ productId: `p${calls.products.length}`, variantId: `nv${calls.products.length}` });
    },
    editVariant: (id, patch) => {
      calls.edits.push([id, patch]);
      return Promise.resolve();
    },
  };
  return { deps, calls, failOpeningOnce: () => { failOpening = true; }, heal: () => { failOpening = false; } };
}

/** Runs a save's steps and keeps what the callbacks report, as the editor's form does. */
async function attempt(supplier: SaveSupplier, lines: SaveLine[], deps: SaveDeps, variants = new Map<string, CatalogVariant>()) {
  const kept = { supplier: { ...supplier }, lines: lines.map((l) => ({ ...l })) };
  try {
    await prepareSave(supplier, lines, variants, deps, {
      onSupplier: (id, openingPending) => { kept.supplier = { ...kept.supplier, id, openingPending }; },
      onLine: (key, ids) => { kept.lines = kept.lines.map((l) => (l.key === key ? { ...l, variant_id: ids.variantId, product_id: ids.productId } : l)); },
    });
  } catch (err) {
    return { ...kept, error: err instanceof Error ? err.message : String(err) };
  }
  return { ...kept, error: null };
}

describe('the supplier typed by name', () => {
  it.each([
    { name: 'Al-Noor Traders', opening: '2,500', existing: [], created: ['Al-Noor Traders'], openings: [['s-Al-Noor Traders', 250000]] },
    { name: 'Al-Noor Traders', opening: '', existing: [], created: ['Al-Noor Traders'], openings: [] },
    // An opening payable is only for a supplier this save creates.
    { name: 'al-noor traders', opening: '2500', existing: [{ id: 's9', name: 'Al-Noor Traders', active: true }], created: [], openings: [] },
    { name: 'Al-Noor Traders', opening: '۲۵۰۰', existing: [], created: ['Al-Noor Traders'], openings: [['s-Al-Noor Traders', 250000]] },
  ])('$name with opening "$opening"', async ({ name, opening, existing, created, openings }) => {
    const { deps, calls } = recordingDeps(existing);
    const r = await attempt({ id: null, name, opening, openingPending: false }, [], deps);
    expect(r.error).toBeNull();
    expect(calls.created).toEqual(created);
    expect(calls.openings).toEqual(openings);
    expect(r.supplier.id).toBe(existing[0]?.id ?? `s-${name}`);
  });

  it('refuses a deactivated supplier of that name and creates nothing', async () => {
    const { deps, calls } = recordingDeps([{ id: 's9', name: 'Old Mill', active: false }]);
    const r = await attempt({ id: null, name: 'Old Mill', opening: '100', openingPending: false }, [line({ product_name: 'Rice', sku: 'RICE' })], deps);
    expect(r.error).toBe(SUPPLIER_DEACTIVATED);
    expect(calls.created).toEqual([]);
    expect(calls.products).toEqual([]);
  });

  it('posts an opening payable that failed once on the next attempt, and only once', async () => {
    const rig = recordingDeps();
    rig.failOpeningOnce();
    const first = await attempt({ id: null, name: 'Zed', opening: '40', openingPending: false }, [], rig.deps);
    expect(first.error).toBe('disk full');
    expect(first.supplier).toMatchObject({ id: 's-Zed', openingPending: true });
    rig.heal();
    const second = await attempt(first.supplier, [], rig.deps);
    expect(second.error).toBeNull();
    expect(rig.calls.created).toEqual(['Zed']);
    expect(rig.calls.openings).toEqual([['s-Zed', 4000]]);
    const third = await attempt(second.supplier, [], rig.deps);
    expect(third.error).toBeNull();
    expect(rig.calls.openings).toHaveLength(1);
  });
});

describe('new products on lines', () => {
  it('creates a product once for two lines of the same name and SKU, and keeps it across a failed save', async () => {
    const rig = recordingDeps();
    const lines = [
      line({ key: 'a', product_name: 'Basmati Rice', sku: 'rice 5 kg', price: '1,500', expiry: '12/27', barcode: '8964000111' }),
      line({ key: 'b', product_name: 'basmati rice', sku: 'RICE  5 KG', price: '1500' }),
      line({ key: 'c', product_name: 'Basmati Rice', sku: 'RICE 10 KG', price: '2900' }),
    ];
    const first = await attempt({ id: 's1', name: 'S', opening: '', openingPending: false }, lines, rig.deps);
    expect(rig.calls.products.map((p) => p.sku)).toEqual(['RICE 5 KG', 'RICE 10 KG']);
    expect(rig.calls.products[0]).toMatchObject({ name: 'Basmati Rice', barcode: '8964000111', price_cents: 150000, unit: 'kg', track_batches: true, track_expiry: true, track_quantity: true, initial_qty: 0 });
    expect(first.lines.map((l) => l.variant_id)).toEqual(['nv1', 'nv1', 'nv2']);
    // The purchase then failed; the next attempt starts from the kept lines.
    await attempt({ id: 's1', name: 'S', opening: '', openingPending: false }, first.lines, rig.deps);
    expect(rig.calls.products).toHaveLength(2);
  });

  it.each([
    [{ variant_id: 'v1', sku: 'X' }, 'v:v1'],
    [{ product_name: 'Tea ', sku: ' green-tea ' }, lineIdentity(line({ product_name: 'tea', sku: 'GREEN-TEA' }))],
    [{ product_id: 'p7', product_name: 'Tea', sku: 'G' }, 'p:p7|g'],
    [{ product_name: 'Tea', sku: '' }, null],
  ])('identity of %o', (over, expected) => {
    expect(lineIdentity(line(over))).toBe(expected);
  });

  it.each([
    { wholesale: '1,250', expected: 125000 },
    { wholesale: '', expected: undefined },
    { wholesale: undefined, expected: undefined },
  ])('a new product with wholesale price "$wholesale"', ({ wholesale, expected }) => {
    expect(newProductInput(line({ product_name: 'Tea', sku: 'TEA', price: '1,400', wholesale })).wholesale_price_cents).toBe(expected);
  });

  it('reads no unit from a SKU whose last word is not a unit', () => {
    expect(newProductInput(line({ product_name: 'Pen', sku: 'pen blue', price: '20' }))).not.toHaveProperty('unit');
  });
});

describe('sale prices written back', () => {
  const carton = JSON.stringify([{ unit: 'ctn', factor: 12, price_cents: 170000 }]);
  const variants = new Map([
    ['v1', variant({ variant_id: 'v1', price_cents: 15000, alt_units: carton })],
    ['v2', variant({ variant_id: 'v2', price_cents: 9900 })],
  ]);
  it.each([
    { name: 'a changed base price', lines: [line({ variant_id: 'v1', price: '160' })], writes: [{ variantId: 'v1', patch: { price_cents: 16000 } }] },
    { name: 'an unchanged price', lines: [line({ variant_id: 'v2', price: '99.00' })], writes: [] },
    { name: 'a carton price', lines: [line({ variant_id: 'v1', unit: 'ctn', price: '1,750' })], writes: [{ variantId: 'v1', patch: { alt_units: JSON.stringify([{ unit: 'ctn', factor: 12, price_cents: 175000 }]) } }] },
    { name: 'the later of two lines', lines: [line({ variant_id: 'v2', price: '100' }), line({ key: 'k2', variant_id: 'v2', price: '105' })], writes: [{ variantId: 'v2', patch: { price_cents: 10500 } }] },
    { name: 'a blank price', lines: [line({ variant_id: 'v2', price: '' })], writes: [] },
    { name: 'a wholesale price on a base line', lines: [line({ variant_id: 'v2', price: '99', wholesale: '۸۵' })], writes: [{ variantId: 'v2', patch: { wholesale_price_cents: 8500 } }] },
    { name: 'an unchanged wholesale price', lines: [line({ variant_id: 'v1', price: '150', wholesale: '120' })], writes: [] },
    // A wholesale box belongs to base lines; an alternate unit line has none.
    { name: 'a wholesale price on a carton line', lines: [line({ variant_id: 'v1', unit: 'ctn', price: '1,700', wholesale: '90' })], writes: [] },
    {
      name: 'a carton line with the price of one piece',
      lines: [line({ variant_id: 'v1', unit: 'ctn', price: '1,750', basePrice: '155' })],
      writes: [{ variantId: 'v1', patch: { price_cents: 15500, alt_units: JSON.stringify([{ unit: 'ctn', factor: 12, price_cents: 175000 }]) } }],
    },
    // The piece price typed on a carton line is the base price; a later base line of the same variant wins.
    { name: 'a carton\'s piece price, then a base line', lines: [line({ variant_id: 'v2', unit: 'ctn', basePrice: '101' }), line({ key: 'k2', variant_id: 'v2', price: '103' })], writes: [{ variantId: 'v2', patch: { price_cents: 10300 } }] },
    { name: 'a blank piece price', lines: [line({ variant_id: 'v2', unit: 'ctn', basePrice: ' ' })], writes: [] },
  ])('$name', ({ lines, writes }) => {
    expect(priceWrites(lines, variants)).toEqual(writes);
  });
});

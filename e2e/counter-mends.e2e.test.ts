/**
 * What a cashier meets at the counter, in a real browser against the real
 * binary: the return dialog shows the amount the return records when a price
 * above the one sold is typed; figures typed as fast as a scanner reach the
 * cart whole; the shift panel refuses a count that is no number and keeps
 * card and e-wallet apart from the cash sum; the "Close your shift first?"
 * panel fits in Arabic on a desktop and on a phone, where signing out from the
 * account page offers it too; the completed sale does not
 * scroll sideways in any language, on a desktop or a phone; dates are written
 * dd/MM/yyyy with month names in the interface's language rather than in the
 * browser's own date boxes; the phone's tab bar stays reachable at 390 px and
 * the catalogue's rows stay readable there. Screenshots in all four languages
 * (test-results/counter-mends/).
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { goTo, historySettled, reload, screenshot as screenshotOf, seedSignedInOwner, sql as sqlOn, type OwnDevice, openAtDeviceSetup, sqlNow } from './browser.ts';

const BUSINESS_ID = '5b1f0c7e-2d4a-4c3b-9e81-6a2f7d9c1e05';
const USER = { id: 'u-owner-mends', name: 'Ayesha Malik', role: 'admin' };

let device: OwnDevice | undefined;
let page: Page;
let problems: string[];
/** The page's console, for a failure to say what happened before it. */
const messages: string[] = [];

const sql = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => sqlOn<T>(page, query, values);
const screenshot = (name: string) => screenshotOf(page, name, 'counter-mends');

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page, problems } = device);
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text().slice(0, 200)}`));
  page.setDefaultTimeout(20_000);
  const now = sqlNow();
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Madina Cloth House', user: USER, now });
  // A shop in Pakistan with the cash counter and typed quantities on.
  await sql(
    `UPDATE businesses SET country = 'PK', settings_json = json_set(coalesce(settings_json, '{}'),
      '$.features.cashCounter', json('{"enabled":true}'),
      '$.features.quantityInput', json('{"enabled":true,"stepButtons":true}'))`,
  );
  const item = async (id: string, name: string, sku: string, priceCents: number, stock: number | null) => {
    await sql('INSERT INTO products (id, business_id, device_id, name, created_at) VALUES (?, ?, ?, ?, ?)', [`p-${id}`, BUSINESS_ID, deviceId, name, now]);
    await sql('INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, track_quantity, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
      `v-${id}`,
      BUSINESS_ID,
      deviceId,
      `p-${id}`,
      sku,
      priceCents,
      stock === null ? 0 : 1,
      now,
    ]);
    if (stock !== null) {
      await sql("INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, cost_cents, created_at) VALUES (?, ?, ?, ?, 'MAIN', ?, 100, ?)", [
        `s-${id}`,
        BUSINESS_ID,
        deviceId,
        `v-${id}`,
        stock * 10_000,
        now,
      ]);
    }
  };
  await item('soap', 'Lux Soap', 'SOAP-1', 15_000, 13);
  await item('shirt', 'Cotton T-Shirt', 'TS-M', 120_000, null);
  await sql("UPDATE variants SET barcode = '8901000000028', search_barcode = '8901000000028' WHERE id = 'v-shirt'");
  await sql("INSERT INTO shifts (id, business_id, device_id, user_id, status, opening_cash_cents, opened_at, created_at) VALUES (?, ?, ?, ?, 'open', 500000, ?, ?)", [
    's-mends',
    BUSINESS_ID,
    deviceId,
    USER.id,
    now,
    now,
  ]);
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const cart = () => page.locator('[data-cart-panel]');

async function go(hash: string): Promise<void> {
  await goTo(page, hash);
}

async function setLocale(locale: string): Promise<void> {
  // A dialog or drawer just closed steps back over its history entry a moment later: let that land first,
  // or it would bring its entry back after the one written below.
  await page.waitForFunction(() => (history.state as Record<string, unknown> | null)?.__dialogId === undefined, null, { timeout: 3_000 }).catch(() => undefined);
  await page.evaluate((l) => {
    localStorage.setItem('quillmer-locale', l);
    // A dialog or drawer left open keeps its history entry; the page starts over at the counter.
    history.replaceState(null, '', '#/pos');
  }, locale);
  await reload(page);
}

async function toCounter(): Promise<void> {
  await go('#/pos');
  await page.locator('[data-counter]').waitFor();
}

/**
 * A SKU typed into the search box and rung up with Enter once the list offers the item, as the cashier
 * sees it; on a phone the cart stays in its drawer.
 */
async function ring(sku: string, phone = false): Promise<void> {
  const search = page.locator('#pos-search');
  // Marks on the page and on the box, so a failure can tell a reload or a box drawn afresh from a lost key.
  await page.evaluate(() => {
    Object.assign(window, { __ringMark: true });
    Object.assign(document.querySelector('#pos-search') ?? {}, { __ringMark: true });
  });
  let chosen: unknown = null;
  try {
    await search.fill(sku);
    const option = page.locator('[role="option"][data-highlighted][data-kind]').filter({ hasText: sku });
    await option.waitFor();
    chosen = await option.evaluate((el) => ({ kind: el.getAttribute('data-kind'), text: el.textContent }));
    // What follows the Enter, a tenth of a second at a time (the search box, the stored cart, any dialog).
    await page.evaluate(() => {
      const seen: string[] = [];
      Object.assign(window, { __ringSeen: seen });
      const look = () => {
        const box = document.querySelector<HTMLInputElement>('#pos-search');
        seen.push(`${String(Math.round(performance.now()))} box=${JSON.stringify(box?.value)} cart=${localStorage.getItem('quillmer-pos-cart')?.slice(0, 120) ?? ''} dialogs=${String(document.querySelectorAll('[role="dialog"]').length)}`);
      };
      look();
      for (let i = 1; i <= 20; i += 1) setTimeout(look, i * 100);
    });
    await search.press('Enter');
    if (phone) await expect.poll(() => page.locator('[data-view-cart]').textContent()).toMatch(/\(\d+\)/);
    else await cart().locator('[data-cart-line^="v-"]').first().waitFor();
  } catch (error) {
    throw new Error(`${sku} was not rung up: ${JSON.stringify({ chosen })} ${await counterState()}`, { cause: error });
  }
}

/** What the counter shows, for a failure to say. */
async function counterState(): Promise<string> {
  const state = await page.evaluate(() => {
    const search = document.querySelector<HTMLInputElement>('#pos-search');
    const texts = (selector: string) => [...document.querySelectorAll(selector)].map((el) => (el.textContent ?? '').trim().slice(0, 80));
    return {
      samePage: '__ringMark' in window,
      sameBox: search !== null && '__ringMark' in search,
      hash: window.location.hash,
      search: search?.value,
      expanded: search?.getAttribute('aria-expanded'),
      focused: document.activeElement?.id || document.activeElement?.tagName,
      options: texts('[role="option"]'),
      dialogs: texts('[role="dialog"], [role="alertdialog"]'),
      cart: texts('[data-cart-line]'),
      cartPanel: (document.querySelector('[data-cart-panel]')?.textContent ?? '').slice(0, 200),
    };
  });
  const seen = await page.evaluate(() => (window as unknown as { __ringSeen?: string[] }).__ringSeen ?? []);
  return JSON.stringify({ ...state, problems, lastMessages: messages.slice(-15), seen });
}

/**
 * "New sale", then the panel gone and the cursor back in the search box: while the panel closes it keeps
 * the focus, and a text typed meanwhile would lose its Enter to it.
 */
async function newSale(): Promise<void> {
  await page.getByRole('button', { name: 'New sale' }).click();
  await page.locator('[data-completed-sale]').waitFor({ state: 'detached' });
  await historySettled(page);
  await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('pos-search');
}

/** A money text as cents: "Rs 1,950" → 195000, "2,400.50" → 240050. */
const centsOf = (text: string | null) => Math.round(Number((text ?? '').replace(/[^\d.]/g, '')) * 100);

describe('the counter as a cashier meets it', () => {
  it('keeps every digit typed as fast as a scanner into the quantity, the total and the cash received', async () => {
    await reload(page);
    await toCounter();
    await ring('SOAP-1');
    const qty = cart().locator('[data-cart-line^="v-soap"] input[inputmode="numeric"]');
    await qty.fill('');
    await qty.pressSequentially('12', { delay: 0 });
    expect(await qty.inputValue()).toBe('12');
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('1800.00');

    // Above the 13 in stock: the line takes 13 at once and says so where it happened.
    await qty.fill('');
    await qty.pressSequentially('99', { delay: 0 });
    await cart().locator('[data-line-note="stock"]').waitFor();
    expect(await cart().locator('[data-line-note="stock"]').textContent()).toBe('Only 13 in stock: the quantity is 13.');
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('1950.00');
    await qty.fill('');
    await qty.pressSequentially('12', { delay: 0 });
    await expect.poll(() => cart().locator('[data-line-note]').count()).toBe(0);

    // The typed total: three keys inside a scanner's burst, and no Enter to close a code.
    const total = cart().locator('[data-total-field]');
    await total.click();
    await page.keyboard.press('Control+A');
    await total.pressSequentially('1500', { delay: 0 });
    expect(await total.inputValue()).toBe('1500');
    await expect.poll(() => cart().locator('[data-total-error]').count()).toBe(0);

    // The cash received, typed as fast.
    const counter = cart().locator('[data-cash-counter]');
    if ((await counter.getAttribute('data-cash-counter')) === 'collapsed') await counter.click();
    const amount = cart().getByLabel('Amount', { exact: true });
    await amount.pressSequentially('2000', { delay: 0 });
    expect(await amount.inputValue()).toBe('2000');
    await expect.poll(() => cart().locator('[data-cash-result]').textContent()).toContain('500');
    await screenshot('counter-fast-typing-en.png');

    await total.click();
    await page.keyboard.press('w');
    await page.getByText('Order Complete!').waitFor();
    const [order] = await sql<{ total_cents: number; discount_cents: number }>("SELECT total_cents, discount_cents FROM orders WHERE type = 'sale' OR type IS NULL ORDER BY created_at DESC LIMIT 1");
    expect(order).toEqual({ total_cents: 150_000, discount_cents: 30_000 });
    await newSale();
  });

  it('says why a typed quantity or price is not taken, and keeps the line as it was', async () => {
    await toCounter();
    await ring('SOAP-1');
    const line = cart().locator('[data-cart-line^="v-soap"]');
    const qty = line.locator('input[inputmode="numeric"]');
    const cases = [
      ['-3', 'A quantity is more than 0; to take the item off, press its number. The quantity stays 1.'],
      ['abc', 'Not a quantity: type digits, such as 3. The quantity stays 1.'],
      ['0', 'A quantity is more than 0; to take the item off, press its number. The quantity stays 1.'],
    ] as const;
    for (const [typed, said] of cases) {
      await qty.fill(typed);
      await expect.poll(() => line.locator('[data-line-note="qty"]').textContent()).toBe(said);
      await qty.blur();
      expect(await qty.inputValue()).toBe('1');
      expect(await line.locator('[data-line-note="qty"]').textContent()).toBe(said);
    }

    // The item editor's money rule: a price above the ceiling is refused with its words, and the line keeps its price.
    const price = line.getByRole('textbox', { name: 'Price Lux Soap' });
    await price.fill('1,000,000,000,000');
    await expect.poll(() => line.locator('[data-line-note="price"]').textContent()).toBe('Price too large');
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('150.00');
    await price.blur();
    expect(await price.inputValue()).toBe('150');
    await price.fill('-20');
    await expect.poll(() => line.locator('[data-line-note="price"]').textContent()).toBe('Price cannot be negative');
    await price.fill('140');
    await expect.poll(() => line.locator('[data-line-note]').count()).toBe(0);
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('140.00');
    await screenshot('cart-refusals-en.png');
    await line.getByRole('button', { name: 'Remove item 1' }).click();
    await line.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it('refuses in the cart free goods the stock cannot hold, naming the stock, not first at Pay', async () => {
    const [soapRow] = await sql<{ device_id: string }>("SELECT device_id FROM variants WHERE id = 'v-soap'");
    const [stockBefore] = await sql<{ qty: number }>("SELECT qty FROM stocks WHERE variant_id = 'v-soap'");
    // Buy 2 soaps, get 1 free; 13 are in stock.
    await sql("UPDATE stocks SET qty = 130000 WHERE variant_id = 'v-soap'");
    await sql(
      "INSERT INTO promotions (id, business_id, device_id, name, type, scope, scope_id, buy_qty, get_qty, created_at) VALUES ('pr-soap', ?, ?, 'Soap 2+1', 'bogo', 'variant', 'v-soap', 20000, 10000, ?)",
      [BUSINESS_ID, soapRow?.device_id, sqlNow()],
    );
    try {
      await reload(page);
      await toCounter();
      await ring('SOAP-1');
      const line = cart().locator('[data-cart-line^="v-soap"]');
      const qty = line.locator('input[inputmode="numeric"]');
      await qty.fill('9');
      await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('1350.00');
      expect(await line.locator('[data-line-note]').count()).toBe(0);
      // 10 earns 5 free: 15 of the 13 there are.
      await qty.fill('10');
      await expect.poll(() => line.locator('[data-line-note="free-stock"]').textContent()).toBe('Only 13 in stock: not enough for the free goods as well.');
      await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('1350.00');
      await qty.blur();
      expect(await qty.inputValue()).toBe('9');
      await screenshot('free-over-stock-en.png');
      await line.getByRole('button', { name: 'Remove item 1' }).click();
      await line.waitFor({ state: 'detached' });
    } finally {
      await sql("DELETE FROM promotions WHERE id = 'pr-soap'");
      await sql("UPDATE stocks SET qty = ? WHERE variant_id = 'v-soap'", [stockBefore?.qty]);
      await reload(page);
    }
    expect(problems).toEqual([]);
  });

  it('takes a scan as a scan wherever the cursor is, and one after a sale into the next cart', async () => {
    await toCounter();
    await ring('SOAP-1');
    const soap = cart().locator('[data-cart-line^="v-soap"]');
    const shirt = cart().locator('[data-cart-line^="v-shirt"]');
    const soapQty = soap.locator('input[inputmode="numeric"]');
    const soapPrice = soap.getByRole('textbox', { name: 'Price Lux Soap' });
    const scan = async () => {
      await page.keyboard.type('8901000000028', { delay: 0 });
      await page.keyboard.press('Enter');
    };
    const places = [
      ['the quantity box', () => soapQty.focus(), '1'],
      ['the price box', () => soapPrice.focus(), '2'],
      ['the "+" button', () => soap.getByRole('button', { name: '+', exact: true }).focus(), '3'],
    ] as const;
    for (const [place, focus, shirts] of places) {
      await focus();
      await scan();
      await expect.poll(async () => [place, (await shirt.count()) ? await shirt.locator('input[inputmode="numeric"]').inputValue() : null]).toEqual([place, shirts]);
      expect([place, await soapQty.inputValue(), await soapPrice.inputValue()]).toEqual([place, '1', '150']);
    }
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('3750.00');
    expect(await cart().locator('[data-line-note]').count()).toBe(0);

    // The next customer's scan while the receipt of this sale shows goes into the new cart.
    await cart().getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    await scan();
    await page.locator('[data-completed-sale]').waitFor({ state: 'detached' });
    await shirt.waitFor();
    expect(await cart().locator('[data-cart-line]').count()).toBe(1);
    await shirt.getByRole('button', { name: 'Remove item 1' }).click();
    await shirt.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });

  it('shows in the return dialog the amount the return records when a price above the sold one is typed', async () => {
    await toCounter();
    await ring('TS-M');
    const qty = cart().locator('[data-cart-line^="v-shirt"] input[inputmode="numeric"]');
    await qty.fill('2');
    await expect.poll(() => cart().locator('[data-total-field]').inputValue()).toBe('2400.00');
    await cart().getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByText('Order Complete!').waitFor();
    const [sold] = await sql<{ id: string; order_no: string }>('SELECT id, order_no FROM orders WHERE total_cents = 240000');
    await newSale();

    await go(`#/pos/orders?dialog=order-detail&dialog_id=${String(sold?.id)}`);
    await page.locator('[data-order-detail]').getByRole('button', { name: 'Return', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Return items' });
    await dialog.getByRole('textbox', { name: 'Cotton T-Shirt', exact: true }).fill('2');
    const price = dialog.getByRole('textbox', { name: 'Unit price Cotton T-Shirt' });
    await price.fill('5000');
    await dialog.locator('[data-price-note="capped"]').waitFor();
    const shown = centsOf(await dialog.getByTestId('return-total').locator('strong').textContent());
    expect(shown).toBe(240_000);
    await screenshot('return-capped-en.png');

    // Text that is no price blocks Confirm until it is a price again.
    await price.fill('abc');
    await dialog.locator('[data-price-note="invalid"]').waitFor();
    expect(await dialog.getByRole('button', { name: 'Confirm return' }).isEnabled()).toBe(false);
    await price.fill('5000');
    await dialog.getByRole('button', { name: 'Confirm return' }).click();
    await dialog.waitFor({ state: 'detached' });
    const [stored] = await sql<{ total_cents: number }>("SELECT total_cents FROM orders WHERE type = 'return' AND ref_order_id = ?", [sold?.id]);
    expect(stored?.total_cents).toBe(shown);

    // The return's own detail does not claim to reverse the whole sale.
    const [ret] = await sql<{ id: string }>("SELECT id FROM orders WHERE type = 'return'");
    await go(`#/pos/orders?dialog=order-detail&dialog_id=${String(ret?.id)}`);
    await page.locator('[data-order-detail]').getByText('Returned from the sale').waitFor();
    expect(await page.locator('[data-order-detail]').getByText('Reverses the whole sale').count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.locator('[data-order-detail]').waitFor({ state: 'detached' });
  });

  it('refuses a cash count that is no number and keeps card and e-wallet out of the cash sum', async () => {
    await go('#/pos/shifts');
    const panel = page.locator('[data-view="current-shift"]');
    await panel.waitFor();
    const counted = panel.getByLabel('Cash counted');
    await counted.fill('abc');
    await panel.getByTestId('counted-invalid').waitFor();
    expect(await panel.getByRole('button', { name: /^Close shift/ }).isEnabled()).toBe(false);
    await counted.press('Enter');
    const [shift] = await sql<{ status: string }>("SELECT status FROM shifts WHERE id = 's-mends'");
    expect(shift?.status).toBe('open');
    // Card and e-wallet are listed apart; the signed rows above are cash alone.
    await panel.getByTestId('shift-not-cash').waitFor();
    expect(await panel.getByText('Card sales').count()).toBe(1);
    await screenshot('shift-panel-en.png');
    await counted.fill('');
  });

  it('fits the "Close your shift first?" panel in Arabic on a desktop and on a phone: its buttons and the cash counted box lie whole inside it', async () => {
    for (const [width, height] of [[1366, 768], [390, 844]] as const) {
      await page.setViewportSize({ width, height });
      await setLocale('ar');
      if (width >= 1024) {
        // The user menu stands in the side bar, which the counter itself hides.
        await go('#/pos/shifts');
        await page.locator('[data-user-menu]').first().click();
        await page.getByRole('menuitem', { name: 'تسجيل الخروج' }).click();
      } else {
        // A phone has no side bar: signing out is on the account page.
        await go('#/account');
        await page.locator('[data-logout]').click();
      }
      const asked = page.locator('[data-shift-intercept]');
      await asked.locator('[data-view="current-shift"] input').first().waitFor();
      await asked.getByTestId('shift-not-cash').waitFor();
      await screenshot(`shift-intercept-ar-${String(width)}.png`);
      const cut = await asked.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const page = document.scrollingElement ?? document.documentElement;
        const over = [
          ...(el.scrollWidth > el.clientWidth ? ['(the panel scrolls sideways)'] : []),
          ...(page.scrollWidth > page.clientWidth ? ['(the page scrolls sideways)'] : []),
        ];
        return over.concat(
          [...el.querySelectorAll('button, input, textarea')]
            .map((child) => {
              // Whole inside the framed card it stands in (the close form), and so inside the panel.
              const frame = (child.closest('form, section') ?? el).getBoundingClientRect();
              const rect = child.getBoundingClientRect();
              const outside = (outer: DOMRect) => rect.left < outer.left - 0.5 || rect.right > outer.right + 0.5;
              return { text: (child.textContent ?? '').trim() || child.tagName, rect, cut: outside(box) || outside(frame) || child.scrollWidth > child.clientWidth + 1 };
            })
            .filter(({ rect, cut }) => rect.width > 0 && cut)
            .map(({ text }) => text),
        );
      });
      expect({ width, cut }).toEqual({ width, cut: [] });
      // On a phone the form runs below the fold: scrolled to, the close button and the count box stand inside the panel.
      for (const part of [asked.locator('form button[type="submit"]'), asked.locator('[data-view="current-shift"] input').first()]) {
        await part.scrollIntoViewIfNeeded();
        const [outer, inner] = await Promise.all([asked.boundingBox(), part.boundingBox()]);
        expect(outer && inner && inner.y >= outer.y - 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5).toBe(true);
      }
    }
    // Leaving the panel would sign out: the page starts over instead, the shift still open.
    await page.setViewportSize({ width: 1280, height: 800 });
    await setLocale('en');
  });

  it('lays the completed sale out without a sideways scroll in every language, on a desktop and at 390 px', async () => {
    /** How far the element's content runs past its box sideways (0 when it fits). */
    const sideways = (selector: string) =>
      page.locator(selector).first().evaluate((el) => Math.max(0, el.scrollWidth - el.clientWidth));
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 800 });
      for (const locale of ['en', 'ur', 'ur-Latn', 'ar']) {
        await setLocale(locale);
        await toCounter();
        await ring('TS-M', width < 640);
        expect(await sideways('[data-counter]')).toBe(0);
        if (width < 640) await page.locator('[data-view-cart]').click();
        await cart().locator('[data-tender="cash"]').click();
        const done = page.locator('[data-completed-sale]');
        await done.waitFor();
        await done.locator('[data-receipt-totals]').waitFor();
        await screenshot(`completed-sale-${locale}-${String(width)}.png`);
        expect({ locale, width, dialog: await sideways('[data-completed-sale]') }).toEqual({ locale, width, dialog: 0 });
        expect(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)).toBeLessThanOrEqual(0);
        // Every button and the total column lie whole inside the dialog's box.
        const cut = await done.evaluate((el) => {
          const box = el.getBoundingClientRect();
          return [...el.querySelectorAll('[data-slot="dialog-footer"] button, [data-cell="total"], [data-total="total"]')]
            .map((child) => ({ text: (child.textContent ?? '').trim(), rect: child.getBoundingClientRect() }))
            .filter(({ rect }) => rect.width > 0 && (rect.left < box.left - 0.5 || rect.right > box.right + 0.5))
            .map(({ text }) => text);
        });
        expect({ locale, width, cut }).toEqual({ locale, width, cut: [] });
        await done.locator('[data-new-sale]').click();
        await done.waitFor({ state: 'detached' });
        // On a phone the cart's drawer is still open under the finished sale.
        if (width < 640) await page.keyboard.press('Escape');
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await setLocale('en');
  }, 300_000);

  it('writes dates the way the application does, in the interface language, instead of the browser\'s own date boxes', async () => {
    for (const locale of ['en', 'ur', 'ar']) {
      await setLocale(locale);
      await go('#/pos/shifts');
      const trigger = page.locator('[data-date-range-trigger]');
      await trigger.waitFor();
      expect(await trigger.textContent()).toMatch(/^\d{2}\/\d{2}\/\d{4} → \d{2}\/\d{2}\/\d{4}$/);
      expect(await page.locator('input[type="date"]').count()).toBe(0);

      await go('#/pos/orders');
      await page.locator('[data-period]').waitFor();
      expect(await page.locator('input[type="date"]').count()).toBe(0);
      // The day picker: month names in the interface's language, and the picked day becomes the period.
      await page.locator('[data-pick-day]').click();
      const calendar = page.locator('[data-day-calendar]');
      await calendar.waitFor();
      const month = (await calendar.locator('[data-month] > div').first().textContent()) ?? '';
      expect(/[\u0600-\u06FF]/.test(month)).toBe(locale !== 'en');
      await screenshot(`day-picker-${locale}.png`);
      const today = await page.evaluate(() => {
        const d = new Date();
        return `${String(d.getFullYear())}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      });
      await calendar.locator(`[data-day="${today}"]`).click();
      await calendar.waitFor({ state: 'detached' });
      expect(await page.locator('[data-pick-day]').getAttribute('aria-pressed')).toBe('true');
    }
    await setLocale('en');
  }, 120_000);

  it('at 390 px keeps every tab of the phone bar reachable from the counter and nothing runs off the edge', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    for (const locale of ['en', 'ur', 'ur-Latn', 'ar']) {
      await setLocale(locale);
      await toCounter();
      await ring('TS-M', true);
      await screenshot(`counter-phone-${locale}.png`);
      const tabs = page.locator('[data-bottom-nav] button');
      const count = await tabs.count();
      expect(count).toBeGreaterThan(1);
      for (let i = 0; i < count; i += 1) {
        await toCounter();
        const tab = tabs.nth(i);
        // Nothing floats over the tab: the point at its middle belongs to it.
        const free = await tab.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return hit !== null && el.contains(hit);
        });
        expect(free).toBe(true);
        await tab.click();
        if ((await tab.getAttribute('data-nav')) === 'more') {
          await page.locator('[data-more-drawer]').waitFor();
          await tab.click();
        }
      }
      for (const [hash, name, drawn] of [
        ['#/pos/shifts', 'shifts', '[data-page="shifts"] [data-testid="shift-count"]'],
        ['#/catalog/variants', 'catalogue', '[data-variant-row="v-shirt"]'],
      ] as const) {
        await go(hash);
        // Measured once the page has drawn what it loads.
        await page.locator(drawn).waitFor();
        const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        expect(wide).toBeLessThanOrEqual(0);
        await screenshot(`${name}-phone-${locale}.png`);
        if (name === 'catalogue') {
          // A row keeps its name wide enough to read, with its code under it.
          const row = page.locator('[data-variant-row="v-shirt"]');
          await row.waitFor();
          expect(await row.locator('[data-variant-codes]').textContent()).toContain('TS-M');
          expect((await row.locator('span.font-medium').boundingBox())?.width ?? 0).toBeGreaterThan(70);
        }
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(problems).toEqual([]);
  });

  it('paints the receipt straight after the sale\'s own two calls, over a body and style sheets its dialog leaves as they were, and moves the focus to New sale after that paint', async () => {
    await setLocale('en');
    await toCounter();
    const [{ qty: stored } = { qty: 0 }] = await sql<{ qty: number }>("SELECT qty FROM stocks WHERE variant_id = 'v-soap'");
    await ring('SOAP-1');
    // The calls sent on the page's socket from the press on Cash, and the focus, as the frame that first
    // shows the receipt stands before its paint (the page, just loaded, may still be reading for itself).
    const atReceipt = await page.evaluate(
      () =>
        new Promise<{ transaction: string[]; soapOutside: number; focused: string; body: string[]; locked: boolean; sheets: string }>((resolve) => {
          // The body's box: a dialog's scroll lock that changed it would have the whole page laid out and painted anew.
          const box = () => {
            const style = getComputedStyle(document.body);
            return [style.position, style.overflowX, style.overflowY, style.overscrollBehaviorY, style.marginRight, style.paddingRight];
          };
          const before = box();
          // A style sheet added or taken away has the browser work out every element's style anew.
          const sheets = document.styleSheets.length;
          const calls: { cmd: string; text: string }[] = [];
          const send = WebSocket.prototype.send;
          WebSocket.prototype.send = function (this: WebSocket, data) {
            const text = typeof data === 'string' ? data : new TextDecoder().decode(new Uint8Array(data as ArrayBuffer));
            const cmd = /"cmd":"([^"]+)"/.exec(text)?.[1];
            if (cmd) calls.push({ cmd, text });
            send.call(this, data);
          };
          const look = () => {
            if (document.querySelector('[data-completed-sale] [data-receipt-totals]')) {
              WebSocket.prototype.send = send;
              const transaction = calls.filter((c) => c.cmd.startsWith('plugin:sql|tx_'));
              resolve({
                transaction: transaction.map((c) => c.cmd),
                soapOutside: calls.filter((c) => c.cmd.startsWith('plugin:sql|') && !transaction.includes(c) && c.text.includes('v-soap')).length,
                focused: document.activeElement?.textContent ?? '',
                body: box().map((value, i) => (value === before[i] ? 'kept' : `${before[i] ?? ''} → ${value}`)),
                locked: document.body.hasAttribute('data-scroll-locked'),
                sheets: document.styleSheets.length === sheets ? 'kept' : `${String(sheets)} → ${String(document.styleSheets.length)}`,
              });
            } else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
          document.querySelector<HTMLButtonElement>('[data-tender="cash"]')?.click();
        }),
    );
    // The sale's reads in one call and its writes with the commit in one more; the sold item read back and
    // the focus moved to "New sale" only after the receipt's paint.
    expect(atReceipt.transaction).toEqual(['plugin:sql|tx_begin', 'plugin:sql|tx_select']);
    expect(atReceipt.soapOutside).toBe(0);
    expect(atReceipt.locked).toBe(true);
    expect(atReceipt.body).toEqual(['kept', 'kept', 'kept', 'kept', 'kept', 'kept']);
    expect(atReceipt.sheets).toBe('kept');
    expect(atReceipt.focused).not.toBe('New sale');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('New sale');
    const sheets = await page.evaluate(() => document.styleSheets.length);
    await newSale();
    // Closed, the receipt takes no style sheet away either.
    expect(await page.evaluate(() => document.styleSheets.length)).toBe(sheets);
    await sql("UPDATE stocks SET qty = ? WHERE variant_id = 'v-soap'", [stored]);
    expect(problems).toEqual([]);
  });
});

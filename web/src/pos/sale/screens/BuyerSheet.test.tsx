// @vitest-environment jsdom
/**
 * The buyer sheet over a real database: suggestions from earlier bills,
 * what a pick fills in, the checks on save and the area created by name.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../../test/database';
import { setCatalogueClock } from '../../../catalogue/seams';
import { checkoutBuyerRequirement } from '../../../catalogue/tags';
import { getRawDbConnection } from '../../../data/database';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../../ledger/testing';
import { en } from '../../../messages';
import { useRegionStore } from '../../../parties/regionStore';
import { buyerToOrderColumns, type BuyerRecord } from '../../../catalogue/buyer';
import { findRecentBuyers } from '../buyerQueries';
import type { BuyerRequirement } from '../buyerRequirement';
import { EMPTY_BUYER_REQUIREMENT } from '../buyerRequirement';
import { BuyerSheet } from './BuyerSheet';

vi.mock('../buyerQueries', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../buyerQueries')>();
  return { ...actual, findRecentBuyers: vi.fn(actual.findRecentBuyers) };
});

startFileNativeServer();

const NOW = new Date('2026-06-15T07:00:00Z');
const TODAY = '2026-06-15';
// The requirement of a cart holding a controlled item.
const narcotic: BuyerRequirement = checkoutBuyerRequirement([{ tags: '|narcotic|' }], { controlledItems: { enabled: true } });
const offered: BuyerRequirement = { ...EMPTY_BUYER_REQUIREMENT, offered: true };

const rows = async (query: string, values: unknown[] = []) => (await getRawDbConnection()).select(query, values);
let n = 0;
async function bill(buyer: Partial<BuyerRecord>, at: string) {
  n += 1;
  const c = buyerToOrderColumns(buyer);
  await (await getRawDbConnection()).execute(
    `INSERT INTO orders (id, business_id, device_id, order_no, created_at, buyer_name, buyer_phone, buyer_cnic, buyer_address, buyer_region_id, buyer_extra, search_buyer)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [`o${String(n)}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, `REC-${String(n)}`, at, c.buyer_name, c.buyer_phone, c.buyer_cnic, c.buyer_address, c.buyer_region_id, c.buyer_extra, c.search_buyer],
  );
}

let regionId = '';
beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  regionId = await useRegionStore.getState().createRegion('Gulberg');
  await bill({ name: 'Zainab Bibi', phone: '+923001234567', cnic: '3520112345671', address: 'Street 4', region_id: regionId, extra: { doctor: 'Dr. Old', rx_date: '2026-05-01' } }, '2026-06-10 10:00:00');
  await bill({ name: 'Zainab Bibi', phone: '+923001234567' }, '2026-06-01 10:00:00');
  await bill({ name: 'Omar Farooq', phone: '+923331112222' }, '2026-06-12 10:00:00');
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  setCatalogueClock(() => NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.mocked(findRecentBuyers).mockClear();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openSheet(requirement: BuyerRequirement, buyer: Partial<BuyerRecord> | null = null) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  render(<BuyerSheet open buyer={buyer} requirement={requirement} onSave={onSave} onClose={onClose} />);
  return { onSave, onClose };
}

const nameBox = () => screen.getByLabelText(en.buyer.fields.name, { exact: false });
const field = (id: string) => {
  const el = document.getElementById(id);
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) throw new Error(`no field ${id}`);
  return el;
};
/** The day a date field holds, "YYYY-MM-DD". */
const dateOf = (id: string) => document.getElementById(id)?.getAttribute('data-date-field');
const save = () => {
  const button = document.querySelector('[data-buyer-save]');
  if (!(button instanceof HTMLButtonElement)) throw new Error('no save button');
  fireEvent.click(button);
};
const listed = () => [...document.querySelectorAll('[data-buyer-option]')].map((el) => el.textContent);

describe('the buyer sheet', () => {
  it('checks the required details and saves nothing until they pass', async () => {
    const { onSave, onClose } = openSheet(narcotic);
    expect(screen.getByText(en.buyer.sheet.titleRequired)).toBeTruthy();
    // The optional prescription date starts at today, the required doctor empty.
    expect(dateOf('buyer-extra-rx_date')).toBe(TODAY);
    // Shown the way the receipt writes it, not the browser's mm/dd/yyyy.
    expect(document.getElementById('buyer-extra-rx_date')?.textContent).toBe(TODAY.split('-').reverse().join('/'));
    expect(field('buyer-extra-doctor').value).toBe('');
    fireEvent.change(field('buyer-cnic'), { target: { value: '12 3' } });
    save();
    expect(await screen.findByText(en.buyer.required.name)).toBeTruthy();
    expect(screen.getByText(en.buyer.validation.idShort)).toBeTruthy();
    expect(screen.getByText(en.buyer.required.address)).toBeTruthy();
    expect(screen.getByText(en.buyer.required.doctor)).toBeTruthy();
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.change(nameBox(), { target: { value: ' Sana ' } });
    // Blanks are dropped as typed, Urdu digits read as ASCII; leaving the field groups the 13 digits.
    fireEvent.change(field('buyer-cnic'), { target: { value: '۳۵۲۰۱ 1234567 1' } });
    expect(field('buyer-cnic').value).toBe('3520112345671');
    fireEvent.blur(field('buyer-cnic'));
    expect(field('buyer-cnic').value).toBe('35201-1234567-1');
    fireEvent.change(field('buyer-address'), { target: { value: 'House 9' } });
    fireEvent.change(field('buyer-extra-doctor'), { target: { value: 'Dr. Khan' } });
    save();
    await waitFor(() => { expect(onSave).toHaveBeenCalledTimes(1); });
    expect(onSave.mock.calls[0]?.[0]).toEqual({
      name: 'Sana',
      phone: null,
      cnic: '35201-1234567-1',
      address: 'House 9',
      region_id: null,
      extra: { doctor: 'Dr. Khan', rx_date: TODAY },
    });
    expect(onClose).toHaveBeenCalled();
  });

  it('creates an area typed by name and saves its id', async () => {
    const { onSave } = openSheet(offered);
    fireEvent.change(nameBox(), { target: { value: 'Bilal' } });
    const area = screen.getByPlaceholderText(en.customers.regionPlaceholder);
    fireEvent.change(area, { target: { value: 'Model Town' } });
    save();
    await waitFor(() => { expect(onSave).toHaveBeenCalledTimes(1); });
    const [created] = await rows("SELECT id FROM regions WHERE name = 'Model Town' AND deleted_at IS NULL");
    expect(created?.id).toBeTruthy();
    expect(onSave.mock.calls[0]?.[0]).toMatchObject({ name: 'Bilal', region_id: created?.id });
  });

  it('offers recent buyers on focus and earlier ones while typing, and a pick fills the form', async () => {
    const { onSave } = openSheet(narcotic);
    fireEvent.focus(nameBox());
    expect(await screen.findByText(en.buyer.sheet.recentBuyers)).toBeTruthy();
    // Each row starts with the person's initial.
    expect(listed().map((t) => t.slice(1, 12))).toEqual(['Omar Farooq', 'Zainab Bibi']);

    fireEvent.change(nameBox(), { target: { value: 'zai' } });
    expect(await screen.findByText(en.buyer.sheet.seenBefore)).toBeTruthy();
    expect(listed()).toHaveLength(1);
    expect(listed()[0]).toContain('×2');
    expect(listed()[0]).toContain('35201-1234567-1');
    expect(listed()[0]).toContain('Gulberg');
    fireEvent.keyDown(nameBox(), { key: 'Enter' });
    expect(nameBox()).toHaveProperty('value', 'Zainab Bibi');
    expect(field('buyer-cnic').value).toBe('3520112345671');
    expect(field('buyer-address').value).toBe('Street 4');
    expect(screen.getByDisplayValue('Gulberg')).toBeTruthy();
    // The old bill's doctor stays; its prescription date does not.
    expect(field('buyer-extra-doctor').value).toBe('Dr. Old');
    expect(dateOf('buyer-extra-rx_date')).toBe(TODAY);
    expect(document.querySelector('[data-buyer-suggestions]')).toBeNull();
    save();
    await waitFor(() => { expect(onSave).toHaveBeenCalled(); });
    expect(onSave.mock.calls[0]?.[0]).toMatchObject({ name: 'Zainab Bibi', phone: '+923001234567', region_id: regionId });
  });

  it('asks nothing more once a query found nobody and only letters are added', async () => {
    openSheet(offered);
    fireEvent.change(nameBox(), { target: { value: 'qx' } });
    await waitFor(() => { expect(findRecentBuyers).toHaveBeenCalledTimes(1); });
    // The answer (nobody) has to arrive before it can rule anything out.
    expect(await vi.mocked(findRecentBuyers).mock.results[0]?.value).toEqual([]);
    await act(() => Promise.resolve());
    fireEvent.change(nameBox(), { target: { value: 'qxy' } });
    fireEvent.change(nameBox(), { target: { value: 'qxyz' } });
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(findRecentBuyers).toHaveBeenCalledTimes(1);
    // A query mixing letters and digits is asked, once its typing pauses.
    fireEvent.change(nameBox(), { target: { value: 'qx1' } });
    fireEvent.change(nameBox(), { target: { value: 'qx12' } });
    await waitFor(() => { expect(findRecentBuyers).toHaveBeenCalledTimes(2); });
    expect(vi.mocked(findRecentBuyers).mock.calls[1]?.[0]).toBe('qx12');
  });

  it('clears the form but keeps the requirement’s extras', () => {
    openSheet(narcotic, { name: 'Ali', cnic: '3520112345671', extra: { doctor: 'Dr. Khan' } });
    fireEvent.click(screen.getByText(en.common.clear));
    expect(nameBox()).toHaveProperty('value', '');
    expect(field('buyer-extra-doctor').value).toBe('');
    expect(dateOf('buyer-extra-rx_date')).toBe(TODAY);
    expect(document.activeElement).toBe(nameBox());
  });
});

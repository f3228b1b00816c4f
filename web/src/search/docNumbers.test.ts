import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { registerExchangeNumbers, registerInvoiceNumbers } from '../invoicing/documentNumbers';
import { registerPartyNumbers } from '../parties/documentNumbers';
import { registerOrderNumbers } from '../pos/receipts/documentNumbers';
import { registerPurchaseNumbers } from '../purchasing/documentNumbers';
import { matchDocumentNumber, patternDialog } from './docNumbers';

describe('document numbers', () => {
  // As the owners' dialog registrations do at start-up.
  let unplug: (() => void)[] = [];
  beforeAll(() => {
    unplug = [registerOrderNumbers(), registerInvoiceNumbers(), registerExchangeNumbers(), registerPurchaseNumbers(), registerPartyNumbers()];
  });
  afterAll(() => {
    for (const off of unplug) off();
  });

  it.each([
    ['REC-2024-0012', 'order', 'order-detail', true],
    ['ord-a1-7', 'order', 'order-detail', true],
    [' RTN-AB12-3 ', 'order', 'order-detail', true],
    ['INV-2024-0001', 'invoice', 'invoice-print', true],
    ['S-INV-00A7', 'invoice', 'invoice-print', true],
    ['CR-2024-1', 'invoice', 'invoice-print', true],
    ['PUR-2024-1', 'purchase', 'purchase-detail', true],
    ['DN-X-1', 'purchase', 'purchase-detail', true],
    ['EXC-2024-9', 'exchange', 'exchange-detail', true],
    ['CTX-2024-5', 'ledger', 'customer-transactions', true],
    ['STX-2024-5', 'ledger', 'supplier-transactions', true],
    ['PAY-2024-5', 'order', 'order-detail', true],
  ])('%s is a %s opening %s (resolver: %s)', (text, kind, dialog, resolvable) => {
    const pattern = matchDocumentNumber(text);
    expect(pattern?.kind).toBe(kind);
    expect(pattern && patternDialog(pattern)).toBe(dialog);
    expect(Boolean(pattern?.resolve)).toBe(resolvable);
  });

  it.each(['', '   ', 'INV-2024', 'S-INV-12-3', 'hello', 'REC--1', "INV-1'-2"])('%j matches no pattern', (text) => {
    expect(matchDocumentNumber(text)).toBeUndefined();
  });

  it('a number whose owner has not registered keeps its pattern but has no resolver, and gets it back once registered', () => {
    unplug[3]?.();
    const pattern = matchDocumentNumber('PUR-2024-1');
    expect(pattern?.kind).toBe('purchase');
    expect(pattern?.resolve).toBeUndefined();
    unplug[3] = registerPurchaseNumbers();
    expect(matchDocumentNumber('PUR-2024-1')?.resolve).toBeTypeOf('function');
  });
});

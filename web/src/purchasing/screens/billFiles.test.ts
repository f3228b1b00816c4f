import { describe, expect, it } from 'vitest';
import { BILL_FILE_MAX_BYTES, pickBillFiles } from './PurchaseAttachments';

const file = (name: string, size: number) => new File([new Uint8Array(size)], name, { type: 'application/pdf' });

describe('bill files picked for a purchase', () => {
  it('refuses a file over 5 MiB by name, keeps one of exactly 5 MiB, and skips a file already chosen', () => {
    const chosen = [file('bill.pdf', 10)];
    const picked = [file('bill.pdf', 10), file('bill.pdf', 11), file('big.pdf', BILL_FILE_MAX_BYTES + 1), file('edge.pdf', BILL_FILE_MAX_BYTES)];
    const r = pickBillFiles(chosen, picked);
    expect(r.accepted.map((f) => [f.name, f.size])).toEqual([
      ['bill.pdf', 11],
      ['edge.pdf', BILL_FILE_MAX_BYTES],
    ]);
    expect(r.refused).toEqual([{ name: 'big.pdf', size: BILL_FILE_MAX_BYTES + 1 }]);
  });

  it('takes a repeat inside one pick only once', () => {
    expect(pickBillFiles([], [file('a.png', 3), file('a.png', 3)]).accepted).toHaveLength(1);
  });
});

import { describe, expect, it, vi } from 'vitest';
import { asOneWriteRun, changesHeardCount, handleTableChange, onTableChange, onTablesChange, SALES_STOCK_MONEY_TABLES, tellStoresOfChange, withChangesCaughtUp } from './changes';

// The page's record of changed tables lasts for the module: each case uses tables of its own.
describe('refreshes registered after a change', () => {
  it('run once each for the tables that changed before them, and only those', () => {
    handleTableChange('a_items');
    handleTableChange('a_lines');
    const both = vi.fn();
    const unchanged = vi.fn();
    withChangesCaughtUp(() => {
      onTableChange('a_items', both);
      onTableChange('a_lines', both);
      onTableChange('a_other', unchanged);
    });
    expect(both).toHaveBeenCalledOnce();
    expect(unchanged).not.toHaveBeenCalled();
    // From then on they follow each change as any refresh does.
    handleTableChange('a_other');
    expect(unchanged).toHaveBeenCalledOnce();
  });

  it('leave the refreshes that were listening already alone', () => {
    const early = vi.fn();
    onTableChange('b_items', early);
    handleTableChange('b_items');
    expect(early).toHaveBeenCalledOnce();
    const late = vi.fn();
    withChangesCaughtUp(() => {
      onTableChange('b_items', late);
    });
    expect(late).toHaveBeenCalledOnce();
    expect(early).toHaveBeenCalledOnce();
  });

  it('keep going when one of them fails', () => {
    handleTableChange('c_items');
    const after = vi.fn();
    withChangesCaughtUp(() => {
      onTableChange('c_items', () => {
        throw new Error('store away');
      });
      onTableChange('c_items', () => Promise.reject(new Error('read failed')));
      onTableChange('c_items', after);
    });
    expect(after).toHaveBeenCalledOnce();
  });
});

describe('a refresh following a list of tables', () => {
  it('runs once for the notices of its tables that come together, again for a later one, and never after removal', async () => {
    vi.useFakeTimers();
    try {
      const refresh = vi.fn();
      const remove = onTablesChange(['d_orders', 'd_payments'], refresh, 250);
      handleTableChange('d_orders');
      handleTableChange('d_payments');
      handleTableChange('d_other');
      expect(refresh).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(250);
      expect(refresh).toHaveBeenCalledOnce();
      handleTableChange('d_payments');
      await vi.advanceTimersByTimeAsync(250);
      expect(refresh).toHaveBeenCalledTimes(2);
      handleTableChange('d_orders');
      remove();
      await vi.advanceTimersByTimeAsync(500);
      expect(refresh).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('covers the tables a counter sale writes', () => {
    for (const table of ['orders', 'order_items', 'payments', 'stocks', 'stock_movements', 'customer_transactions'])
      expect(SALES_STOCK_MONEY_TABLES).toContain(table);
  });
});

describe('a write run', () => {
  it('tells each table its commits changed once, when the outermost run ends, failed or not', async () => {
    const told = vi.fn();
    const removers = ['run_a', 'run_b'].map((table) => onTableChange(table, () => told(table)));
    try {
      const before = changesHeardCount();
      await asOneWriteRun(async () => {
        for (let i = 0; i < 5; i += 1) tellStoresOfChange('run_a');
        await asOneWriteRun(() => {
          tellStoresOfChange('run_b');
          return Promise.resolve();
        });
        // The inner run's end is not the run's end.
        expect(told).not.toHaveBeenCalled();
      });
      expect(told.mock.calls).toEqual([['run_a'], ['run_b']]);
      // A read issued after a held commit still counts it.
      expect(changesHeardCount()).toBeGreaterThanOrEqual(before + 6);

      told.mockClear();
      await expect(
        asOneWriteRun(() => {
          tellStoresOfChange('run_b');
          return Promise.reject(new Error('chunk failed'));
        }),
      ).rejects.toThrow('chunk failed');
      expect(told.mock.calls).toEqual([['run_b']]);
      // Outside a run a commit is told at once.
      tellStoresOfChange('run_a');
      expect(told.mock.calls).toEqual([['run_b'], ['run_a']]);
    } finally {
      for (const remove of removers) remove();
    }
  });
});

describe('the rows a change names', () => {
  const rows = (entries: Record<string, string[]>) => new Map(Object.entries(entries).map(([column, ids]) => [column, new Set(ids)]));
  const told = (change: unknown) => {
    const c = change as { rows: Map<string, Set<string>> | null } | undefined;
    return c?.rows ? Object.fromEntries([...c.rows].map(([column, ids]) => [column, [...ids].sort()])) : null;
  };
  const cases: [string, (Record<string, string[]> | null)[], Record<string, string[]> | null][] = [
    ['all writes pin the same columns', [{ id: ['a'], variant_id: ['v1'] }, { id: ['b'], variant_id: ['v2'] }], { id: ['a', 'b'], variant_id: ['v1', 'v2'] }],
    ['one write pins fewer columns', [{ id: ['a'], variant_id: ['v1'] }, { variant_id: ['v2'] }], { variant_id: ['v1', 'v2'] }],
    ['one write pins none the others do', [{ id: ['a'] }, { variant_id: ['v2'] }], null],
    ['one write cannot say', [{ id: ['a'] }, null], null],
  ];
  it.each(cases)('are told once at the end of a run, when %s', async (_name, writes, expected) => {
    const refresh = vi.fn();
    const remove = onTableChange('r_items', refresh);
    await asOneWriteRun(() => {
      for (const w of writes) tellStoresOfChange('r_items', w ? rows(w) : null);
      return Promise.resolve();
    });
    remove();
    expect(refresh).toHaveBeenCalledOnce();
    expect(told(refresh.mock.calls[0]?.[0])).toEqual(expected);
  });
});

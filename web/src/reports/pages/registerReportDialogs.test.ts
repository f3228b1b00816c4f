import { Wallet } from 'lucide-react';
import { describe, expect, it } from 'vitest';
import { DIALOG_IDS, hasDialogRender } from '../../dialogs';
import { expenseReportLook } from '../../ledger/expenses/screens/reportLook';
import { registerReportDialogs } from './collectionSheet';

describe("the reports' registrations", () => {
  it('plug the collection sheet and the expenses card in, and take both out again', () => {
    const unplug = registerReportDialogs();
    expect(hasDialogRender(DIALOG_IDS.collectionSheet)).toBe(true);
    expect(expenseReportLook()).toMatchObject({ title: 'reports.expensesReport.title', description: 'reports.expensesReport.description', icon: Wallet });
    expect(expenseReportLook()?.accent).toMatch(/amber/);
    unplug();
    expect(hasDialogRender(DIALOG_IDS.collectionSheet)).toBe(false);
    expect(expenseReportLook()).toBeNull();
  });
});

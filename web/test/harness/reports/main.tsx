/**
 * A page for the browser tests only, never part of the application's
 * build: the report frame around a 150-row table and a filter box, signed
 * in as an administrator, so the shell, the CSV export and the print
 * preview can be driven in a real browser before any report page exists.
 * e2e/reports.e2e.test.ts builds it with the application's Vite config.
 */
import { createRoot } from 'react-dom/client';
import { HashRouter } from 'react-router';
import { setSignedInUserSource } from '../../../src/access/currentUser';
import { useAuthStore } from '../../../src/auth/store';
import { PageDirection, useAppearanceEffects, useI18n } from '../../../src/i18n';
import {
  PrintableBody,
  PrintableCell,
  PrintableHead,
  PrintableHeader,
  PrintableRow,
  PrintableTable,
  ReportShell,
  RowNumberCell,
} from '../../../src/reports/screens';
import { useSettingsStore } from '../../../src/settings/store';
import './harness.css';

const admin = { id: 'u-harness', role: 'admin' };
setSignedInUserSource({ current: () => admin, subscribe: () => () => undefined });
useAuthStore.setState({ currentUser: { ...admin, name: 'Harness' }, isAuthenticated: true });

const ROWS = Array.from({ length: 150 }, (_, i) => ({
  name: `Customer ${String(i + 1).padStart(3, '0')}`,
  region: ['North', 'South', 'Saddar'][i % 3] ?? '',
  amount: (150 - i) * 125,
}));

function Page() {
  useAppearanceEffects(useSettingsStore());
  const { t } = useI18n();
  return (
    <PageDirection>
      <ReportShell
        title={t('reports.customerLedger.title')}
        description={t('reports.customerLedger.description')}
        slug="customer-ledger"
        filters={<input aria-label="Customer filter" placeholder="Customer" className="h-9 rounded-md border px-2" data-harness-filter />}
        cards={<div className="rounded-lg border p-3">{`${String(ROWS.length)} customers`}</div>}
        buildCsv={() => ({ rows: [['#', 'Customer', 'Region', 'Amount'], ...ROWS.map((r, i) => [i + 1, r.name, r.region, (r.amount / 100).toFixed(2)])], filename: 'customer-ledger.csv' })}
        onRun={() => undefined}
      >
        <PrintableTable>
          <PrintableHeader>
            <PrintableHead sortable={false}>#</PrintableHead>
            <PrintableHead>Customer</PrintableHead>
            <PrintableHead>Region</PrintableHead>
            <PrintableHead align="end">Amount</PrintableHead>
          </PrintableHeader>
          <PrintableBody>
            {ROWS.map((r, i) => (
              <PrintableRow key={r.name}>
                <RowNumberCell n={i + 1} />
                <PrintableCell>{r.name}</PrintableCell>
                <PrintableCell>{r.region}</PrintableCell>
                <PrintableCell align="end">{(r.amount / 100).toFixed(2)}</PrintableCell>
              </PrintableRow>
            ))}
          </PrintableBody>
        </PrintableTable>
      </ReportShell>
    </PageDirection>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <HashRouter>
      <Page />
    </HashRouter>,
  );
}

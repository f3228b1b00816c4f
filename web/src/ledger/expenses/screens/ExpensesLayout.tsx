/** The expenses section ("/expenses"): its tab bar and the chosen tab's page, taken from the path. */
import { useLocation, useNavigate } from 'react-router';
import { useI18n } from '../../../i18n';
import { Tabs, TabsList, TabsTrigger } from '../../../ui/display';
import { ExpenseCategoryListPage } from './ExpenseCategoryListPage';
import { ExpenseListPage } from './ExpenseListPage';

export const EXPENSE_TABS = [
  { value: 'list', label: 'expenses.tabs.list' },
  { value: 'categories', label: 'expenses.tabs.categories' },
] as const;

export type ExpenseTab = (typeof EXPENSE_TABS)[number]['value'];

/** The tab named by the second segment of the path; the list when there is none or it is unknown. */
export function expenseTabOf(pathname: string): ExpenseTab {
  const second = pathname.split('/').filter(Boolean)[1];
  return EXPENSE_TABS.find((tab) => tab.value === second)?.value ?? 'list';
}

export function ExpensesLayout() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const active = expenseTabOf(location.pathname);
  return (
    <Tabs value={active} onValueChange={(value) => { void navigate(`/expenses/${value}`); }} className="gap-4 p-4" data-expenses>
      <TabsList aria-label={t('expenses.title')}>
        {EXPENSE_TABS.map((tab) => (
          <TabsTrigger key={tab.value} value={tab.value} data-tab={tab.value}>
            {t(tab.label)}
          </TabsTrigger>
        ))}
      </TabsList>
      {active === 'categories' ? <ExpenseCategoryListPage /> : <ExpenseListPage />}
    </Tabs>
  );
}

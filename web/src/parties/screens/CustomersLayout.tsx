/** The customers section ("/customers"): its tab bar and the chosen tab's page, taken from the path. */
import { useLocation, useNavigate } from 'react-router';
import { useI18n } from '../../i18n';
import { Tabs, TabsList, TabsTrigger } from '../../ui/display';
import { PartyListPage } from './PartyListPage';
import { RegionListPage } from './RegionListPage';

export const CUSTOMER_TABS = [
  { value: 'list', label: 'customers.tabs.list' },
  { value: 'regions', label: 'customers.tabs.regions' },
] as const;

export type CustomerTab = (typeof CUSTOMER_TABS)[number]['value'];

/** The tab named by the second segment of the path; the list when there is none or it is unknown. */
export function customerTabOf(pathname: string): CustomerTab {
  const second = pathname.split('/').filter(Boolean)[1];
  return CUSTOMER_TABS.find((tab) => tab.value === second)?.value ?? 'list';
}

export function CustomersLayout() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const active = customerTabOf(location.pathname);
  return (
    <Tabs value={active} onValueChange={(value) => { void navigate(`/customers/${value}`); }} className="gap-4 p-4" data-customers>
      <TabsList aria-label={t('customers.title')}>
        {CUSTOMER_TABS.map((tab) => (
          <TabsTrigger key={tab.value} value={tab.value} data-tab={tab.value}>
            {t(tab.label)}
          </TabsTrigger>
        ))}
      </TabsList>
      {active === 'regions' ? <RegionListPage /> : <PartyListPage kind="customer" />}
    </Tabs>
  );
}

/** "/suppliers". */
export function SuppliersPage() {
  return (
    <div className="p-4">
      <PartyListPage kind="supplier" />
    </div>
  );
}

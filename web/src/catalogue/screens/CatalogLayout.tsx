/** The catalogue section: its tab bar and the chosen tab's page, taken from the path. */
import { useLocation, useNavigate } from 'react-router';
import { usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { Tabs, TabsList, TabsTrigger } from '../../ui/display';
import { NamedListPage } from './NamedListPage';
import { PromotionsPage } from './PromotionsPage';
import { VariantsPage } from './VariantsPage';

export const CATALOG_TABS = [
  { value: 'variants', label: 'catalog.tabs.variants' },
  { value: 'brands', label: 'catalog.tabs.brands' },
  { value: 'categories', label: 'catalog.tabs.categories' },
  { value: 'promotions', label: 'catalog.tabs.promotions', permission: 'view_promotions' },
] as const;

export type CatalogTab = (typeof CATALOG_TABS)[number]['value'];

/** The tab named by the second segment of the path; the items tab when there is none or it is unknown. */
export function catalogTabOf(pathname: string): CatalogTab {
  const second = pathname.split('/').filter(Boolean)[1];
  return CATALOG_TABS.find((tab) => tab.value === second)?.value ?? 'variants';
}

function TabPage({ tab }: { tab: CatalogTab }) {
  if (tab === 'brands') return <NamedListPage kind="brands" />;
  if (tab === 'categories') return <NamedListPage kind="categories" />;
  if (tab === 'promotions') return <PromotionsPage />;
  return <VariantsPage />;
}

export function CatalogLayout() {
  const { t, dir } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const mayViewPromotions = usePermission('view_promotions');
  const active = catalogTabOf(location.pathname);
  const tabs = CATALOG_TABS.filter((tab) => !('permission' in tab) || mayViewPromotions);
  return (
    <Tabs dir={dir} value={active} onValueChange={(value) => { void navigate(`/catalog/${value}`); }} className="gap-4 p-4" data-catalog>
      <TabsList aria-label={t('nav.catalog')}>
        {tabs.map((tab) => (
          <TabsTrigger key={tab.value} value={tab.value} data-tab={tab.value}>
            {t(tab.label)}
          </TabsTrigger>
        ))}
      </TabsList>
      <TabPage tab={active} />
    </Tabs>
  );
}

/** The manufacturing section: its tab bar and the chosen tab's page, taken from the path. */
import { useLocation, useNavigate } from 'react-router';
import { useI18n } from '../../../i18n';
import { Tabs, TabsList, TabsTrigger } from '../../../ui/display';
import { ProductionsPage } from './ProductionsPage';
import { RecipesPage } from './RecipesPage';

export const MANUFACTURING_TABS = [
  { value: 'recipes', label: 'manufacturing.tabs.recipes' },
  { value: 'productions', label: 'manufacturing.tabs.productions' },
] as const;

export type ManufacturingTab = (typeof MANUFACTURING_TABS)[number]['value'];

/** The tab named by the second segment of the path; recipes when there is none or it is unknown. */
export function manufacturingTabOf(pathname: string): ManufacturingTab {
  const second = pathname.split('/').filter(Boolean)[1];
  return MANUFACTURING_TABS.find((tab) => tab.value === second)?.value ?? 'recipes';
}

export function ManufacturingLayout() {
  const { t, dir } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const active = manufacturingTabOf(location.pathname);
  return (
    <Tabs dir={dir} value={active} onValueChange={(value) => { void navigate(`/manufacturing/${value}`); }} className="gap-4 p-4" data-manufacturing>
      <TabsList aria-label={t('nav.manufacturing')}>
        {MANUFACTURING_TABS.map((tab) => (
          <TabsTrigger key={tab.value} value={tab.value} data-tab={tab.value}>
            {t(tab.label)}
          </TabsTrigger>
        ))}
      </TabsList>
      {active === 'productions' ? <ProductionsPage /> : <RecipesPage />}
    </Tabs>
  );
}

/** The switches of an item as icons with their names in tooltips: sellable or hidden, tracking, units, tax. */
import { BoxesIcon, CalendarClockIcon, EyeOffIcon, FactoryIcon, LayersIcon, PackageIcon, PercentIcon, ScaleIcon, ScanBarcodeIcon, ShoppingCartIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import type { CatalogVariant } from '../products';
import { tagsOfVariant } from '../tags';
import { altUnitAmountLabel, parseAltUnits } from '../units';

function Flag({ title, children, dim }: { title: string; children: ReactNode; dim?: boolean }) {
  return (
    <span title={title} aria-label={title} role="img" className={`inline-flex size-6 items-center justify-center rounded-md bg-muted [&_svg]:size-3.5 ${dim ? 'opacity-50' : ''}`} data-flag={title}>
      {children}
    </span>
  );
}

/** The alternate-units icon, its tooltip listing each unit and what it holds; nothing without alternate units. */
export function AltUnitsFlag({ altUnits, baseUnit }: { altUnits: string | null; baseUnit: string }) {
  const { t } = useI18n();
  const list = parseAltUnits(altUnits);
  if (!list.length) return null;
  const lines = list.map((u) => `${u.unit} • ${altUnitAmountLabel({ base_unit: baseUnit }, u.factor)}`);
  return (
    <Flag title={`${t('featureIcons.altUnits')}: ${lines.join(', ')}`}>
      <BoxesIcon />
    </Flag>
  );
}

export function FeatureFlags({ variant: v, withManufactured = false }: { variant: CatalogVariant; withManufactured?: boolean }) {
  const { t } = useI18n();
  return (
    <div className="flex flex-wrap gap-1" data-flags>
      {tagsOfVariant(v.tags).map((tag) => (
        <Flag key={tag.key} title={t(tag.label)}>
          <PackageIcon />
        </Flag>
      ))}
      {v.is_sellable ? (
        <Flag title={t('featureIcons.sellable')}><ShoppingCartIcon /></Flag>
      ) : (
        <Flag title={t('featureIcons.inactive')} dim><EyeOffIcon /></Flag>
      )}
      {v.track_quantity ? <Flag title={t('featureIcons.trackQty')}><PackageIcon /></Flag> : null}
      {v.track_batches ? <Flag title={t('products.variant.trackBatches')}><LayersIcon /></Flag> : null}
      {v.track_expiry ? <Flag title={t('products.variant.trackExpiry')}><CalendarClockIcon /></Flag> : null}
      {v.is_serialized ? <Flag title={t('featureIcons.serialized')}><ScanBarcodeIcon /></Flag> : null}
      {withManufactured && v.is_manufactured ? <Flag title={t('featureIcons.manufactured')}><FactoryIcon /></Flag> : null}
      {v.is_fractional ? <Flag title={t('featureIcons.fractional')}><ScaleIcon /></Flag> : null}
      <AltUnitsFlag altUnits={v.alt_units} baseUnit={v.base_unit} />
      {v.tax_rate_bps !== null || v.tax_amount_cents !== null ? <Flag title={t('featureIcons.gst')}><PercentIcon /></Flag> : null}
    </div>
  );
}

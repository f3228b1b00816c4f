/** The import screens' shared panels: the file drop zone, the plan preview, the progress and the result. */
import { useRef, useState, type ReactNode } from 'react';
import { pluralKey, substitute, useI18n } from '../../../i18n';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { Button } from '../../../ui/Button';
import { countPlanChanges } from '../plan';
import type { EntityPlan, ImportPlan, ImportProgress, ImportResult } from '../types';

export function DropZone({ accept, title, hint, icon, disabled = false, onFile }: { accept: string; title: string; hint: string; icon?: ReactNode; disabled?: boolean; onFile: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const open = () => {
    if (!disabled) input.current?.click();
  };
  return (
    <div
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled}
      data-drop-zone
      className={`flex cursor-pointer flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed p-8 text-center ${over ? 'border-primary bg-primary/5' : ''}`}
      onClick={open}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          open();
        }
      }}
      onDragOver={(e) => {
        if (disabled) return;
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => { setOver(false); }}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        const file = e.dataTransfer.files[0];
        if (!disabled && file) onFile(file);
      }}
    >
      {icon}
      <p className="font-medium">{title}</p>
      <p className="text-muted-foreground text-sm">{hint}</p>
      <input
        ref={input}
        type="file"
        accept={accept}
        className="hidden"
        data-file-input
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) onFile(file);
        }}
      />
    </div>
  );
}

function EntitySection({ title, plan }: { title: string; plan: EntityPlan }) {
  const { t } = useI18n();
  const total = plan.create + plan.fill + plan.change + plan.skip + plan.error;
  if (total === 0) return null;
  const changes = plan.rows.filter((r) => r.action === 'change');
  const errors = plan.rows.filter((r) => r.action === 'error');
  const tiles: [string, number][] = [
    ['importData.preview.willCreate', plan.create],
    ['importData.preview.willFill', plan.fill],
    ...(plan.change > 0 ? ([['importData.preview.willChange', plan.change]] as [string, number][]) : []),
    ['importData.preview.willSkip', plan.skip],
    ['importData.preview.hasProblems', plan.error],
  ];
  return (
    <section className="rounded-lg border p-4" data-entity-section>
      <h3 className="font-medium">
        {title} <span className="text-muted-foreground text-sm">({total} {t('importData.preview.rows')})</span>
      </h3>
      <div className="my-2 flex flex-wrap gap-2">
        {tiles.map(([key, n]) => (
          <div key={key} className="bg-muted rounded px-3 py-1 text-sm">
            {t(key as never)}: <b>{n}</b>
          </div>
        ))}
      </div>
      {changes.slice(0, 15).map((row) => (
        <div key={`c${row.rowNo}`} className="text-sm">
          <span className="text-muted-foreground">{substitute(t('importData.preview.rowNo'), { n: row.rowNo })}</span> {row.label}
          {row.changes?.map((c) => (
            <div key={c.field} className="ps-4">
              {t(`importData.field.${c.field}` as never)}: <s>{c.from}</s> → <span className={c.clear ? 'opacity-50' : ''}>{c.to}</span>
            </div>
          ))}
        </div>
      ))}
      {changes.length > 15 ? <p className="text-sm">{substitute(t('importData.preview.moreChanges'), { n: changes.length - 15 })}</p> : null}
      {errors.slice(0, 12).map((row, i) => (
        <div key={`e${i}`} className="text-destructive text-sm" data-problem-row>
          {substitute(t('importData.preview.rowNo'), { n: row.rowNo })} · {row.label} — {row.detail}
        </div>
      ))}
      {errors.length > 12 ? <p className="text-sm">{substitute(t('importData.preview.moreProblems'), { n: errors.length - 12 })}</p> : null}
    </section>
  );
}

function Names({ label, names }: { label: string; names: string[] }) {
  if (!names.length) return null;
  return (
    <div className="text-sm">
      {label} ({names.length}):{' '}
      {names.slice(0, 20).map((n) => (
        <span key={n} className="bg-muted me-1 rounded px-1.5 py-0.5 text-xs">
          {n}
        </span>
      ))}
      {names.length > 20 ? `+${names.length - 20}` : null}
    </div>
  );
}

export function ImportPreview({ plan, applyChanges, onApplyChanges }: { plan: ImportPlan; applyChanges: boolean; onApplyChanges?: (on: boolean) => void }) {
  const { t } = useI18n();
  const n = countPlanChanges(plan);
  // The import turns serial tracking on when it brings devices and the business has it off.
  const serialsOff = !useBusinessSettingsStore((s) => s.features.serializedInventory.enabled);
  return (
    <div className="flex flex-col gap-3" data-import-preview>
      {n > 0 && onApplyChanges ? (
        <div className="rounded-lg border p-3 text-sm">
          <p>
            {substitute(t(pluralKey(n, 'settings.dataTools.recordDiffers', 'settings.dataTools.recordsDiffer')), { n })}{' '}
            {t(plan.matchedById ? 'settings.dataTools.differsRoundTrip' : 'settings.dataTools.differsOther')}
          </p>
          <div className="my-2 flex gap-2">
            <Button size="sm" variant={applyChanges ? 'outline' : 'default'} aria-pressed={!applyChanges} onClick={() => { onApplyChanges(false); }} data-keep-values>
              {t('settings.dataTools.keepHere')}
            </Button>
            <Button size="sm" variant={applyChanges ? 'default' : 'outline'} aria-pressed={applyChanges} onClick={() => { onApplyChanges(true); }} data-use-file-values>
              {t('settings.dataTools.useFileValues')}
            </Button>
          </div>
          <p>{t(applyChanges ? 'settings.dataTools.willOverwrite' : 'settings.dataTools.willKeep')}</p>
        </div>
      ) : null}
      {n > 0 && !onApplyChanges ? (
        <div className="rounded-lg border p-3 text-sm" data-changes-notice>
          <p className="font-medium">{t('importData.preview.changesTitle')}</p>
          <p>{t('importData.preview.changesNotApplied')}</p>
        </div>
      ) : null}
      <EntitySection title={t('importData.entity.products')} plan={plan.products} />
      {plan.serialGroups.length ? (
        <section className="rounded-lg border p-4">
          <h3 className="font-medium">
            {t('importData.entity.serialItems')} ({plan.serialUnits} {t('importData.preview.devices')})
          </h3>
          {plan.serialGroups.slice(0, 40).map((g, i) => (
            <div key={i} className="text-sm">
              {g.label} · {g.existing ? t('importData.preview.existingModel') : t('importData.preview.newModel')} ·{' '}
              {g.conditions.map((c) => `${c.condition} ${c.count}`).join(', ')} · {g.units}
            </div>
          ))}
          {plan.serialGroups.length > 40 ? <p className="text-sm">{substitute(t('importData.preview.moreModels'), { n: plan.serialGroups.length - 40 })}</p> : null}
          <p className="text-muted-foreground text-sm">{t('importData.preview.serialNote')}</p>
          {serialsOff ? <p className="text-sm" data-serial-will-enable>{t('importData.preview.serialWillEnable')}</p> : null}
        </section>
      ) : null}
      <EntitySection title={t('importData.entity.customers')} plan={plan.customers} />
      <EntitySection title={t('importData.entity.suppliers')} plan={plan.suppliers} />
      <Names label={t('importData.preview.newBrands')} names={plan.newBrands} />
      <Names label={t('importData.preview.newCategories')} names={plan.newCategories} />
      <Names label={t('importData.preview.newRegions')} names={plan.newRegions} />
      <Names label={t('importData.preview.newExpenseCategories')} names={plan.newExpenseCategories} />
      {plan.openingStockLines > 0 || plan.openingBalanceLines > 0 ? (
        <div className="rounded-lg border p-3 text-sm">
          <p className="font-medium">{t('importData.preview.openingTitle')}</p>
          {plan.openingStockLines > 0 ? <p>{substitute(t('importData.preview.openingStock'), { n: plan.openingStockLines })}</p> : null}
          {plan.openingBalanceLines > 0 ? <p>{substitute(t('importData.preview.openingBalance'), { n: plan.openingBalanceLines })}</p> : null}
          <p className="text-muted-foreground">{t('importData.preview.openingNote')}</p>
        </div>
      ) : null}
    </div>
  );
}

export function ImportProgressPanel({ progress }: { progress: ImportProgress | null }) {
  const { t } = useI18n();
  const percent = progress && progress.total > 0 ? Math.min(100, Math.round((progress.done / progress.total) * 100)) : 0;
  return (
    <div className="rounded-lg border p-4" data-import-progress>
      <p>{progress ? t(`importData.phase.${progress.phase}`) : t('importData.phase.starting')}</p>
      {progress ? (
        <p className="text-sm">
          {progress.done}
          {progress.total > 0 ? ` / ${progress.total}` : ''}
        </p>
      ) : null}
      <div className="bg-muted my-2 h-2 rounded">
        <div className="bg-primary h-2 rounded" style={{ width: `${percent}%` }} />
      </div>
      <p className="text-muted-foreground text-sm">{t('importData.phase.dontClose')}</p>
    </div>
  );
}

const RESULT_FIGURES: [keyof Omit<ImportResult, 'failures'>, string][] = [
  ['productsCreated', 'products'], ['variantsCreated', 'variants'], ['productsFilled', 'updated'], ['productsChanged', 'overwritten'],
  ['brandsCreated', 'brands'], ['categoriesCreated', 'categories'], ['customersCreated', 'customers'], ['customersFilled', 'customersUpdated'],
  ['customersChanged', 'customersOverwritten'], ['suppliersCreated', 'suppliers'], ['suppliersFilled', 'suppliersUpdated'],
  ['suppliersChanged', 'suppliersOverwritten'], ['regionsCreated', 'regions'], ['expenseCategoriesCreated', 'expenseCategories'],
  ['serialUnitsCreated', 'serialUnits'], ['openingStockLines', 'openingStock'], ['openingBalanceLines', 'openingBalance'],
];

export function ImportResultPanel({ result, onDone, onAgain }: { result: ImportResult; onDone: () => void; onAgain: () => void }) {
  const { t } = useI18n();
  const figures = RESULT_FIGURES.filter(([field]) => result[field] > 0);
  return (
    <div className="flex flex-col gap-3 rounded-lg border p-4" data-import-result>
      <div>
        <h2 className="font-medium">{t('importData.result.title')}</h2>
        <p className="text-muted-foreground text-sm">{t('importData.result.subtitle')}</p>
      </div>
      {figures.length ? (
        <ul className="text-sm">
          {figures.map(([field, key]) => (
            <li key={field} data-figure={field}>
              {t(`importData.result.${key}` as never)}: <b>{result[field]}</b>
            </li>
          ))}
        </ul>
      ) : (
        <p>{t('importData.result.nothingChanged')}</p>
      )}
      {result.failures.length ? (
        <div>
          <p className="text-destructive font-medium">{substitute(t('importData.result.failures'), { n: result.failures.length })}</p>
          {/* Every row not saved is listed, however many: the list scrolls. */}
          <div className="max-h-64 overflow-auto text-sm" data-import-failures>
            {result.failures.map((f, i) => (
              <div key={i} data-failure-row>
                {f.rowNo} · {f.label} — {f.message}
              </div>
            ))}
          </div>
        </div>
      ) : null}
      <div className="flex gap-2">
        <Button onClick={onDone}>{t('common.done')}</Button>
        <Button variant="outline" onClick={onAgain}>
          {t('importData.result.importAnother')}
        </Button>
      </div>
    </div>
  );
}

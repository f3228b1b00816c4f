/**
 * Records a production run of a recipe: how many runs, the selling price of
 * the output, other costs and notes. The stock check runs for the runs typed
 * (250 ms after the last change) and shows, per ingredient, what is needed,
 * what is on hand and what it costs, with the cost per unit and margin that
 * follow. Nothing can be recorded while an ingredient is short.
 */
import { useId, useMemo, useState } from 'react';
import { useAuthStore } from '../../../auth/store';
import { useI18n } from '../../../i18n';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { parseDecimal } from '../../../lib/digits';
import { formatMoney, toCents } from '../../../lib/money';
import { roundHalfUp } from '../../../lib/rounding';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { DateField } from '../../../ui/DateField';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input, Textarea } from '../../../ui/form';
import { checkRecipeStock, recordProduction, type RecipeListItem, type StockCheckLine } from '../../production';
import { useRecipeStore } from '../../productionStores';
import { roundQty3 } from '../../quantity';
import { useInventoryStore, useVariantStore } from '../../stores';
import { unitLabel } from '../../units';
import { FormField } from '../parts';
import { useDelayedAnswer } from './useDelayedAnswer';

interface Check {
  sufficient: boolean;
  ingredient_cost_cents: number;
  lines: StockCheckLine[];
}

const typedNumber = (text: string): number | null => {
  if (text.trim() === '') return null;
  const n = parseDecimal(text);
  return Number.isFinite(n) ? n : null;
};

/** Cost per output unit and margin in percent (one decimal) of a run, or null where they cannot be told. */
export function runFigures(totalCents: number, outputQty: number, priceCents: number): { perUnit: number | null; margin: number | null } {
  const perUnit = outputQty > 0 ? roundHalfUp(totalCents / outputQty) : null;
  const margin = perUnit !== null && priceCents > 0 ? Math.round(((priceCents - perUnit) / priceCents) * 1000) / 10 : null;
  return { perUnit, margin };
}

export function ProduceDialog({ recipe, onClose }: { recipe: RecipeListItem | null; onClose: () => void }) {
  if (!recipe) return null;
  return <ProduceForm key={recipe.id} recipe={recipe} onClose={onClose} />;
}

function ProduceForm({ recipe, onClose }: { recipe: RecipeListItem; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const toast = useToastStore((s) => s.show);
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const output = useVariantStore((s) => s.variants.find((v) => v.variant_id === recipe.variant_id) ?? null);
  const [runsText, setRunsText] = useState('1');
  const [priceText, setPriceText] = useState(output && output.price_cents > 0 ? String(output.price_cents / 100) : '');
  const [overheadText, setOverheadText] = useState('');
  const [notes, setNotes] = useState('');
  const [expiry, setExpiry] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [pricedFrom, setPricedFrom] = useState(output !== null);
  // The price arrives with the variants when the dialog opened before they were loaded.
  if (!pricedFrom && output) {
    setPricedFrom(true);
    if (output.price_cents > 0) setPriceText(String(output.price_cents / 100));
  }

  const runs = typedNumber(runsText);
  const runsOk = runs !== null && runs > 0;
  const { answer: check, error: checkError, pending: checking } = useDelayedAnswer<number, Check>(runsOk ? runs : null, (n) => checkRecipeStock(recipe.id, n), [recipe.id]);

  const priceCents = toCents(typedNumber(priceText) ?? 0);
  const overheadCents = Math.max(0, toCents(typedNumber(overheadText) ?? 0));
  const outputQty = runsOk ? roundQty3(runs * recipe.yield_qty) : 0;
  const ingredientCost = check?.ingredient_cost_cents ?? 0;
  const total = ingredientCost + overheadCents;
  const { perUnit, margin } = useMemo(() => runFigures(total, outputQty, priceCents), [total, outputQty, priceCents]);
  const yieldUnit = unitLabel(recipe.yield_unit ?? output?.base_unit ?? '');
  const short = check ? !check.sufficient : false;
  const disabled = !runsOk || priceCents <= 0 || short || checking || busy || checkError !== null;

  const produce = async () => {
    if (disabled) return;
    setBusy(true);
    setFailure(null);
    try {
      await recordProduction({
        recipe_id: recipe.id,
        qty_produced: runs,
        overhead_cents: overheadCents,
        selling_price_cents: priceCents,
        user_id: userId,
        notes: notes.trim() || null,
        expiry_date: output?.track_expiry && expiry ? expiry : null,
      });
      toast(t('recipes.produced'), 'success');
      await Promise.all([useRecipeStore.getState().fetchRecipes(true), useInventoryStore.getState().fetchItems(true)]);
      onClose();
    } catch (err) {
      setFailure(errorTextWithCauses(err));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-xl" data-produce-dialog>
        <DialogHeader>
          <DialogTitle>{t('recipes.produceTitle')}</DialogTitle>
          <DialogDescription>{recipe.name ?? output?.name ?? recipe.output_variant_name ?? ''} · {t('recipes.produceDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="grid content-start gap-3 overflow-y-auto p-0.5 sm:max-h-[70vh]"
          onSubmit={(e) => {
            e.preventDefault();
            void produce();
          }}
        >
          <div className="grid grid-cols-2 gap-3">
            <FormField label={t('recipes.qtyToProduce')} htmlFor={`${id}-runs`}>
              <Input id={`${id}-runs`} name="runs" inputMode="decimal" value={runsText} autoFocus onChange={(e) => { setRunsText(e.target.value); }} />
            </FormField>
            <FormField label={t('recipes.expectedOutput')}>
              <p className="h-9 content-center text-sm font-medium tabular-nums" data-expected-output>
                <bdi>{outputQty}</bdi> {yieldUnit}
              </p>
            </FormField>
            <FormField label={t('recipes.sellingPrice')} htmlFor={`${id}-price`} error={priceCents <= 0 && priceText.trim() !== '' ? t('recipes.sellingPriceRequired') : null}>
              <Input id={`${id}-price`} name="price" inputMode="decimal" value={priceText} onChange={(e) => { setPriceText(e.target.value); }} />
            </FormField>
            <FormField label={t('recipes.overhead')} htmlFor={`${id}-overhead`}>
              <Input id={`${id}-overhead`} name="overhead" inputMode="decimal" value={overheadText} onChange={(e) => { setOverheadText(e.target.value); }} />
            </FormField>
            {output?.track_expiry ? (
              <FormField label={t('recipes.expiryDate')} htmlFor={`${id}-expiry`}>
                <DateField id={`${id}-expiry`} name="expiry" clearable value={expiry} onChange={setExpiry} />
              </FormField>
            ) : null}
          </div>
          <section className="grid gap-1.5" data-stock-check>
            <h3 className="text-sm font-medium">{t('recipes.ingredientCheck')}</h3>
            {checkError ? (
              <p role="alert" className="text-sm text-destructive">{checkError}</p>
            ) : check?.lines.length === 0 ? (
              <p className="text-sm text-muted-foreground">{t('recipes.noIngredients')}</p>
            ) : (
              <ul className="divide-y rounded-md border text-sm">
                {(check?.lines ?? []).map((line) => (
                  <li key={line.ingredient_variant_id} className="flex items-center gap-3 px-3 py-1.5" data-check-line={line.sufficient ? 'ok' : 'short'}>
                    <span className="flex-1 truncate">{line.ingredient_name}</span>
                    <span className={`tabular-nums ${line.sufficient ? '' : 'text-destructive'}`}>
                      <bdi>{roundQty3(line.required)}</bdi> / <bdi>{roundQty3(line.on_hand)}</bdi> {unitLabel(line.unit)}
                    </span>
                    <span className="w-24 text-end tabular-nums"><bdi>{formatMoney(line.cost_cents)}</bdi></span>
                  </li>
                ))}
              </ul>
            )}
            {check && !checking ? (
              <p className={`text-sm ${check.sufficient ? 'text-emerald-600 dark:text-emerald-400' : 'text-destructive'}`} data-check-state={check.sufficient ? 'ok' : 'short'}>
                {t(check.sufficient ? 'recipes.stockOk' : 'recipes.insufficientStock')}
              </p>
            ) : null}
          </section>
          <dl className="grid grid-cols-2 gap-x-4 gap-y-1 rounded-md bg-muted/50 p-3 text-sm" data-cost-summary>
            <dt>{t('recipes.ingredientCost')}</dt>
            <dd className="text-end tabular-nums"><bdi>{formatMoney(ingredientCost)}</bdi></dd>
            <dt>{t('recipes.overhead')}</dt>
            <dd className="text-end tabular-nums"><bdi>{formatMoney(overheadCents)}</bdi></dd>
            <dt className="font-medium">{t('recipes.totalCost')}</dt>
            <dd className="text-end font-medium tabular-nums" data-total-cost><bdi>{formatMoney(total)}</bdi></dd>
            <dt>{t('recipes.costPerUnit')}</dt>
            <dd className="text-end tabular-nums" data-cost-per-unit><bdi>{perUnit === null ? '—' : formatMoney(perUnit)}</bdi></dd>
            <dt>{t('recipes.margin')}</dt>
            <dd className={`text-end tabular-nums ${margin !== null && margin >= 0 ? 'text-emerald-600 dark:text-emerald-400' : 'text-destructive'}`} data-margin>
              <bdi>{margin === null ? '—' : `${margin.toFixed(1)}%`}</bdi>
            </dd>
          </dl>
          <FormField label={t('recipes.notes')} htmlFor={`${id}-notes`}>
            <Textarea id={`${id}-notes`} name="notes" value={notes} placeholder={t('recipes.notesPlaceholder')} onChange={(e) => { setNotes(e.target.value); }} />
          </FormField>
          {failure ? <p role="alert" className="rounded-md border border-destructive/40 p-2 text-sm text-destructive" data-failure>{failure}</p> : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" disabled={disabled} data-produce>{busy ? t('recipes.producing') : t('recipes.produce')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

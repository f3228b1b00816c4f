/**
 * Adds or edits a recipe: what it makes, how much one run yields and in which
 * unit, whether the output tracks batches and expiry, and the ingredients
 * one run uses. The output is fixed once the recipe exists. A failure (for
 * example a second active recipe for the same output) stays in the dialog.
 * A new recipe's output search can create the item it makes.
 */
import { PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useId, useMemo, useState } from 'react';
import { useI18n } from '../../../i18n';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { parseDecimal } from '../../../lib/digits';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Textarea } from '../../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../../ui/search-select';
import type { RecipeListItem } from '../../production';
import { useRecipeStore } from '../../productionStores';
import type { CatalogVariant } from '../../products';
import { useVariantStore } from '../../stores';
import { unitLabel, variantUnits } from '../../units';
import { FormField, SwitchRow } from '../parts';
import { CreateOutputDialog } from './CreateOutputDialog';
import { variantChoice, variantChoices } from './itemOptions';

interface Row {
  key: string;
  variantId: string | null;
  unit: string;
  qty: string;
  text: string;
}

let rowKeys = 0;
const newRow = (variantId: string | null = null, unit = '', qty = '1'): Row => ({ key: `row-${++rowKeys}`, variantId, unit, qty, text: '' });

/** A typed quantity, or null when it is no number. */
const quantity = (text: string): number | null => {
  if (text.trim() === '') return null;
  const n = parseDecimal(text);
  return Number.isFinite(n) ? n : null;
};

export interface RecipeDialogProps {
  /** Closed, a new recipe, or the recipe to edit. */
  mode: { kind: 'closed' } | { kind: 'add' } | { kind: 'edit'; recipe: RecipeListItem };
  onClose: () => void;
}

export function RecipeDialog({ mode, onClose }: RecipeDialogProps) {
  if (mode.kind === 'closed') return null;
  return <RecipeForm key={mode.kind === 'edit' ? mode.recipe.id : 'add'} recipe={mode.kind === 'edit' ? mode.recipe : null} onClose={onClose} />;
}

function RecipeForm({ recipe, onClose }: { recipe: RecipeListItem | null; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const toast = useToastStore((s) => s.show);
  const variants = useVariantStore((s) => s.variants);
  useEffect(() => { void useVariantStore.getState().fetchVariants(); }, []);
  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);

  const [outputId, setOutputId] = useState<string | null>(recipe?.variant_id ?? null);
  const [outputText, setOutputText] = useState('');
  const [yieldText, setYieldText] = useState(recipe ? String(recipe.yield_qty) : '1');
  const [yieldUnit, setYieldUnit] = useState(recipe?.yield_unit ?? '');
  const [name, setName] = useState(recipe?.name ?? '');
  const [notes, setNotes] = useState(recipe?.notes ?? '');
  const initialOutput = recipe ? byId.get(recipe.variant_id) : undefined;
  const [trackBatches, setTrackBatches] = useState(initialOutput?.track_batches ?? false);
  const [trackExpiry, setTrackExpiry] = useState(initialOutput?.track_expiry ?? false);
  const [rows, setRows] = useState<Row[]>(() => (recipe?.items.length ? recipe.items.map((i) => newRow(i.ingredient_variant_id, i.unit ?? '', String(i.qty))) : [newRow()]));
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [newOutputName, setNewOutputName] = useState<string | null>(null);
  // The output's flags arrive with the variants when the dialog opened before they were loaded.
  const [seededFlags, setSeededFlags] = useState(initialOutput !== undefined || !recipe);
  if (!seededFlags && recipe && byId.get(recipe.variant_id)) {
    const v = byId.get(recipe.variant_id);
    setSeededFlags(true);
    setTrackBatches(v?.track_batches ?? false);
    setTrackExpiry(v?.track_expiry ?? false);
  }

  const output = outputId ? byId.get(outputId) ?? null : null;
  const chooseOutput = (item: SuggestionItem | null) => {
    const v = item ? byId.get(item.id) ?? null : null;
    setOutputId(v?.variant_id ?? null);
    setOutputText('');
    if (!v) return;
    if (!yieldUnit) setYieldUnit(v.base_unit);
    setTrackBatches(v.track_batches);
    setTrackExpiry(v.track_expiry);
  };

  // A new output is counted in the unit it was created with and tracks nothing yet.
  const chooseNewOutput = (v: CatalogVariant) => {
    setNewOutputName(null);
    setOutputId(v.variant_id);
    setOutputText(v.name);
    setYieldUnit(v.base_unit);
    setTrackBatches(v.track_batches);
    setTrackExpiry(v.track_expiry);
  };

  const patchRow = (key: string, patch: Partial<Row>) => { setRows((list) => list.map((r) => (r.key === key ? { ...r, ...patch } : r))); };
  const chooseIngredient = (key: string, item: SuggestionItem | null) => {
    const v = item ? byId.get(item.id) ?? null : null;
    patchRow(key, { variantId: v?.variant_id ?? null, unit: v?.base_unit ?? '', text: '' });
  };

  const yieldQty = quantity(yieldText);
  const errors = {
    output: !outputId ? t('recipes.variantRequired') : null,
    yield: yieldQty === null || yieldQty <= 0 ? t('products.variant.mustBePositive') : null,
    rows: rows.map((r) => {
      const q = quantity(r.qty);
      return { ingredient: !r.variantId ? t('products.variant.batchFieldRequired') : null, qty: q === null || q <= 0 ? t('products.variant.mustBePositive') : null };
    }),
    items: rows.length === 0 ? t('recipes.addAtLeastOneIngredient') : null,
  };
  const valid = !errors.output && !errors.yield && !errors.items && errors.rows.every((e) => !e.ingredient && !e.qty);
  const shown = (text: string | null) => (tried ? text : null);

  const save = async () => {
    setTried(true);
    setFailure(null);
    if (!valid || !outputId || yieldQty === null) return;
    const items = rows.map((r, index) => ({ ingredient_variant_id: r.variantId ?? '', qty: quantity(r.qty) ?? 0, unit: r.unit || null, sort_order: index }));
    const fields = {
      name: name.trim() || null,
      yield_qty: yieldQty,
      yield_unit: yieldUnit || null,
      notes: notes.trim() || null,
      items,
      track_batches: trackBatches,
      track_expiry: trackBatches && trackExpiry,
    };
    setBusy(true);
    try {
      if (recipe) await useRecipeStore.getState().editRecipe(recipe.id, fields);
      else await useRecipeStore.getState().addRecipe({ variant_id: outputId, ...fields });
      // A recipe changes no catalogue figure but its output's: that row alone is read again.
      void useVariantStore.getState().patchVariants([outputId]).catch(() => undefined);
      toast(t(recipe ? 'recipes.updated' : 'recipes.created'), 'success');
      onClose();
    } catch (err) {
      setFailure(errorTextWithCauses(err));
      setBusy(false);
    }
  };

  const unitsOf = (v: CatalogVariant | null | undefined) => (v ? variantUnits(v) : []);
  const chosenIds = new Set(rows.map((r) => r.variantId).filter((v): v is string => !!v));

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-2xl" data-recipe-dialog>
        <DialogHeader>
          <DialogTitle>{t(recipe ? 'recipes.editTitle' : 'recipes.addTitle')}</DialogTitle>
          <DialogDescription>{t('recipes.dialogDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="grid content-start gap-3 overflow-y-auto p-0.5 sm:max-h-[70vh]"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <FormField label={t('recipes.outputVariant')} error={shown(errors.output)} field="output">
            <SearchSelect
              aria-label={t('recipes.outputVariant')}
              value={output ? variantChoice(output) : null}
              onSelect={chooseOutput}
              inputValue={outputText}
              onInputChange={setOutputText}
              searchFn={(text) => Promise.resolve(variantChoices(text, variants, new Set(chosenIds)))}
              debounceMs={0}
              openOnEmpty
              disabled={!!recipe}
              creatable={!recipe}
              createHint={t('recipes.createOutputHint')}
              onCreate={(text) => {
                setNewOutputName(text);
                return Promise.resolve(null);
              }}
              placeholder={t('recipes.selectVariant')}
              error={!!shown(errors.output)}
            />
          </FormField>
          <div className="grid grid-cols-2 gap-3">
            <FormField label={t('recipes.yield')} htmlFor={`${id}-yield`} error={shown(errors.yield)}>
              <Input id={`${id}-yield`} name="yield" inputMode="decimal" value={yieldText} onChange={(e) => { setYieldText(e.target.value); }} />
            </FormField>
            <FormField label={t('recipes.yieldUnit')}>
              <Select value={yieldUnit || undefined} onValueChange={setYieldUnit} disabled={!output}>
                <SelectTrigger aria-label={t('recipes.yieldUnit')} data-yield-unit>
                  <SelectValue placeholder={output ? unitLabel(output.base_unit) : t('recipes.unitPlaceholder')} />
                </SelectTrigger>
                <SelectContent>
                  {unitsOf(output).map((u) => <SelectItem key={u} value={u}>{unitLabel(u)}</SelectItem>)}
                </SelectContent>
              </Select>
            </FormField>
          </div>
          <FormField label={t('recipes.nameOptional')} htmlFor={`${id}-name`}>
            <Input id={`${id}-name`} name="recipe_name" value={name} placeholder={t('recipes.namePlaceholder')} onChange={(e) => { setName(e.target.value); }} />
          </FormField>
          <fieldset className="grid gap-2 sm:grid-cols-2" data-output-tracking>
            <legend className="mb-1 text-sm font-medium">{t('recipes.outputTracking')}</legend>
            <SwitchRow
              name="track_batches"
              label={t('recipes.trackBatches')}
              description={t('recipes.trackBatchesHint')}
              checked={trackBatches}
              onChange={(on) => {
                setTrackBatches(on);
                // Expiry is kept per batch, so it goes when batches go.
                if (!on) setTrackExpiry(false);
              }}
            />
            <SwitchRow name="track_expiry" label={t('recipes.trackExpiry')} description={t('recipes.trackExpiryHint')} checked={trackExpiry} disabled={!trackBatches} onChange={setTrackExpiry} />
          </fieldset>
          <fieldset className="grid gap-2" data-ingredients>
            <legend className="mb-1 text-sm font-medium">{t('recipes.ingredients')}</legend>
            {rows.map((row, index) => {
              const ingredient = row.variantId ? byId.get(row.variantId) ?? null : null;
              const exclude = new Set([...(outputId ? [outputId] : []), ...[...chosenIds].filter((v) => v !== row.variantId)]);
              const rowErrors = errors.rows[index];
              return (
                <div key={row.key} className="grid grid-cols-[1fr_7rem_6rem_auto] items-start gap-2" data-ingredient-row={index}>
                  <FormField label={<span className="sr-only">{t('recipes.selectIngredient')}</span>} error={shown(rowErrors?.ingredient ?? null)} field={`ingredient-${index}`}>
                    <SearchSelect
                      aria-label={t('recipes.selectIngredient')}
                      value={ingredient ? variantChoice(ingredient) : null}
                      onSelect={(item) => { chooseIngredient(row.key, item); }}
                      inputValue={row.text}
                      onInputChange={(text) => { patchRow(row.key, { text }); }}
                      searchFn={(text) => Promise.resolve(variantChoices(text, variants, exclude))}
                      debounceMs={0}
                      openOnEmpty
                      placeholder={t('recipes.searchIngredient')}
                      error={!!shown(rowErrors?.ingredient ?? null)}
                    />
                  </FormField>
                  <FormField label={<span className="sr-only">{t('recipes.unitPlaceholder')}</span>}>
                    <Select value={row.unit || undefined} onValueChange={(unit) => { patchRow(row.key, { unit }); }} disabled={!ingredient}>
                      <SelectTrigger aria-label={t('recipes.unitPlaceholder')}>
                        <SelectValue placeholder={t('recipes.unitPlaceholder')} />
                      </SelectTrigger>
                      <SelectContent>
                        {unitsOf(ingredient).map((u) => <SelectItem key={u} value={u}>{unitLabel(u)}</SelectItem>)}
                      </SelectContent>
                    </Select>
                  </FormField>
                  <FormField label={<span className="sr-only">{t('recipes.qty')}</span>} error={shown(rowErrors?.qty ?? null)} field={`qty-${index}`}>
                    <Input name={`qty-${index}`} aria-label={t('recipes.qty')} inputMode="decimal" placeholder={t('recipes.qtyPlaceholder')} value={row.qty} onChange={(e) => { patchRow(row.key, { qty: e.target.value }); }} />
                  </FormField>
                  <Button
                    type="button"
                    variant="ghost"
                    size="icon"
                    aria-label={t('common.remove')}
                    className="mt-6"
                    disabled={rows.length <= 1}
                    onClick={() => { setRows((list) => list.filter((r) => r.key !== row.key)); }}
                  >
                    <Trash2Icon />
                  </Button>
                </div>
              );
            })}
            {shown(errors.items) ? <p role="alert" className="text-xs text-destructive">{errors.items}</p> : null}
            <Button type="button" variant="outline" className="justify-self-start" onClick={() => { setRows((list) => [...list, newRow()]); }} data-add-ingredient>
              <PlusIcon /> {t('recipes.addIngredient')}
            </Button>
          </fieldset>
          <FormField label={t('recipes.notes')} htmlFor={`${id}-notes`}>
            <Textarea id={`${id}-notes`} name="notes" value={notes} onChange={(e) => { setNotes(e.target.value); }} />
          </FormField>
          {failure ? <p role="alert" className="rounded-md border border-destructive/40 p-2 text-sm text-destructive" data-failure>{failure}</p> : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" disabled={busy} data-save>{t('common.save')}</Button>
          </DialogFooter>
        </form>
        <CreateOutputDialog name={newOutputName} onCancel={() => { setNewOutputName(null); }} onCreated={chooseNewOutput} />
      </DialogContent>
    </Dialog>
  );
}

/**
 * The barcode labels dialog: pick items and alternate units with a sticker
 * count each, set the design (kept per user), generate internal codes for
 * items that lack a usable one, preview the sticker at its real size, and
 * print the sheet or share it as a PDF. Only valid codes ever print; the
 * footer says how many selected keys still need one.
 */
import { ChevronDownIcon, ChevronRightIcon, MinusIcon, PlusIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useBusinessSettingsStore } from '../../access';
import { useAuthStore } from '../../auth/store';
import { translate, useI18n } from '../../i18n';
import { useToastStore } from '../../ui/toasts';
import { printDocument, shareDocument } from '../../print';
import { applyTextDisplayFormat } from '../../settings/store';
import { clearUiPref, getUiPref, setUiPref, useUiPrefsStore } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Switch } from '../../ui/form';
import { MATCH_FLOOR, prepareField, prepareQuery, scorePreparedFields } from '../../ui/match/textMatch';
import { useVirtualRows } from '../../ui/table/virtual';
import { BARCODE_SYMBOLOGIES, getSymbology, isValidForSymbology, MAX_CODE_LENGTH, MIN_CODE_LENGTH, needsGeneratedBarcode } from '../barcodes';
import {
  barHeightRange,
  buildLabelLines,
  defaultBarHeight,
  getLabelPreset,
  LABEL_DESIGN_KEYS,
  LABEL_PRESETS,
  labelLineFor,
  labelsPerPage,
  normalizeDesign,
  pagesFor,
  selectionKey,
  WIDTH_PCT_CHOICES,
  type LabelDesign,
  type LabelLine,
} from '../barcodeLabels';
import type { CatalogVariant } from '../products';
import { useVariantStore } from '../stores';
import { parseAltUnits } from '../units';
import { LabelCell, LabelSheet } from './LabelSheet';

const PREFIX = 'barcodeLabels.';
type LabelDesignKey = (typeof LABEL_DESIGN_KEYS)[number];
const VIRTUAL_AFTER = 30;
const ROW_PX = 52;
const EXPANDED_PX = 142;
const LIST_MAX_PX = 380;

/** The design kept per user, read safely; a patch writes only the keys it names. */
function useLabelDesign(): [LabelDesign, (patch: Partial<LabelDesign>) => void] {
  const userId = useAuthStore((s) => s.currentUser?.id);
  // Subscribed so that any stored change draws again; the twelve reads are cheap.
  useUiPrefsStore((s) => s.values);
  const design = normalizeDesign(Object.fromEntries(LABEL_DESIGN_KEYS.map((k) => [k.slice(PREFIX.length), getUiPref(k, userId)])));
  const update = (patch: Partial<LabelDesign>) => {
    for (const [k, v] of Object.entries(patch)) setUiPref(`${PREFIX}${k}` as LabelDesignKey, v as never, userId);
  };
  return [design, update];
}

function Stepper({ value, onChange, min, max, label, hint }: { value: number; onChange: (v: number) => void; min: number; max: number; label: string; hint?: string }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <span className="flex items-center gap-1">
        <Button size="icon-sm" variant="outline" aria-label={`${label} −`} disabled={value <= min} onClick={() => { onChange(Math.max(min, value - 1)); }}>
          <MinusIcon className="size-3" aria-hidden />
        </Button>
        <input
          type="number"
          className="h-8 w-16 rounded border px-2 text-center"
          value={value}
          min={min}
          max={max}
          aria-label={label}
          onChange={(e) => {
            const n = Math.round(Number(e.target.value));
            if (Number.isFinite(n)) onChange(Math.min(max, Math.max(min, n)));
          }}
        />
        <Button size="icon-sm" variant="outline" aria-label={`${label} +`} disabled={value >= max} onClick={() => { onChange(Math.min(max, value + 1)); }}>
          <PlusIcon className="size-3" aria-hidden />
        </Button>
      </span>
      {hint && <span className="text-xs text-muted-foreground">{hint}</span>}
    </label>
  );
}

function Choice({ label, value, onChange, children }: { label: string; value: string; onChange: (v: string) => void; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <select className="h-8 rounded border bg-background px-2" value={value} onChange={(e) => { onChange(e.target.value); }} aria-label={label}>
        {children}
      </select>
    </label>
  );
}

function Toggle({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center justify-between gap-2 text-sm">
      <span>{label}</span>
      <Switch checked={checked} onCheckedChange={onChange} aria-label={label} />
    </label>
  );
}

export function BarcodeLabelsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const variants = useVariantStore((s) => s.variants);
  const loading = useVariantStore((s) => s.loading);
  const businessName = useBusinessSettingsStore((s) => s.businessName);
  const currency = useBusinessSettingsStore((s) => s.currencySymbol);
  const toast = useToastStore((s) => s.show);
  const [design, setDesign] = useLabelDesign();
  const [selection, setSelection] = useState<Map<string, number>>(new Map());
  const [copies, setCopies] = useState(2);
  const [query, setQuery] = useState('');
  const [onlyMissing, setOnlyMissing] = useState(false);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<'reset' | 'generateAll' | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
  }, []);

  const live = useMemo(() => variants.filter((v) => !v.deleted_at), [variants]);
  const byId = useMemo(() => new Map(live.map((v) => [v.variant_id, v])), [live]);
  const preset = getLabelPreset(design.preset);
  const symbology = getSymbology(design.symbology);
  const missingCount = useMemo(() => live.filter((v) => needsGeneratedBarcode(v.barcode, design.symbology)).length, [live, design.symbology]);

  const listed = useMemo(() => {
    const base = onlyMissing ? live.filter((v) => needsGeneratedBarcode(v.barcode, design.symbology)) : live;
    if (!query.trim()) return base;
    const q = prepareQuery(query);
    return base
      .map((v) => ({
        v,
        score: scorePreparedFields(
          [prepareField(v.product_name, 1), prepareField(v.sku ?? '', 1.06), prepareField(v.barcode ?? '', 1.06), prepareField(v.search_name ?? '', 0.95)],
          q,
        ),
      }))
      .filter((r) => r.score >= MATCH_FLOOR)
      .sort((a, b) => b.score - a.score)
      .map((r) => r.v);
  }, [live, onlyMissing, query, design.symbology]);

  const displayName = (name: string) => applyTextDisplayFormat(name);
  const lineOf = (key: string): LabelLine | null => labelLineFor(key, byId, design.symbology, currency, displayName);
  const perItem = [...selection.entries()].reduce((sum, [key, n]) => sum + (lineOf(key) ? n : 0), 0);
  const total = perItem * copies;
  const needCodes = [...selection.keys()].filter((k) => !lineOf(k)).length;
  const pages = total > 0 ? pagesFor(total, preset, design) : 0;

  const setCount = (key: string, count: number) => {
    setSelection((s) => {
      const next = new Map(s);
      if (count <= 0) next.delete(key);
      else next.set(key, count);
      return next;
    });
  };
  const toggle = (key: string) => { setCount(key, selection.has(key) ? 0 : 1); };

  const previewLine = useMemo(() => {
    for (const key of selection.keys()) {
      const line = labelLineFor(key, byId, design.symbology, currency, displayName);
      if (line) return line;
    }
    const first = live.find((v) => isValidForSymbology(v.barcode, design.symbology));
    return first ? labelLineFor(first.variant_id, byId, design.symbology, currency, displayName) : null;
     
  }, [selection, byId, design.symbology, currency, live]);

  const generate = async (all: boolean) => {
    setBusy(true);
    const store = useVariantStore.getState();
    let count = 0;
    try {
      if (all) {
        count = await store.generateMissingBarcodes(design.symbology, design.codeLength);
      } else {
        const keys = [...selection.keys()].filter((k) => !lineOf(k));
        const ids = keys.filter((k) => !k.includes('|'));
        if (ids.length) count += await store.generateMissingBarcodes(design.symbology, design.codeLength, ids);
        for (const k of keys.filter((key) => key.includes('|'))) {
          const [id, unit] = [k.slice(0, k.indexOf('|')), k.slice(k.indexOf('|') + 1)];
          await store.generateAltUnitBarcode(id, unit, design.symbology, design.codeLength);
          count += 1;
        }
      }
      toast(count === 0 ? t('products.barcodes.allHaveBarcodes') : translate(count === 1 ? 'products.barcodes.generatedSingular' : 'products.barcodes.generatedPlural', { count }), 'success');
    } catch (err) {
      console.error('[BarcodeLabels] generate failed', err);
      toast(t('products.barcodes.couldntGenerateAll'), 'error');
    } finally {
      setBusy(false);
    }
  };

  const output = async (share: boolean) => {
    const labels = buildLabelLines(selection, live, design.symbology, copies, currency, displayName);
    if (!labels.length) {
      toast(t('products.barcodes.selectAtLeastOne'), 'error');
      return;
    }
    setBusy(true);
    try {
      const sheet = <LabelSheet labels={labels} design={design} businessName={businessName} />;
      const options = { containerId: 'report-print-container' as const, brandBanner: false, pageNumbers: false };
      if (share) await shareDocument(sheet, t('products.barcodes.button'), options);
      else await printDocument(sheet, t('products.barcodes.button'), options);
    } catch (err) {
      console.error('[BarcodeLabels] output failed', err);
      toast(t('products.barcodes.couldntOpenPrintView'), 'error');
    } finally {
      setBusy(false);
    }
  };

  const rowHeight = (v: CatalogVariant) => (expanded.has(v.variant_id) ? EXPANDED_PX : ROW_PX);
  const virtual = listed.length > VIRTUAL_AFTER;
  const { items, before, after, measure } = useVirtualRows(virtual ? listed.length : 0, ROW_PX, 6, scrollRef);
  const shown = virtual ? items.flatMap((i) => { const v = listed[i.index]; return v ? [{ index: i.index, v }] : []; }) : listed.map((v, index) => ({ index, v }));

  const codeBadge = (code: string | null | undefined) =>
    isValidForSymbology(code, design.symbology) ? (
      <span className="font-mono text-xs text-muted-foreground">{code}</span>
    ) : (
      <span className="rounded bg-amber-100 px-1.5 text-xs text-amber-900">{code?.trim() ? t('products.barcodes.needsNewBarcode') : t('products.barcodes.noBarcode')}</span>
    );

  const countControl = (key: string, code: string | null | undefined) => {
    const n = selection.get(key);
    if (n === undefined || !isValidForSymbology(code, design.symbology)) return null;
    return (
      <span className="flex items-center gap-1" onClick={(e) => { e.stopPropagation(); }}>
        <Button size="icon-xs" variant="outline" aria-label="−" onClick={() => { setCount(key, n - 1); }}>
          <MinusIcon className="size-3" aria-hidden />
        </Button>
        <input className="h-6 w-10 rounded border text-center text-xs" type="number" min={0} value={n} aria-label={t('products.barcodes.copies')} onChange={(e) => { setCount(key, Math.max(0, Math.round(Number(e.target.value) || 0))); }} />
        <Button size="icon-xs" variant="outline" aria-label="+" onClick={() => { setCount(key, n + 1); }}>
          <PlusIcon className="size-3" aria-hidden />
        </Button>
      </span>
    );
  };

  const range = barHeightRange(preset);
  const spacing = design;
  const previewDesign: LabelDesign = { ...design, marginMm: 0 };
  const previewCols = Math.min(3, design.columns || 2);

  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="max-h-[95vh] overflow-y-auto sm:max-w-5xl" data-testid="barcode-labels">
        <DialogHeader>
          <DialogTitle>{t('products.barcodes.button')}</DialogTitle>
          <DialogDescription>{t('products.barcodes.description')}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4 md:grid-cols-2">
          <section className="flex flex-col gap-3">
            <div className="grid grid-cols-2 gap-3">
              <Choice label={t('products.barcodes.barcodeType')} value={design.symbology} onChange={(v) => { setDesign({ symbology: getSymbology(v).id }); }}>
                {BARCODE_SYMBOLOGIES.map((s) => (
                  <option key={s.id} value={s.id}>{s.label}</option>
                ))}
              </Choice>
              <Choice label={t('products.barcodes.labelSize')} value={design.preset} onChange={(v) => { setDesign({ preset: getLabelPreset(v).id, barHeightMm: defaultBarHeight(getLabelPreset(v)) }); }}>
                {LABEL_PRESETS.map((p) => (
                  <option key={p.id} value={p.id}>{`${t(p.labelKey)} · ${p.width} × ${p.height} mm · ${labelsPerPage(p, spacing)}`}</option>
                ))}
              </Choice>
              <Choice label={t('products.barcodes.across')} value={String(design.columns)} onChange={(v) => { setDesign({ columns: Number(v) }); }}>
                <option value="0">{t('products.barcodes.acrossAuto')}</option>
                {[1, 2, 3, 4, 5, 6, 7, 8].map((n) => (
                  <option key={n} value={n}>{n}</option>
                ))}
              </Choice>
              <Stepper label={t('products.barcodes.copies')} value={copies} min={1} max={999} onChange={setCopies} />
              <Choice label={t('products.barcodes.barcodeWidth')} value={String(design.widthPct)} onChange={(v) => { setDesign({ widthPct: Number(v) }); }}>
                {WIDTH_PCT_CHOICES.map((n) => (
                  <option key={n} value={n}>{n}%</option>
                ))}
              </Choice>
              <Stepper label={t('products.barcodes.barcodeHeight')} value={design.barHeightMm} min={range.min} max={range.max} hint={`${range.min}–${range.max} mm`} onChange={(v) => { setDesign({ barHeightMm: v }); }} />
              {symbology.fixedDigits === null ? (
                <Stepper
                  label={t('products.barcodes.codeLength')}
                  value={design.codeLength}
                  min={MIN_CODE_LENGTH}
                  max={MAX_CODE_LENGTH}
                  hint={translate('products.barcodes.digitsRangeHint', { min: MIN_CODE_LENGTH, max: MAX_CODE_LENGTH })}
                  onChange={(v) => { setDesign({ codeLength: v }); }}
                />
              ) : (
                <p className="self-end text-xs text-muted-foreground">{translate('products.barcodes.fixedDigitsHint', { digits: symbology.fixedDigits + 1, label: symbology.label })}</p>
              )}
              <Stepper label={t('products.barcodes.gapSide')} value={design.gapXMm} min={0} max={20} onChange={(v) => { setDesign({ gapXMm: v }); }} />
              <Stepper label={t('products.barcodes.gapRow')} value={design.gapYMm} min={0} max={20} onChange={(v) => { setDesign({ gapYMm: v }); }} />
              <Stepper label={t('products.barcodes.pageMargin')} value={design.marginMm} min={0} max={25} onChange={(v) => { setDesign({ marginMm: v }); }} />
            </div>
            <Toggle label={t('products.barcodes.showNameSku')} checked={design.showText} onChange={(v) => { setDesign({ showText: v }); }} />
            <Toggle label={t('products.barcodes.showPrice')} checked={design.showPrice} onChange={(v) => { setDesign({ showPrice: v }); }} />
            <Toggle label={t('products.barcodes.showBusinessName')} checked={design.showBusinessName} onChange={(v) => { setDesign({ showBusinessName: v }); }} />
            <Button variant="ghost" size="sm" className="self-start" onClick={() => { setConfirm('reset'); }}>
              {t('products.barcodes.resetDesign')}
            </Button>
            <div>
              <p className="text-sm font-medium">{t('products.barcodes.livePreview')}</p>
              {previewLine ? (
                <div data-testid="label-preview" dir="ltr" className="paper mt-1 inline-grid gap-1 p-1" style={{ gridTemplateColumns: `repeat(${previewCols}, auto)` }}>
                  {Array.from({ length: previewCols * 2 }, (_, i) => (
                    <LabelCell key={i} line={previewLine} design={previewDesign} guides businessName={businessName} />
                  ))}
                </div>
              ) : (
                <p className="text-sm text-muted-foreground">{t('products.barcodes.noPreview')}</p>
              )}
              <p className="mt-1 text-xs text-muted-foreground">{translate('products.barcodes.scannableHint', { label: symbology.label })}</p>
              <p className="text-xs text-muted-foreground">{t('products.barcodes.previewGuides')}</p>
            </div>
          </section>
          <section className="flex flex-col gap-2">
            <input className="h-9 rounded border px-3" placeholder={t('products.barcodes.searchPlaceholder')} value={query} onChange={(e) => { setQuery(e.target.value); }} aria-label={t('products.barcodes.searchPlaceholder')} />
            <div className="flex flex-wrap items-center gap-2 text-sm">
              <label className="flex items-center gap-1" title={t('products.barcodes.filterNoBarcodeHint')}>
                <input type="checkbox" checked={onlyMissing} disabled={missingCount === 0 && !onlyMissing} onChange={(e) => { setOnlyMissing(e.target.checked); }} />
                {t('products.barcodes.filterNoBarcode')} ({missingCount})
              </label>
              <span className="ms-auto" data-testid="labels-selected">
                {t('products.barcodes.selected')}: {selection.size}
              </span>
              <Button size="xs" variant="outline" onClick={() => { setSelection((s) => new Map([...s, ...listed.filter((v) => !s.has(v.variant_id)).map((v) => [v.variant_id, 1] as const)])); }}>
                {t('products.barcodes.selectAll')}
              </Button>
              <Button size="xs" variant="ghost" onClick={() => { setSelection(new Map()); }}>
                {t('products.barcodes.clearSelection')}
              </Button>
            </div>
            <div ref={scrollRef} className="overflow-y-auto rounded border" style={{ maxHeight: LIST_MAX_PX }} data-testid="labels-list">
              {loading && !live.length && <p className="p-3 text-sm text-muted-foreground">{t('products.barcodes.loadingProducts')}</p>}
              {!loading && !listed.length && (
                <p className="p-3 text-sm text-muted-foreground">
                  {onlyMissing && missingCount === 0 && !query.trim() ? t('products.barcodes.allHaveBarcodes') : t('products.barcodes.noProductsFound')}
                </p>
              )}
              {virtual && <div style={{ height: before }} />}
              {shown.map(({ index, v }) => {
                const units = parseAltUnits(v.alt_units);
                return (
                  <div key={v.variant_id} ref={virtual ? measure(index) : undefined} style={virtual ? { minHeight: rowHeight(v) } : undefined} className="border-b last:border-b-0">
                    <div role="button" tabIndex={0} data-testid="labels-row" className="flex cursor-pointer items-center gap-2 px-2 py-1.5 hover:bg-muted/50" onClick={() => { toggle(v.variant_id); }} onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(v.variant_id); } }}>
                      <input type="checkbox" checked={selection.has(v.variant_id)} readOnly tabIndex={-1} aria-label={v.sku ? `${v.product_name} ${v.sku}` : v.product_name} data-label-variant={v.variant_id} />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-sm font-medium">{displayName(v.product_name)}</span>
                        <span className="flex gap-2">
                          <span className="font-mono text-xs">{v.sku}</span>
                          {codeBadge(v.barcode)}
                        </span>
                      </span>
                      {countControl(v.variant_id, v.barcode)}
                      {units.length > 0 && (
                        <Button size="icon-xs" variant="ghost" aria-label={v.product_name} onClick={(e) => { e.stopPropagation(); setExpanded((s) => { const n = new Set(s); if (n.has(v.variant_id)) n.delete(v.variant_id); else n.add(v.variant_id); return n; }); }}>
                          {expanded.has(v.variant_id) ? <ChevronDownIcon className="size-3" aria-hidden /> : <ChevronRightIcon className="size-3 rtl:rotate-180" aria-hidden />}
                        </Button>
                      )}
                    </div>
                    {expanded.has(v.variant_id) &&
                      units.map((u) => {
                        const key = selectionKey(v.variant_id, u.unit);
                        return (
                          <div key={key} role="button" tabIndex={0} className="flex cursor-pointer items-center gap-2 py-1 ps-8 pe-2 hover:bg-muted/50" onClick={() => { toggle(key); }} onKeyDown={(e) => { if (e.key === 'Enter') toggle(key); }}>
                            <input type="checkbox" checked={selection.has(key)} readOnly tabIndex={-1} aria-label={`${v.product_name} ${u.unit}`} />
                            <span className="flex-1 text-sm">{u.unit} × {u.factor}</span>
                            {codeBadge(u.barcode)}
                            {countControl(key, u.barcode)}
                          </div>
                        );
                      })}
                  </div>
                );
              })}
              {virtual && <div style={{ height: after }} />}
            </div>
            <div className="flex flex-wrap gap-2">
              <Button size="sm" variant="outline" disabled={busy || missingCount === 0} onClick={() => { setConfirm('generateAll'); }}>
                {t('products.barcodes.generateAllMissing')} ({missingCount})
              </Button>
              <Button size="sm" variant="outline" disabled={busy || needCodes === 0} onClick={() => void generate(false)}>
                {t('products.barcodes.generateSelected')} ({needCodes})
              </Button>
            </div>
          </section>
        </div>
        <DialogFooter className="flex-wrap items-center gap-2">
          <p className="me-auto text-sm" data-testid="labels-total">
            {total > 0
              ? `${total} ${t(total === 1 ? 'products.barcodes.label' : 'products.barcodes.labels')} · ${pages} ${t(pages === 1 ? 'products.barcodes.page' : 'products.barcodes.pages')}${copies > 1 ? ` (${perItem} × ${copies})` : ''}`
              : t('products.barcodes.noProductsSelected')}
            {needCodes > 0 && <span className="ms-2 text-amber-700">{translate('products.barcodes.needBarcodeHint', { count: needCodes })}</span>}
          </p>
          <Button variant="outline" disabled={busy || total === 0} onClick={() => void output(true)}>
            {t('products.barcodes.sharePdf')}
          </Button>
          <Button disabled={busy || total === 0} onClick={() => void output(false)}>
            {t('products.barcodes.print')}
          </Button>
        </DialogFooter>
        <ConfirmDialog
          open={confirm === 'reset'}
          onOpenChange={(open) => { if (!open) setConfirm(null); }}
          title={t('products.barcodes.resetDesignTitle')}
          description={`${t('products.barcodes.resetDesignWarning')} ${t('products.barcodes.resetDesignHint')}`}
          confirmText={t('products.barcodes.resetDesignConfirm')}
          onConfirm={() => {
            const userId = useAuthStore.getState().currentUser?.id;
            for (const key of LABEL_DESIGN_KEYS) clearUiPref(key, userId);
            setConfirm(null);
            toast(t('products.barcodes.designReset'), 'success');
          }}
        />
        <ConfirmDialog
          open={confirm === 'generateAll'}
          onOpenChange={(open) => { if (!open) setConfirm(null); }}
          title={t('products.barcodes.generateAllTitle')}
          description={`${translate('products.barcodes.generateAllWarning', { count: missingCount })} ${t('products.barcodes.generateAllHint')}`}
          confirmText={t('products.barcodes.generateAllConfirm')}
          confirmVariant="default"
          onConfirm={() => {
            setConfirm(null);
            void generate(true);
          }}
        />
      </DialogContent>
    </Dialog>
  );
}

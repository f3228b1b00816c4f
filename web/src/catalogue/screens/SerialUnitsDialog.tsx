/**
 * One item's serial units: counts by status as chips that filter, a search
 * by serial or IMEI, the windowed list, units added to stock after the
 * item was created, and each unit opened for editing.
 */
import { PlusIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { usePermission } from '../../access';
import { useAuthStore } from '../../auth/store';
import { substitute, useI18n } from '../../i18n';
import { toCents } from '../../lib/money';
import { useToastStore } from '../../ui/toasts';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import { NestedDialogContext } from '../../ui/dialog/Dialog';
import type { CatalogVariant } from '../products';
import {
  countSerialUnitsByStatus,
  createSerialUnits,
  listSerialUnits,
  SERIAL_DIALOG_LIMIT,
  type SerialStatus,
  type SerialUnit,
} from '../serials';
import { useInventoryStore, useVariantStore } from '../stores';
import { SerialEntryDialog, type EnteredSerial } from './SerialEntryDialog';
import { SerialUnitEditDialog } from './SerialUnitEditDialog';
import { SERIAL_STATUS_TEXT, SerialSearchInput, SerialUnitList } from './SerialUnitParts';

const CHIP_ORDER: readonly SerialStatus[] = ['in_stock', 'returned', 'sold', 'rma', 'written_off'];
const SEARCH_DELAY_MS = 250;

export function SerialUnitsDialog({ variantId, initialQuery = '', onClose }: { variantId: string; initialQuery?: string; onClose: () => void }) {
  const [variant, setVariant] = useState<CatalogVariant | null | undefined>(undefined);
  useEffect(() => {
    const alive = { current: true };
    void useVariantStore.getState().ensureVariantLoaded(variantId).then(
      (v) => { if (alive.current) setVariant(v); },
      (err: unknown) => { console.error('[serial] item load failed:', err); if (alive.current) setVariant(null); },
    );
    return () => { alive.current = false; };
  }, [variantId]);
  if (variant === undefined) return null;
  return <UnitsBody variantId={variantId} variant={variant} initialQuery={initialQuery} onClose={onClose} />;
}

function UnitsBody({ variantId, variant, initialQuery, onClose }: { variantId: string; variant: CatalogVariant | null; initialQuery: string; onClose: () => void }) {
  const { t } = useI18n();
  const toast = useToastStore((s) => s.show);
  const mayEdit = usePermission('manage_inventory');
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const [counts, setCounts] = useState<Partial<Record<SerialStatus, number>>>({});
  const [status, setStatus] = useState<SerialStatus | null>(null);
  const [text, setText] = useState(initialQuery);
  const [search, setSearch] = useState(initialQuery);
  const [listed, setListed] = useState<{ key: string; units: SerialUnit[] }>({ key: '', units: [] });
  const [version, setVersion] = useState(0);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<SerialUnit | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => { setSearch(text); }, SEARCH_DELAY_MS);
    return () => { clearTimeout(timer); };
  }, [text]);

  useEffect(() => {
    const alive = { current: true };
    countSerialUnitsByStatus(variantId).then(
      (c) => { if (alive.current) setCounts(c.byStatus); },
      (err: unknown) => { console.error('[serial] count failed:', err); },
    );
    return () => { alive.current = false; };
  }, [variantId, version]);

  // The list on screen belongs to one query; another query shows it as loading until its answer comes.
  const key = `${variantId}|${status ?? ''}|${search.trim()}|${String(version)}`;
  useEffect(() => {
    const alive = { current: true };
    listSerialUnits({ variantId, ...(status ? { status } : {}), ...(search.trim() ? { search } : {}), limit: SERIAL_DIALOG_LIMIT }).then(
      (rows) => { if (alive.current) setListed({ key, units: rows }); },
      (err: unknown) => { console.error('[serial] list failed:', err); if (alive.current) setListed((l) => ({ key, units: l.units })); },
    );
    return () => { alive.current = false; };
  }, [key, variantId, status, search]);
  const units = listed.units;
  const loading = listed.key !== key;

  const reload = useCallback(() => {
    setVersion((v) => v + 1);
    // The stock page and the catalogue count these units as stock.
    void useVariantStore.getState().patchVariant(variantId);
    useInventoryStore.getState().invalidate();
  }, [variantId]);

  const addUnits = async (entries: EnteredSerial[]) => {
    try {
      const ids = await createSerialUnits(
        variantId,
        entries.filter((e) => !e.locked).map((e) => ({
          serial_no: e.serial_no,
          condition: e.condition,
          // Without a typed cost the service gives the unit the item's cost.
          cost_cents: e.cost === null || e.cost === undefined ? null : toCents(e.cost),
          compliance_status: e.compliance_status ?? null,
        })),
        { userId },
      );
      setAdding(false);
      if (ids.length) toast(substitute(t('serial.unitsAdded'), { count: ids.length }), 'success');
      reload();
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), 'error');
    }
  };

  const filtered = Boolean(status) || Boolean(search.trim());
  const title = variant ? `${variant.name}${variant.sku ? ` · ${variant.sku}` : ''}` : t('serial.unknownProduct');
  return (
    <>
      <Dialog open onOpenChange={(open) => { if (!open && !adding && !editing) onClose(); }}>
        <DialogContent className="sm:max-w-2xl" data-serial-units-dialog={variantId}>
          <DialogHeader>
            <DialogTitle>{t('serial.title')}</DialogTitle>
            <DialogDescription dir="auto">{title}</DialogDescription>
          </DialogHeader>
          <div className="flex flex-wrap items-center gap-2">
            {CHIP_ORDER.filter((s) => (counts[s] ?? 0) > 0).map((s) => (
              <Button
                key={s}
                size="sm"
                variant={status === s ? 'default' : 'outline'}
                aria-pressed={status === s}
                data-serial-chip={s}
                onClick={() => { setStatus((cur) => (cur === s ? null : s)); }}
              >
                {t(SERIAL_STATUS_TEXT[s])} <span className="tabular-nums">{counts[s]}</span>
              </Button>
            ))}
            {mayEdit && variant ? (
              <Button size="sm" className="ms-auto" onClick={() => { setAdding(true); }} data-serial-add>
                <PlusIcon /> {t('serial.addUnits')}
              </Button>
            ) : null}
          </div>
          <SerialSearchInput value={text} onChange={setText} camera />
          <SerialUnitList
            units={units}
            loading={loading}
            emptyTitle={filtered ? t('serial.noMatch') : t('serial.empty')}
            emptyDescription={filtered ? t('serial.noMatchDesc') : t('serial.emptyDesc')}
            limit={SERIAL_DIALOG_LIMIT}
            {...(mayEdit ? { onOpen: setEditing } : {})}
          />
          {units.length >= SERIAL_DIALOG_LIMIT ? <p className="text-xs text-muted-foreground">{substitute(t('serial.windowed'), { n: SERIAL_DIALOG_LIMIT })}</p> : null}
        </DialogContent>
      </Dialog>
      <NestedDialogContext.Provider value={true}>
      {adding && variant ? (
        <SerialEntryDialog
          open
          productName={variant.name}
          sku={variant.sku}
          entries={[]}
          description={t('serial.addUnitsDesc')}
          onClose={() => { setAdding(false); }}
          onConfirm={(list) => void addUnits(list)}
        />
      ) : null}
      {editing ? <SerialUnitEditDialog unit={editing} onClose={() => { setEditing(null); }} onSaved={reload} /> : null}
      </NestedDialogContext.Provider>
    </>
  );
}

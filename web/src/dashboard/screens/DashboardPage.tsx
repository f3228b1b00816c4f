/**
 * The dashboard page: the signed-in user's cards in a responsive grid over
 * the chosen range, with refresh, and in arrange mode adding (through the
 * add-card dialog), removing, dragging into order and resizing. Cards whose
 * kind the user may not place stay in the layout unseen and load nothing;
 * a card whose first source failed says so while the others carry on.
 */
import { BarChart3, Check, GripVertical, LayoutGrid, MoreVertical, Plus, RefreshCw, RotateCcw, Table2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useLocation } from 'react-router';
import { useAuthStore } from '../../auth/store';
import { useCapability, usePermission } from '../../access';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { ReportDateRangePicker } from '../../reports/screens/DateRangePicker';
import { Button } from '../../ui/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../ui/DropdownMenu';
import { SortableList, useSortableItem } from '../../ui/SortableList';
import {
  clampWidgetSize,
  getWidgetDef,
  gridColumnsFor,
  placeableWidgets,
  widgetColumnSpan,
  widthChoicesFor,
  type Breakpoint,
  type DashboardSource,
  type DashboardWidget,
  type WidgetSize,
} from '../catalogue';
import { placeContextFor, useDashboardLayout, useDashboardSource, useDashboardStore } from '../store';
import { CHART_CARDS } from './ChartCards';
import { StatCard, STAT_SPECS } from './StatCards';

const ROW_HEIGHT = 84;
const GAP = 12;
const ROW_STRIDE = ROW_HEIGHT + GAP;

const ACCENTS: Record<string, string> = {
  blue: 'bg-blue-500/10 text-blue-600',
  sky: 'bg-sky-500/10 text-sky-600',
  amber: 'bg-amber-500/10 text-amber-600',
  emerald: 'bg-emerald-500/10 text-emerald-600',
  cyan: 'bg-cyan-500/10 text-cyan-600',
  violet: 'bg-violet-500/10 text-violet-600',
  rose: 'bg-rose-500/10 text-rose-600',
  teal: 'bg-teal-500/10 text-teal-600',
};

/** Card kinds that have a card in this build; the add-card dialog offers only these. */
export function hasCard(type: string): boolean {
  return type in STAT_SPECS || type in CHART_CARDS;
}

function breakpointOf(width: number): Breakpoint {
  if (width < 768) return 'mobile';
  if (width < 1280) return 'tablet';
  return 'desktop';
}

function useBreakpoint(): Breakpoint {
  const [bp, setBp] = useState(() => breakpointOf(window.innerWidth));
  useEffect(() => {
    const on = () => {
      setBp(breakpointOf(window.innerWidth));
    };
    window.addEventListener('resize', on);
    return () => {
      window.removeEventListener('resize', on);
    };
  }, []);
  return bp;
}

/** The shown cards: those whose kind the user may place and this build draws. */
export function useShownCards(): DashboardWidget[] {
  const user = useAuthStore((s) => s.currentUser);
  const batches = useBatchTrackingEnabled();
  // Re-evaluated when capabilities or the role registry change.
  const pos = useCapability('pos');
  const invoices = useCapability('sales_invoices');
  const reports = usePermission('view_reports');
  const layout = useDashboardLayout();
  return useMemo(() => {
    const allowed = new Set(placeableWidgets(placeContextFor(user), batches).map((d) => d.type));
    return layout.widgets.filter((c) => allowed.has(c.type) && hasCard(c.type));
    // The capability and permission flags are there only to run the test again when they change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [layout, user, batches, pos, invoices, reports]);
}

export function DashboardPage() {
  const { t, dir } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const { pathname } = useLocation();
  const scope = useDashboardStore((s) => s.scope);
  const range = useDashboardStore((s) => s.range);
  const arrangeMode = useDashboardStore((s) => s.arrangeMode);
  const anyLoading = useDashboardStore((s) => Object.keys(s.loading).length > 0);
  const store = useDashboardStore.getState;
  const breakpoint = useBreakpoint();
  const columns = gridColumnsFor(breakpoint);
  const cards = useShownCards();
  const needed = useMemo(() => [...new Set(cards.flatMap((c) => getWidgetDef(c.type)?.sources ?? []))], [cards]);
  const neededKey = needed.join(',');

  useEffect(() => {
    void store().initScope(user?.id ?? null, user ?? null);
  }, [user, store]);

  // A first display or a return to the page refetches; later changes only fetch what is missing.
  const current = pathname === '/dashboard';
  const freshVisit = useRef(true);
  useEffect(() => {
    if (!current) {
      freshVisit.current = true;
      return;
    }
    if (scope === null) return;
    const keys = neededKey === '' ? [] : (neededKey.split(',') as DashboardSource[]);
    if (freshVisit.current) {
      freshVisit.current = false;
      store().refresh(keys);
    } else {
      store().ensureSources(keys);
    }
  }, [current, scope, neededKey, range, store]);

  const gridRef = useRef<HTMLDivElement>(null);
  const [stride, setStride] = useState(0);
  useEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    const measure = () => {
      setStride((el.clientWidth - GAP * (columns - 1)) / columns + GAP);
    };
    measure();
    // Some test environments have no ResizeObserver; the first measure stands there.
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => {
      observer.disconnect();
    };
  }, [columns, cards.length]);

  const [preview, setPreview] = useState<{ id: string; size: WidgetSize } | null>(null);
  const ids = cards.map((c) => c.id);
  const openDialog = useOpenDialog();
  const openAdd = () => {
    store().setArrangeMode(true);
    openDialog(DIALOG_IDS.dashboardAddWidget);
  };
  const mobile = breakpoint === 'mobile';

  return (
    <div className="flex flex-col gap-4 p-4" data-dashboard>
      <header className="flex flex-wrap items-center gap-2">
        <div className="me-auto min-w-0">
          <h1 className="text-xl font-semibold">{t('dashboard.title')}</h1>
          <p className="text-muted-foreground text-sm">{t('dashboard.subtitle')}</p>
        </div>
        <ReportDateRangePicker value={range} onChange={(r) => { store().setRange(r); }} />
        <Button variant="outline" disabled={anyLoading} onClick={() => { store().refresh(needed); }} aria-label={t('dashboard.refresh')} data-dashboard-refresh>
          <RefreshCw className={anyLoading ? 'animate-spin' : undefined} />
          {!mobile && t('dashboard.refresh')}
        </Button>
        {arrangeMode ? (
          <>
            <Button variant="outline" onClick={openAdd} aria-label={t('dashboard.addWidget')}>
              <Plus />
              {!mobile && t('dashboard.addWidget')}
            </Button>
            <Button variant="outline" onClick={() => { store().resetLayout(user ?? null); }} aria-label={t('dashboard.resetLayout')}>
              <RotateCcw />
              {!mobile && t('dashboard.resetLayout')}
            </Button>
            <Button onClick={() => { store().setArrangeMode(false); }} aria-label={t('dashboard.done')}>
              <Check />
              {!mobile && t('dashboard.done')}
            </Button>
          </>
        ) : (
          <Button variant="outline" onClick={() => { store().setArrangeMode(true); }} aria-label={t('dashboard.arrange')}>
            <LayoutGrid />
            {!mobile && t('dashboard.arrange')}
          </Button>
        )}
      </header>
      {cards.length === 0 ? (
        <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed p-10 text-center" data-dashboard-empty>
          <p className="font-medium">{t('dashboard.emptyTitle')}</p>
          <p className="text-muted-foreground text-sm">{t('dashboard.emptyDesc')}</p>
          <Button onClick={openAdd}>
            <Plus />
            {t('dashboard.addWidget')}
          </Button>
        </div>
      ) : (
        <SortableList ids={ids} onReorder={(next) => { store().reorderWidgets(next); }} disabled={!arrangeMode}>
          <div
            ref={gridRef}
            className="grid"
            style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gridAutoRows: ROW_HEIGHT, gap: GAP }}
            data-dashboard-grid
          >
            {cards.map((card) => {
              const size = preview?.id === card.id ? preview.size : card;
              return (
                <CardFrame
                  key={card.id}
                  card={card}
                  size={size}
                  span={widgetColumnSpan(size.w, columns)}
                  previewing={preview?.id === card.id}
                  arrange={arrangeMode}
                  resizable={arrangeMode && !mobile}
                  rtl={dir === 'rtl'}
                  stride={stride}
                  userId={user?.id ?? null}
                  onPreview={setPreview}
                />
              );
            })}
          </div>
        </SortableList>
      )}
    </div>
  );
}

interface CardFrameProps {
  card: DashboardWidget;
  size: WidgetSize;
  span: number;
  previewing: boolean;
  arrange: boolean;
  resizable: boolean;
  rtl: boolean;
  stride: number;
  userId: string | null;
  onPreview: (preview: { id: string; size: WidgetSize } | null) => void;
}

function CardFrame({ card, size, span, previewing, arrange, resizable, rtl, stride, userId, onPreview }: CardFrameProps) {
  const { t } = useI18n();
  const def = getWidgetDef(card.type);
  const { setNode, style, setHandle, handleProps } = useSortableItem(card.id);
  const first = useDashboardSource(def?.sources[0] ?? 'sales.summary');
  const drag = useRef<{ x: number; y: number; last: WidgetSize } | null>(null);
  const [showTable, setShowTable] = useState(false);
  if (!def) return null;
  const chart = CHART_CARDS[card.type];
  const Icon = def.icon;
  const store = useDashboardStore.getState;

  const onDown = (e: ReactPointerEvent<HTMLElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, last: { w: card.w, h: card.h } };
  };
  const onMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || stride <= 0) return;
    const dx = (e.clientX - d.x) * (rtl ? -1 : 1);
    const dy = e.clientY - d.y;
    const next = clampWidgetSize(card.type, { w: card.w + Math.round(dx / stride), h: card.h + Math.round(dy / ROW_STRIDE) });
    if (next.w !== d.last.w || next.h !== d.last.h) {
      d.last = next;
      onPreview({ id: card.id, size: next });
    }
  };
  const onUp = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    onPreview(null);
    store().resizeWidget(card.id, d.last);
  };

  return (
    <section
      ref={setNode}
      style={{ ...style, gridColumn: `span ${span}`, gridRow: `span ${size.h}` }}
      className={`bg-card flex min-w-0 flex-col rounded-xl border p-3 shadow-sm ${previewing ? 'ring-primary ring-2' : ''}`}
      data-card={card.type}
      data-card-w={size.w}
      data-card-h={size.h}
    >
      <header className="flex items-center gap-2">
        {arrange && (
          <button ref={setHandle} type="button" aria-label={t('dashboard.dragHandle')} className="text-muted-foreground" {...handleProps}>
            <GripVertical className="size-4" />
          </button>
        )}
        <span className={`flex size-7 items-center justify-center rounded-md ${ACCENTS[def.accent] ?? ''}`}>
          <Icon className="size-4" />
        </span>
        <h2 className="min-w-0 flex-1 truncate text-sm font-medium">{t(def.title)}</h2>
        {chart?.table && !arrange && (
          <Button
            variant="ghost"
            size="icon-xs"
            aria-label={t(showTable ? 'dashboard.showChart' : 'dashboard.showTable')}
            title={t(showTable ? 'dashboard.showChart' : 'dashboard.showTable')}
            aria-pressed={showTable}
            onClick={() => { setShowTable((on) => !on); }}
            data-table-toggle
          >
            {showTable ? <BarChart3 /> : <Table2 />}
          </Button>
        )}
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-xs" aria-label={t('dashboard.cardOptions')} data-card-options>
              <MoreVertical />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem onSelect={() => { store().refresh(def.sources); }}>{t('dashboard.refresh')}</DropdownMenuItem>
            {arrange && (
              <>
                <DropdownMenuLabel>{t('dashboard.cardWidth')}</DropdownMenuLabel>
                <DropdownMenuRadioGroup
                  value={String(card.w)}
                  onValueChange={(w) => { store().resizeWidget(card.id, clampWidgetSize(card.type, { w: Number(w), h: card.h })); }}
                >
                  {widthChoicesFor(card.type).map((c) => (
                    <DropdownMenuRadioItem key={c.w} value={String(c.w)} data-card-width={c.w}>
                      {t(c.label)}
                    </DropdownMenuRadioItem>
                  ))}
                </DropdownMenuRadioGroup>
                <DropdownMenuItem onSelect={() => { store().removeWidget(card.id); }}>{t('dashboard.removeCard')}</DropdownMenuItem>
              </>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
      </header>
      <div className="relative min-h-0 flex-1">
        {first.error !== null ? (
          <p className="text-muted-foreground flex h-full items-center text-sm" data-card-error>
            {t('dashboard.cardError')}
          </p>
        ) : first.loading ? (
          <div className="flex h-full flex-col justify-center gap-2" data-card-loading>
            <div className="bg-muted h-3 w-1/3 animate-pulse rounded" />
            <div className="bg-muted h-8 w-2/3 animate-pulse rounded" />
          </div>
        ) : chart ? (
          <chart.Body table={showTable && !arrange} />
        ) : (
          <StatCard type={card.type} sources={def.sources} userId={userId} />
        )}
        {resizable && (
          <span
            role="separator"
            aria-label={t('dashboard.resizeHandle')}
            className="absolute end-0 bottom-0 size-4"
            style={{ cursor: rtl ? 'nesw-resize' : 'nwse-resize', touchAction: 'none' }}
            onPointerDown={onDown}
            onPointerMove={onMove}
            onPointerUp={onUp}
            onPointerCancel={onUp}
            data-resize-handle
          />
        )}
      </div>
    </section>
  );
}

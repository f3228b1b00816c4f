/**
 * The drawing pieces the chart cards share: horizontal bars (plain boxes,
 * so long names cut with an ellipsis and mirror in right-to-left pages),
 * stacked bars over time and donuts (recharts, animation off), the card
 * table, list rows and the empty text. None reads a source; the cards pass
 * what they show.
 */
import type { ReactNode } from 'react';
import { Area, AreaChart, Bar, BarChart, CartesianGrid, Legend, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { fontOf, useObservedBox, useTextWidth } from '../../lib/textWidth';
import type { SparkPoint } from '../cards';
import { compactTick, labelColumnWidth, type FoldEntry, type ValueKind } from '../../reports/figures';
import { formatMoney } from '../../lib/money';

/** The palette colour of series n (1-based); a series beyond the eighth reuses the eighth. */
export const seriesColor = (n: number) => `var(--chart-${Math.min(8, Math.max(1, n))})`;

export function CardEmpty({ text }: { text: string }) {
  return (
    <p className="text-muted-foreground flex h-full items-center justify-center text-center text-sm" data-card-empty>
      {text}
    </p>
  );
}

export interface HBarEntry {
  key: string;
  name: string;
  sku?: string | null;
  value: number;
  /** Shown after the value, smaller (a margin, a bill count). */
  note?: string;
}

interface LabelBox {
  width: number;
  nameFont: string;
  skuFont: string | null;
}

function readLabelBox(list: HTMLElement): LabelBox {
  const name = list.querySelector('[data-bar-name]');
  const sku = list.querySelector('[data-bar-sku]');
  return { width: list.clientWidth, nameFont: fontOf(name ?? list), skuFont: sku ? fontOf(sku) : null };
}

/**
 * One bar per entry, longest for the largest value; a negative value draws
 * no bar but keeps its figure. The label column is as wide as the widest
 * name or SKU (measured in the page's fonts) plus 9 px, within a fifth of
 * the chart and at least 44 px; a longer name is cut, in full in its tooltip.
 */
export function HBars({ entries, kind, color }: { entries: readonly HBarEntry[]; kind: ValueKind; color: string }) {
  const max = Math.max(0, ...entries.map((e) => e.value));
  const measure = useTextWidth();
  const [listRef, box] = useObservedBox(readLabelBox);
  const widest = box
    ? Math.max(0, ...entries.map((e) => Math.max(measure(e.name, box.nameFont), e.sku && box.skuFont ? measure(e.sku, box.skuFont) : 0)))
    : 0;
  // Until the chart has a width, the column fits its labels within a fifth of the card.
  const labelColumn = box ? `${labelColumnWidth(widest, box.width)}px` : 'fit-content(20%)';
  return (
    <ul
      ref={listRef}
      className="grid h-full content-start items-center gap-x-2 gap-y-1.5 overflow-y-auto text-xs"
      style={{ gridTemplateColumns: `${labelColumn} minmax(0, 1fr) auto` }}
      data-hbars
    >
      {entries.map((e) => (
        <li key={e.key} className="contents" data-bar={e.key}>
          <span className="min-w-0" title={e.sku ? `${e.name} (${e.sku})` : e.name} data-bar-label>
            {/* A name keeps its own direction, so a Latin name on a right-to-left page is cut at its end; it still
                lines up with the page's start. */}
            <span className="block truncate text-left rtl:text-right" dir="auto" data-bar-name>
              {e.name}
            </span>
            {e.sku && (
              <span className="text-muted-foreground block truncate font-mono text-[10px]" data-bar-sku>
                {e.sku}
              </span>
            )}
          </span>
          <span className="bg-muted/60 h-3 rounded-sm">
            <span
              className="block h-full rounded-sm"
              style={{ width: `${max > 0 ? (Math.max(0, e.value) / max) * 100 : 0}%`, background: color }}
            />
          </span>
          <span className="text-end font-mono whitespace-nowrap tabular-nums">
            {formatFigure(e.value, kind)}
            {e.note && <span className="text-muted-foreground ms-1">{e.note}</span>}
          </span>
        </li>
      ))}
    </ul>
  );
}

/** A stat card's spark: a smoothed line with a light fill, 48 px high; the tooltip gives the day and the figure. */
export function SparkArea({ points, kind, color }: { points: readonly SparkPoint[]; kind: ValueKind; color: string }) {
  const { t, dir } = useI18n();
  return (
    <div className="mt-auto h-12 shrink-0" data-spark="area">
      <ResponsiveContainer width="100%" height="100%">
        <AreaChart data={[...points]} margin={{ top: 2, right: 0, bottom: 0, left: 0 }}>
          <XAxis dataKey="date" hide reversed={dir === 'rtl'} />
          <YAxis hide domain={['dataMin', 'dataMax']} />
          <Tooltip
            labelFormatter={(d) => (typeof d === 'string' ? formatDisplayDate(d) : '')}
            formatter={(v) => formatFigure(Number(v), kind)}
            isAnimationActive={false}
            wrapperStyle={{ fontSize: 11, zIndex: 10 }}
          />
          <Area
            type="monotone"
            dataKey="value"
            name={t('dashboard.value')}
            stroke={color}
            strokeWidth={1.5}
            fill={color}
            fillOpacity={0.15}
            isAnimationActive={false}
          />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}

/** A stat card's small bars, 48 px high, largest first from the start side; the tooltip names each bar. */
export function SparkBars({ entries, kind, color }: { entries: readonly FoldEntry[]; kind: ValueKind; color: string }) {
  const { t, dir } = useI18n();
  return (
    <div className="mt-auto h-12 shrink-0" data-spark="bars">
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={entries.map((e) => ({ name: e.name, value: e.value }))} margin={{ top: 2, right: 0, bottom: 0, left: 0 }}>
          <XAxis dataKey="name" hide reversed={dir === 'rtl'} />
          <YAxis hide />
          <Tooltip formatter={(v) => formatFigure(Number(v), kind)} isAnimationActive={false} wrapperStyle={{ fontSize: 11, zIndex: 10 }} />
          <Bar dataKey="value" name={t('dashboard.value')} fill={color} radius={[2, 2, 0, 0]} isAnimationActive={false} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}

export interface TrendSeries {
  key: string;
  name: string;
  color: string;
}

/** Bars over time, stacked by series; the x axis runs from the end side in right-to-left pages. */
export function StackedTrend({
  rows,
  series,
  kind,
  legend,
}: {
  rows: readonly ({ date: string } & Record<string, number | string>)[];
  series: readonly TrendSeries[];
  kind: ValueKind;
  legend: boolean;
}) {
  const { dir } = useI18n();
  const rtl = dir === 'rtl';
  return (
    <div className="absolute inset-0" data-trend-chart>
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={[...rows]} margin={{ top: 8, right: 4, bottom: 0, left: 4 }}>
          <CartesianGrid vertical={false} strokeOpacity={0.3} />
          <XAxis dataKey="date" reversed={rtl} tickFormatter={(d: string) => formatDisplayDate(d).slice(0, 5)} tick={{ fontSize: 10 }} minTickGap={8} />
          <YAxis
            orientation={rtl ? 'right' : 'left'}
            width={44}
            allowDecimals={kind !== 'count'}
            tickFormatter={(v: number) => compactTick(v, kind)}
            tick={{ fontSize: 10 }}
          />
          <Tooltip
            labelFormatter={(d) => (typeof d === 'string' ? formatDisplayDate(d) : '')}
            formatter={(v) => formatFigure(Number(v), kind)}
            isAnimationActive={false}
          />
          {legend && <Legend wrapperStyle={{ fontSize: 11 }} />}
          {series.map((s) => (
            <Bar key={s.key} dataKey={s.key} name={s.name} stackId="a" fill={s.color} isAnimationActive={false} />
          ))}
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}

/** Grouped bars per row (no time axis), with a legend. */
export function GroupedBars({
  rows,
  series,
  kind,
}: {
  rows: readonly ({ name: string } & Record<string, number | string>)[];
  series: readonly TrendSeries[];
  kind: ValueKind;
}) {
  const { dir } = useI18n();
  const rtl = dir === 'rtl';
  return (
    <div className="absolute inset-0" data-grouped-chart>
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={[...rows]} margin={{ top: 8, right: 4, bottom: 0, left: 4 }}>
          <CartesianGrid vertical={false} strokeOpacity={0.3} />
          <XAxis dataKey="name" reversed={rtl} tick={{ fontSize: 11 }} />
          <YAxis orientation={rtl ? 'right' : 'left'} width={44} tickFormatter={(v: number) => compactTick(v, kind)} tick={{ fontSize: 10 }} />
          <Tooltip formatter={(v) => formatFigure(Number(v), kind)} isAnimationActive={false} />
          <Legend wrapperStyle={{ fontSize: 11 }} />
          {series.map((s) => (
            <Bar key={s.key} dataKey={s.key} name={s.name} fill={s.color} isAnimationActive={false} />
          ))}
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}

export interface DonutSlice {
  key: string;
  name: string;
  value: number;
  color: string;
}

/** A ring of the slices (inner radius 55 %, outer 80 %) beside a legend with each slice's figure and share. */
export function Donut({ slices, kind }: { slices: readonly DonutSlice[]; kind: ValueKind }) {
  const whole = slices.reduce((sum, s) => sum + Math.max(0, s.value), 0);
  return (
    <div className="flex h-full min-h-0 items-center gap-3" data-donut>
      <div className="relative h-full min-w-0 flex-1">
        <div className="absolute inset-0">
          <ResponsiveContainer width="100%" height="100%">
            <PieChart>
              <Pie
                data={slices.map((s) => ({ ...s, value: Math.max(0, s.value), fill: s.color }))}
                dataKey="value"
                nameKey="name"
                innerRadius="55%"
                outerRadius="80%"
                isAnimationActive={false}
              />
              <Tooltip formatter={(v) => formatFigure(Number(v), kind)} isAnimationActive={false} />
            </PieChart>
          </ResponsiveContainer>
        </div>
      </div>
      <ul className="flex shrink-0 flex-col gap-1 text-xs">
        {slices.map((s) => (
          <li key={s.key} className="flex items-center gap-1.5" data-slice={s.key}>
            <span className="size-2.5 rounded-sm" style={{ background: s.color }} />
            <span>{s.name}</span>
            <span className="font-mono tabular-nums">{formatFigure(s.value, kind)}</span>
            <span className="text-muted-foreground font-mono tabular-nums">
              {formatFigure(whole > 0 ? (Math.max(0, s.value) / whole) * 100 : Number.NaN, 'percent')}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export interface TableColumn {
  label: string;
  numeric?: boolean;
}

/** The table view of a card: numeric columns at the end side in mono type. */
export function CardTable({ columns, rows }: { columns: readonly TableColumn[]; rows: readonly (readonly ReactNode[])[] }) {
  return (
    <div className="absolute inset-0 overflow-auto" data-card-table>
      <table className="w-full text-xs">
        <thead className="bg-card sticky top-0">
          <tr>
            {columns.map((c) => (
              <th key={c.label} className={`px-1.5 py-1 font-medium ${c.numeric ? 'text-end' : 'text-start'}`}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, r) => (
            <tr key={r} className="border-t">
              {row.map((cell, i) => (
                <td key={i} className={`px-1.5 py-1 ${columns[i]?.numeric ? 'text-end font-mono tabular-nums' : 'text-start'}`}>
                  {cell}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** A list row that opens something: a name over a detail line, a badge at the end. */
export function ListRow({ name, detail, badge, onOpen, id }: { name: string; detail: ReactNode; badge: ReactNode; onOpen?: () => void; id: string }) {
  const body = (
    <>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm text-left rtl:text-right" dir="auto">{name}</span>
        <span className="text-muted-foreground block truncate text-xs">{detail}</span>
      </span>
      <span className="shrink-0 text-xs">{badge}</span>
    </>
  );
  return (
    <li data-list-row={id}>
      {onOpen ? (
        <button type="button" className="hover:bg-muted flex w-full items-center gap-2 rounded-md px-1.5 py-1 text-start" onClick={onOpen}>
          {body}
        </button>
      ) : (
        <div className="flex items-center gap-2 px-1.5 py-1">{body}</div>
      )}
    </li>
  );
}

/** A value as the cards write it; "—" for a value that is not a finite number. */
export function formatFigure(value: number, kind: ValueKind): string {
  if (!Number.isFinite(value)) return '—';
  if (kind === 'money') return formatMoney(Math.round(value));
  if (kind === 'percent') return `${(Math.round(value * 10) / 10).toFixed(1)}%`;
  return String(Math.round(value));
}

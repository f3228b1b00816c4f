/**
 * Product performance's period chart: for the first rows of the open tab,
 * a bar of this period's revenue beside a bar of the previous period's, so
 * what is rising or falling reads at a glance. Bars run from the start side
 * (from the right in right-to-left pages, names on the right); animation
 * off. Loaded on demand with the page's chart, keeping the charting library
 * out of the first load. Not printed: the tables carry the figures.
 */
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { compactTick } from '../figures';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { periodChartHeight, type PeriodRow } from './calc';

const CURRENT = '#2563eb';
const PREVIOUS = '#94a3b8';
const NAME_PX = 140;
const NAME_CHARS = 22;

const cut = (name: string) => (name.length > NAME_CHARS ? `${name.slice(0, NAME_CHARS - 1)}…` : name);

export default function PeriodChart({ rows, currentLabel, previousLabel }: { rows: readonly PeriodRow[]; currentLabel: string; previousLabel: string }) {
  const { dir } = useI18n();
  const rtl = dir === 'rtl';
  return (
    <div className="relative w-full" style={{ height: periodChartHeight(rows.length) }} data-period-chart={rows.length}>
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={[...rows]} layout="vertical" margin={{ top: 4, right: 8, bottom: 0, left: 8 }} barGap={2}>
          <CartesianGrid horizontal={false} strokeOpacity={0.3} />
          <XAxis type="number" reversed={rtl} tickFormatter={(v: number) => compactTick(v, 'money')} tick={{ fontSize: 10 }} />
          <YAxis type="category" dataKey="name" orientation={rtl ? 'right' : 'left'} width={NAME_PX} tickFormatter={cut} tick={{ fontSize: 11 }} interval={0} />
          <Tooltip formatter={(v) => formatMoney(Number(v))} isAnimationActive={false} />
          {/* In the bars' order, this period first (the default sorts by name). */}
          <Legend wrapperStyle={{ fontSize: 11 }} itemSorter={null} />
          <Bar dataKey="current_cents" name={currentLabel} fill={CURRENT} isAnimationActive={false} />
          <Bar dataKey="previous_cents" name={previousLabel} fill={PREVIOUS} isAnimationActive={false} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}

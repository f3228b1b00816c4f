/**
 * The scroll mode: only the rows (or lines of cards) in view are drawn, in a
 * box as tall as the window leaves, with the cards per line the window's
 * width allows.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { BodyRow, Card, type DrawProps } from './TableRows';
import { useVirtualRows } from './virtual';

/** Cards per row in the scroll mode, by window width. */
export function cardsPerRow(width: number): number {
  if (width >= 1280) return 4;
  if (width >= 1024) return 3;
  if (width >= 640) return 2;
  return 1;
}

export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const onResize = () => {
      setWidth(window.innerWidth);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
    };
  }, []);
  return width;
}

/** The heights the layout marks (`data-mobile-header`, `data-mobile-bottom-bar`); 96 and 0 when unmeasured. */
export function mobileChrome(): { header: number; bottom: number } {
  if (typeof document === 'undefined') return { header: 96, bottom: 0 };
  const header = document.querySelector('[data-mobile-header]')?.getBoundingClientRect().height;
  const bottom = document.querySelector('[data-mobile-bottom-bar]')?.getBoundingClientRect().height;
  return { header: header && header > 0 ? header : 96, bottom: bottom ?? 0 };
}

const TABLE_ROW_ESTIMATE = 56;
const TABLE_OVERSCAN = 12;
const CARD_ROW_ESTIMATE = 180;
const CARD_OVERSCAN = 6;

export function VirtualTable<T>(props: DrawProps<T> & { maxHeight: string; header: ReactNode }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const { items, before, after, measure } = useVirtualRows(props.rows.length, TABLE_ROW_ESTIMATE, TABLE_OVERSCAN, scrollRef);
  const span = props.columns.length;
  return (
    <div ref={scrollRef} data-slot="data-table-scroll" className="overflow-auto rounded-lg border" style={{ maxHeight: props.maxHeight }}>
      <table className="w-full text-sm">
        <thead className="sticky top-0 z-[1] border-b bg-background">{props.header}</thead>
        <tbody>
          {before > 0 ? (
            <tr aria-hidden>
              <td colSpan={span} style={{ height: before, padding: 0 }} />
            </tr>
          ) : null}
          {items.map(({ index }) => {
            const row = props.rows[index];
            return row ? <BodyRow key={row.id} {...props} row={row} position={index} measureRef={measure(index)} /> : null;
          })}
          {after > 0 ? (
            <tr aria-hidden>
              <td colSpan={span} style={{ height: after, padding: 0 }} />
            </tr>
          ) : null}
        </tbody>
      </table>
    </div>
  );
}

export function VirtualCards<T>(props: DrawProps<T> & { maxHeight: string; perRow: number }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const lines = Math.ceil(props.rows.length / props.perRow);
  const { items, before, after, measure } = useVirtualRows(lines, CARD_ROW_ESTIMATE, CARD_OVERSCAN, scrollRef);
  return (
    <div ref={scrollRef} data-slot="data-table-scroll" className="overflow-auto" style={{ maxHeight: props.maxHeight }}>
      <div style={{ height: before }} aria-hidden />
      {items.map(({ index }) => (
        <div
          key={index}
          ref={measure(index)}
          className="grid gap-3 pb-3"
          style={{ gridTemplateColumns: `repeat(${props.perRow}, minmax(0, 1fr))` }}
        >
          {props.rows.slice(index * props.perRow, (index + 1) * props.perRow).map((row, i) => (
            <Card key={row.id} {...props} row={row} position={index * props.perRow + i} />
          ))}
        </div>
      ))}
      <div style={{ height: after }} aria-hidden />
    </div>
  );
}

/**
 * The narrow layout's content: detail pages alone with an edge-swipe back
 * gesture; every other page inside a horizontal pager with one page per
 * screen, so the user swipes from screen to screen.
 */
import { useEffect, useRef, type TouchEvent } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../i18n';
import type { MessageKey } from '../messages/types';
import { Skeleton } from '../ui/display';
import { useMobileHeaderStore } from '../ui/mobileHeader';
import { PageSlot } from './pageHost';
import { isFullPagePath, SUB_TABS, targetFor, type ScreenEntry } from './navigation';

const SETTLE_MS = 100;

/** A page shown alone on a phone: full-page paths and anything deeper than a screen or its tabs. */
export function isDetailPath(path: string): boolean {
  if (isFullPagePath(path)) return true;
  if (path === '/pos/shifts' || path === '/pos/orders') return false;
  const parts = path.split('/').filter(Boolean);
  if (parts.length <= 1) return false;
  const [section, tab] = parts;
  return !(parts.length === 2 && section && tab && SUB_TABS[section]?.includes(tab));
}

export interface EdgeSwipe {
  startX: number;
  startY: number;
}

/** A touch from within 30 px of the left edge, more than 60 px right, under 80 px up or down. */
export function isBackSwipe(start: EdgeSwipe, endX: number, endY: number): boolean {
  return start.startX <= 30 && endX - start.startX > 60 && Math.abs(endY - start.startY) < 80;
}

function DetailPage() {
  const navigate = useNavigate();
  const start = useRef<EdgeSwipe | null>(null);
  const onTouchStart = (e: TouchEvent) => {
    const t = e.touches[0];
    start.current = t ? { startX: t.clientX, startY: t.clientY } : null;
  };
  const onTouchEnd = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    if (start.current && t && isBackSwipe(start.current, t.clientX, t.clientY)) void navigate(-1);
    start.current = null;
  };
  return (
    <main className="flex-1 overflow-auto pb-16" onTouchStart={onTouchStart} onTouchEnd={onTouchEnd} data-detail-page>
      <PageSlot />
    </main>
  );
}

function Placeholder({ entry }: { entry: ScreenEntry }) {
  const { t } = useI18n();
  return (
    <div className="space-y-3 p-4" aria-hidden>
      <div className="text-sm font-medium text-muted-foreground">{t(`nav.${entry.id}` as MessageKey)}</div>
      <Skeleton className="h-20 w-full" />
      <Skeleton className="h-20 w-full" />
    </div>
  );
}

function Pager({ screens, active }: { screens: readonly ScreenEntry[]; active: string | null }) {
  const navigate = useNavigate();
  const ref = useRef<HTMLDivElement>(null);
  const aligning = useRef(false);
  const touching = useRef(false);
  const frame = useRef(0);
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const setSwipeScreen = useMobileHeaderStore((s) => s.setSwipeScreen);
  const activeIndex = Math.max(0, screens.findIndex((s) => s.id === active));
  const dir = typeof document === 'undefined' ? 'ltr' : document.documentElement.dir || 'ltr';

  // A navigation moves the pager to its screen at once (unless a finger is on it).
  useEffect(() => {
    setSwipeScreen(screens[activeIndex]?.id ?? null);
    const el = ref.current;
    if (!el || touching.current) return;
    const left = activeIndex * el.clientWidth;
    if (Math.abs(el.scrollLeft - left) < 1) return;
    aligning.current = true;
    el.scrollTo({ left, behavior: 'instant' });
  }, [activeIndex, screens, setSwipeScreen]);

  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      clearTimeout(settle.current);
    },
    [],
  );

  const onScroll = () => {
    const el = ref.current;
    if (!el) return;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const index = Math.round(el.scrollLeft / Math.max(1, el.clientWidth));
      setSwipeScreen(screens[index]?.id ?? null);
    });
    clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      if (aligning.current) {
        aligning.current = false;
        return;
      }
      const index = Math.round(el.scrollLeft / Math.max(1, el.clientWidth));
      const target = screens[index];
      if (target && index !== activeIndex) void navigate(targetFor(target.path));
    }, SETTLE_MS);
  };

  return (
    // Screens run left to right in every language, like the bottom bar.
    <div
      ref={ref}
      dir="ltr"
      className="flex flex-1 snap-x snap-mandatory overflow-x-auto overflow-y-hidden pb-16 [scrollbar-width:none]"
      onScroll={onScroll}
      onTouchStart={() => {
        touching.current = true;
        aligning.current = false;
      }}
      onTouchEnd={() => {
        touching.current = false;
      }}
      data-swipe-pager
    >
      {screens.map((entry, i) => {
        const shown = i === activeIndex;
        return (
          <section
            key={entry.id}
            dir={dir}
            inert={!shown}
            aria-hidden={!shown}
            data-swipe-page={entry.id}
            className="h-full w-full shrink-0 snap-start overflow-y-auto"
            style={{ visibility: Math.abs(i - activeIndex) > 1 ? 'hidden' : undefined }}
          >
            {shown ? <PageSlot /> : <Placeholder entry={entry} />}
          </section>
        );
      })}
    </div>
  );
}

export function NarrowContent({ path, screens, active }: { path: string; screens: readonly ScreenEntry[]; active: string | null }) {
  if (isDetailPath(path) || !screens.some((s) => s.id === active)) return <DetailPage />;
  return <Pager screens={screens} active={active} />;
}

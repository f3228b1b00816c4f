import { useEffect } from 'react';

const SHOW_DELAY_MS = 50;
const TOUCH_WINDOW_MS = 1000;
const TOUCH_HIDE_MS = 2000;
const GAP = 2;
const EDGE = 6;

function safeInset(side: 'top' | 'bottom'): number {
  const probe = document.documentElement;
  const value = getComputedStyle(probe).getPropertyValue(`--safe-area-inset-${side}`);
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * Replaces the browser's title tooltips with one styled tooltip for the
 * whole page: the title attribute is lifted off while the tooltip shows
 * (so the browser shows nothing) and put back when it hides.
 */
export function installTitleTooltips(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const tip = doc.createElement('div');
  tip.setAttribute('role', 'tooltip');
  tip.dataset.slot = 'title-tooltip';
  tip.className =
    'pointer-events-none fixed z-[100] max-w-xs rounded-md bg-foreground px-2 py-1 text-xs whitespace-pre-line text-background shadow-md';
  tip.style.display = 'none';
  doc.body.appendChild(tip);

  let candidate: Element | null = null;
  let lifted: { el: Element; title: string } | null = null;
  let showTimer: ReturnType<typeof setTimeout> | undefined;
  let hideTimer: ReturnType<typeof setTimeout> | undefined;
  let lastTouch = -Infinity;

  function hide(): void {
    clearTimeout(showTimer);
    clearTimeout(hideTimer);
    tip.style.display = 'none';
    if (lifted) {
      if (!lifted.el.hasAttribute('title')) lifted.el.setAttribute('title', lifted.title);
      lifted = null;
    }
    candidate = null;
  }

  function place(el: Element): void {
    const rect = el.getBoundingClientRect();
    tip.style.display = 'block';
    tip.style.left = '0px';
    tip.style.top = '0px';
    const box = tip.getBoundingClientRect();
    const maxLeft = win.innerWidth - EDGE - box.width;
    const left = Math.max(EDGE, Math.min(rect.left + rect.width / 2 - box.width / 2, maxLeft));
    let top = rect.bottom + GAP;
    if (top + box.height > win.innerHeight - safeInset('bottom') - EDGE) top = rect.top - GAP - box.height;
    top = Math.max(top, safeInset('top') + EDGE);
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  }

  function onOver(event: Event): void {
    const target = event.target instanceof Element ? event.target.closest('[title]') : null;
    if (!target || target === candidate) return;
    hide();
    candidate = target;
    const title = (target.getAttribute('title') ?? '').trim();
    if (!title) return;
    lifted = { el: target, title: target.getAttribute('title') ?? '' };
    target.removeAttribute('title');
    showTimer = setTimeout(() => {
      const rect = target.getBoundingClientRect();
      if (!target.isConnected || (rect.width === 0 && rect.height === 0)) return;
      tip.textContent = title;
      place(target);
      if (Date.now() - lastTouch < TOUCH_WINDOW_MS) hideTimer = setTimeout(hide, TOUCH_HIDE_MS);
    }, SHOW_DELAY_MS);
  }

  function onOut(event: Event): void {
    if (!candidate) return;
    const next = (event as PointerEvent).relatedTarget;
    if (next instanceof Node && candidate.contains(next)) return;
    hide();
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key === 'Escape') hide();
  }

  function onTouch(): void {
    lastTouch = Date.now();
  }

  doc.addEventListener('pointerover', onOver, true);
  doc.addEventListener('pointerout', onOut, true);
  doc.addEventListener('pointerdown', hide, true);
  doc.addEventListener('touchstart', onTouch, { capture: true, passive: true });
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('scroll', hide, true);
  win.addEventListener('blur', hide);
  win.addEventListener('hashchange', hide);
  win.addEventListener('popstate', hide);

  return () => {
    hide();
    doc.removeEventListener('pointerover', onOver, true);
    doc.removeEventListener('pointerout', onOut, true);
    doc.removeEventListener('pointerdown', hide, true);
    doc.removeEventListener('touchstart', onTouch, true);
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('scroll', hide, true);
    win.removeEventListener('blur', hide);
    win.removeEventListener('hashchange', hide);
    win.removeEventListener('popstate', hide);
    tip.remove();
  };
}

/** Mounted once by the shell frame. */
export function TitleTooltips() {
  useEffect(() => installTitleTooltips(), []);
  return null;
}

/**
 * The page of the address is drawn once, into a node of its own, and the wide
 * and narrow layouts each take that node into their content area in turn. A
 * window dragged across the phone width (snapped to half a small screen, a
 * tablet turned) swaps the whole layout; the page itself stays mounted, so a
 * purchase or an invoice half typed keeps what it holds.
 */
import { createContext, useCallback, useContext, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Outlet } from 'react-router';

const PageNode = createContext<HTMLElement | null>(null);
const lastFocus = new WeakMap<HTMLElement, HTMLElement>();

/** Renders the layout and, beside it in the tree, the page into its own node (none while `page` is false). */
export function PageHost({ children, page = true }: { children: ReactNode; page?: boolean }) {
  const [node] = useState(() => {
    const div = document.createElement('div');
    // No box of its own: the page lays out as a child of whichever slot holds it.
    div.style.display = 'contents';
    div.dataset.pageHost = '';
    // The field last focused in the page, so a move between layouts can give the focus back.
    div.addEventListener('focusin', (e) => { lastFocus.set(div, e.target as HTMLElement); });
    div.addEventListener('focusout', (e) => {
      if (e.relatedTarget instanceof Node && !div.contains(e.relatedTarget)) lastFocus.delete(div);
    });
    return div;
  });
  return (
    <PageNode.Provider value={node}>
      {children}
      {page && createPortal(<Outlet />, node)}
    </PageNode.Provider>
  );
}

/** Where the current layout shows the page. */
export function PageSlot() {
  const node = useContext(PageNode);
  const take = useCallback(
    (slot: HTMLDivElement | null) => {
      if (!slot || !node || node.parentNode === slot) return;
      slot.appendChild(node);
      // Taken out of the document, the focused field lost the focus; a cashier typing on gets it back.
      const field = lastFocus.get(node);
      const lost = document.activeElement === null || document.activeElement === document.body;
      if (lost && field && node.contains(field)) field.focus({ preventScroll: true });
    },
    [node],
  );
  if (!node) return <Outlet />;
  return <div ref={take} style={{ display: 'contents' }} data-page-slot />;
}

/**
 * A still copy of the page a panel shows, taken the moment before the page is
 * replaced, so the leaving screen can stay drawn while it fades out.
 *
 * The copy is a picture, never a second page: it is cloned markup with no
 * React behind it, so nothing of the leaving page loads, runs or listens
 * again. It lives in a closed shadow root of a host that is `inert` and
 * `aria-hidden`, laid over the panel with `position: fixed` and no pointer
 * events: no focus, click or key reaches it, no reader reads it, nothing that
 * queries the document (the page's own lookups by id, a test counting texts)
 * finds its elements, and the panel's layout does not move. Embedded frames
 * and media are left out of it, since cloning them would load them again.
 */

/** The page's style sheets as constructed copies a shadow root can adopt; each source sheet is copied once. */
const sheetCopies = new WeakMap<CSSStyleSheet, CSSStyleSheet | null>();

function copySheet(sheet: CSSStyleSheet): CSSStyleSheet | null {
  try {
    const copy = new CSSStyleSheet({ media: sheet.media.mediaText });
    copy.replaceSync(Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n'));
    return copy;
  } catch {
    // A sheet whose rules cannot be read (another origin) is left out; the copy is drawn without it.
    return null;
  }
}

function adoptableSheets(): CSSStyleSheet[] {
  const out: CSSStyleSheet[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    if (sheet.disabled) continue;
    let copy = sheetCopies.get(sheet);
    if (copy === undefined) {
      copy = copySheet(sheet);
      sheetCopies.set(sheet, copy);
    }
    if (copy) out.push(copy);
  }
  return [...out, ...document.adoptedStyleSheets];
}

// Elements whose clone would fetch or play something again.
const EMBEDDED = 'iframe, frame, object, embed, video, audio';
// What the copy inherits from the panel rather than from the body it is laid into.
const INHERITED = ['color', 'font', 'letterSpacing', 'wordSpacing', 'textAlign', 'direction'] as const;

export interface LeavingCopy {
  /** Lays the copy over the panel; call it right after the page was replaced, before the next frame. */
  show(): HTMLElement;
}

/** Copies what `panel` shows now; null when this browser cannot build the copy. */
export function copyLeavingPage(panel: HTMLElement): LeavingCopy | null {
  if (typeof panel.attachShadow !== 'function' || typeof CSSStyleSheet === 'undefined') return null;
  const rect = panel.getBoundingClientRect();
  const style = getComputedStyle(panel);

  const host = document.createElement('div');
  // Marked before the root is attached, so the root can be told apart from any other.
  host.dataset.leavingPage = '';
  host.inert = true;
  host.setAttribute('aria-hidden', 'true');
  Object.assign(host.style, {
    position: 'fixed',
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    boxSizing: 'border-box',
    overflow: 'hidden',
    pointerEvents: 'none',
    contain: 'strict',
    // Over whatever the new page raises (pages go up to z-index 40), under dialogs and menus (50 and up).
    zIndex: '45',
    borderStyle: style.borderStyle,
    borderWidth: style.borderWidth,
    borderColor: style.borderColor,
    borderRadius: style.borderRadius,
    backgroundColor: style.backgroundColor,
  });
  for (const name of INHERITED) host.style[name] = style[name];

  const root = host.attachShadow({ mode: 'closed' });
  root.adoptedStyleSheets = adoptableSheets();
  // Selectors that look up to the document (dark mode, right to left) find the same marks on this wrapper.
  const frame = document.createElement('div');
  const html = document.documentElement;
  frame.dir = html.dir;
  frame.lang = html.lang;
  if (html.classList.contains('dark')) frame.className = 'dark';
  Object.assign(frame.style, {
    width: `${panel.clientWidth}px`,
    height: `${panel.clientHeight}px`,
    transform: `translate(${-panel.scrollLeft}px, ${-panel.scrollTop}px)`,
  });
  const scrolled: [Element, number, number][] = [];
  for (const child of Array.from(panel.children)) {
    const clone = child.cloneNode(true) as Element;
    carryOver(child, clone, scrolled);
    frame.appendChild(clone);
  }
  root.appendChild(frame);

  return {
    show() {
      document.body.appendChild(host);
      for (const [el, top, left] of scrolled) {
        el.scrollTop = top;
        el.scrollLeft = left;
      }
      return host;
    },
  };
}

/**
 * What cloning leaves behind: fields' current values, canvases' drawings and inner scroll positions (applied once
 * the copy is laid out). Embedded frames and media become empty boxes of the same classes.
 */
function carryOver(from: Element, to: Element, scrolled: [Element, number, number][]): void {
  // The clone has the same shape as its source, so two walkers stand on matching elements throughout.
  const a = document.createTreeWalker(from, NodeFilter.SHOW_ELEMENT);
  const b = document.createTreeWalker(to, NodeFilter.SHOW_ELEMENT);
  for (let x: Node | null = from, y: Node | null = to; x && y; x = a.nextNode(), y = b.nextNode()) {
    const src = x as Element;
    const dst = y as Element;
    if (src.scrollTop !== 0 || src.scrollLeft !== 0) scrolled.push([dst, src.scrollTop, src.scrollLeft]);
    if (src instanceof HTMLInputElement && dst instanceof HTMLInputElement) {
      // A file field's value cannot be set; it shows empty in the copy.
      if (src.type !== 'file') dst.value = src.value;
      dst.checked = src.checked;
    } else if (src instanceof HTMLTextAreaElement && dst instanceof HTMLTextAreaElement) {
      dst.value = src.value;
    } else if (src instanceof HTMLSelectElement && dst instanceof HTMLSelectElement) {
      dst.selectedIndex = src.selectedIndex;
    } else if (src instanceof HTMLCanvasElement && dst instanceof HTMLCanvasElement) {
      try {
        dst.getContext('2d')?.drawImage(src, 0, 0);
      } catch {
        // A canvas that cannot be read stays blank in the copy.
      }
    }
  }
  for (const media of Array.from(to.querySelectorAll(EMBEDDED))) {
    const box = document.createElement('div');
    box.className = media.getAttribute('class') ?? '';
    box.setAttribute('style', media.getAttribute('style') ?? '');
    media.replaceWith(box);
  }
}

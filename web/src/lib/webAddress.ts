/**
 * A web address as a user typed it ("tapal.com", "https://www.tapal.com/"),
 * shown short and opened as a web page. Only web pages open: an address of
 * any other scheme (mailto:, javascript:, file:) is shown as plain text.
 */
export interface WebAddress {
  /** The address without its scheme and trailing slash. */
  shown: string;
  /** What a link opens; null when the text is not a web page's address. */
  href: string | null;
}

const WEB_SCHEME = /^https?:\/\//i;
const ANY_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function webAddress(text: string | null | undefined): WebAddress | null {
  const typed = (text ?? '').trim();
  if (!typed) return null;
  const shown = typed.replace(WEB_SCHEME, '').replace(/\/$/, '');
  if (WEB_SCHEME.test(typed)) return { shown, href: typed };
  // "localhost:8080" or "shop.pk:8443/x" carry a port, not a scheme.
  if (ANY_SCHEME.test(typed) && !/^[^/:]+:\d+(\/|$)/.test(typed)) return { shown, href: null };
  if (/\s/.test(typed)) return { shown, href: null };
  return { shown, href: `https://${typed}` };
}

/**
 * In the desktop window a link meant for a new tab would replace the whole
 * application; such clicks go to the system's default handler instead.
 */
import { invoke } from './index';

const OUTSIDE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address to open outside, or undefined when the web view keeps the click. */
export function outsideLinkTarget(event: MouseEvent): string | undefined {
  if (event.button !== 0 || event.defaultPrevented || event.metaKey || event.altKey) return undefined;
  const target = event.target;
  if (!(target instanceof Element)) return undefined;
  const anchor = target.closest('a');
  if (!anchor?.href) return undefined;
  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return undefined;
  let url: URL;
  try {
    url = new URL(anchor.href);
  } catch {
    return undefined;
  }
  return OUTSIDE_SCHEMES.has(url.protocol) ? url.href : undefined;
}

export function installLinkOpener(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    const url = outsideLinkTarget(event);
    if (url === undefined) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url }).catch((err: unknown) => {
      console.error('quillmer: could not open link', err);
    });
  };
  doc.addEventListener('click', onClick);
  return () => {
    doc.removeEventListener('click', onClick);
  };
}

/**
 * What the media viewer shows of an item: its type, name, size and kind,
 * and an address the page can load. Stored media rows resolve through the
 * media service once per page (data URLs are remembered by id); a data URL
 * other than SVG becomes an object address, so large pictures are not kept
 * in the page as text. SVG stays a data URL for the sanitiser.
 */
import { getMimeCategory, resolveMediaUrl, type MediaCategory, type MediaRow } from '../media';
import { filled } from '../textKeys';
import { translate } from '../../i18n';

export interface ViewerItem {
  url?: string;
  file?: File;
  media?: MediaRow;
  name?: string;
  mimeType?: string;
}

export function viewerMime(item: ViewerItem): string {
  return filled(item.mimeType) ?? filled(item.file?.type) ?? filled(item.media?.original_mime) ?? filled(item.media?.stored_mime) ?? 'application/octet-stream';
}

export function viewerName(item: ViewerItem, t: (key: string) => string = translate): string {
  return filled(item.name) ?? filled(item.file?.name) ?? filled(item.media?.name) ?? t('mediaViewer.fileFallbackName');
}

export function viewerSize(item: ViewerItem): number | null {
  if (item.file) return item.file.size;
  return item.media ? item.media.original_size : null;
}

export function viewerKind(item: ViewerItem): MediaCategory {
  return getMimeCategory(viewerMime(item));
}

/** "n B" below 1 KiB, else KB or MB with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const resolvedById = new Map<string, string>();

/** Forgets the remembered media addresses (tests; a signed-out page). */
export function clearViewerSourceCache(): void {
  resolvedById.clear();
}

export function dataUrlToBlob(url: string): Blob {
  const comma = url.indexOf(',');
  const mime = url.slice(5, url.indexOf(';'));
  const binary = atob(url.slice(comma + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: mime });
}

export interface ViewerSource {
  url: string;
  /** An object address made here; the slide releases it when it goes. */
  owned: boolean;
}

/** The item's address, or "" when it cannot be shown here. */
export async function resolveViewerSource(item: ViewerItem, resolve: typeof resolveMediaUrl = resolveMediaUrl): Promise<ViewerSource> {
  if (item.url) return toObjectUrl(item.url);
  if (item.file) return { url: URL.createObjectURL(item.file), owned: true };
  if (!item.media) return { url: '', owned: false };
  let url = resolvedById.get(item.media.id);
  if (url === undefined) {
    url = await resolve(item.media);
    if (url.startsWith('data:')) resolvedById.set(item.media.id, url);
  }
  return toObjectUrl(url);
}

function toObjectUrl(url: string): ViewerSource {
  if (!url.startsWith('data:') || url.startsWith('data:image/svg+xml')) return { url, owned: false };
  try {
    return { url: URL.createObjectURL(dataUrlToBlob(url)), owned: true };
  } catch {
    return { url, owned: false };
  }
}

/** The text of an SVG data URL (base64 or percent-encoded). */
export function svgDataUrlText(url: string): string {
  const comma = url.indexOf(',');
  const head = url.slice(0, comma);
  const body = url.slice(comma + 1);
  if (head.endsWith(';base64')) {
    const binary = atob(body);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder().decode(bytes);
  }
  return decodeURIComponent(body);
}

/** Indexes of the slides that load: the current one and its two neighbours. */
export function loadedSlides(current: number, count: number): number[] {
  return [current - 1, current, current + 1].filter((i) => i >= 0 && i < count);
}

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 5;
export const ZOOM_BUTTON_STEP = 0.25;
export const ZOOM_WHEEL_STEP = 0.15;

/** A zoom kept within 0.5 to 5, to two decimals. */
export function clampZoom(zoom: number): number {
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)) * 100) / 100;
}

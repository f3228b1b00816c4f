/**
 * The full-screen viewer for attachments: a strip of slides (our own, moved
 * by buttons, the arrow keys and swipes), zoom and pan for pictures, PDFs
 * drawn page by page on canvases by pdfjs (script evaluation off; the web
 * views here show no PDF in a frame), spreadsheet and text previews, the
 * platform players for audio and video, and Save and Print of the current
 * item. Only the current slide and its two neighbours load their sources.
 */
import {
  ChevronLeftIcon,
  ChevronRightIcon,
  DownloadIcon,
  FileIcon,
  FileSpreadsheetIcon,
  FileTextIcon,
  FilmIcon,
  ImageIcon,
  LoaderCircleIcon,
  MinusIcon,
  MusicIcon,
  PlusIcon,
  PrinterIcon,
  XIcon,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ComponentProps, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { formatNumber, useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { useIsMobile } from '../../lib/useIsMobile';
import { exportFile } from '../../print/exportFile';
import { Dialog, DialogPortal } from '../../ui/dialog';
import { sanitizeSvg } from './sanitize';
import { readSheetPreview, SHEET_PREVIEW_ROWS, type SheetPreview } from './sheet';
import {
  clampZoom,
  loadedSlides,
  resolveViewerSource,
  sizeText,
  svgDataUrlText,
  viewerKind,
  viewerMime,
  viewerName,
  viewerSize,
  ZOOM_BUTTON_STEP,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_WHEEL_STEP,
  type ViewerItem,
} from './source';

export type { ViewerItem } from './source';

const PRINT_FRAME_LIFETIME_MS = 5000;

// ---- the strip

export function Carousel({ className, children, onPrevious, onNext, ...props }: ComponentProps<'div'> & { onPrevious: () => void; onNext: () => void }) {
  const onKeyDownCapture = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'ArrowLeft') {
      e.preventDefault();
      e.stopPropagation();
      onPrevious();
    } else if (e.key === 'ArrowRight') {
      e.preventDefault();
      e.stopPropagation();
      onNext();
    }
  };
  return (
    <div role="region" aria-roledescription="carousel" className={mergeClassNames('relative overflow-hidden', className)} onKeyDownCapture={onKeyDownCapture} {...props}>
      {children}
    </div>
  );
}

export function CarouselContent({ index, className, ...props }: ComponentProps<'div'> & { index: number }) {
  // The strip runs left to right in either direction of text, so the slide order stays the list's order.
  return (
    <div dir="ltr" className={mergeClassNames('flex h-full transition-transform duration-200', className)} style={{ transform: `translateX(${-index * 100}%)` }} {...props} />
  );
}

export function CarouselItem({ className, ...props }: ComponentProps<'div'>) {
  return <div role="group" aria-roledescription="slide" className={mergeClassNames('h-full w-full shrink-0 grow-0 basis-full', className)} {...props} />;
}

// ---- slides

function Spinner() {
  const { t } = useI18n();
  return (
    <div className="flex h-full items-center justify-center">
      <LoaderCircleIcon className="size-8 animate-spin text-white/70" aria-label={t('common.loadingAria')} />
    </div>
  );
}

function Failed({ text }: { text: string }) {
  return <div className="flex h-full items-center justify-center text-sm text-white/80">{text}</div>;
}

interface Transform {
  zoom: number;
  pan: { x: number; y: number };
}

function PictureSlide({ url, transform, onPan, dragging, setDragging }: { url: string; transform: Transform; onPan: (dx: number, dy: number) => void; dragging: boolean; setDragging: (d: boolean) => void }) {
  const last = useRef<{ x: number; y: number } | null>(null);
  const svg = url.startsWith('data:image/svg+xml') ? sanitizeSvgUrl(url) : null;
  const style = {
    transform: `translate(${transform.pan.x}px, ${transform.pan.y}px) scale(${transform.zoom})`,
    transition: dragging ? 'none' : 'transform 0.1s',
  };
  const down = (e: PointerEvent) => {
    if (transform.zoom <= 1) return;
    last.current = { x: e.clientX, y: e.clientY };
    setDragging(true);
    (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
  };
  const move = (e: PointerEvent) => {
    if (!last.current) return;
    onPan(e.clientX - last.current.x, e.clientY - last.current.y);
    last.current = { x: e.clientX, y: e.clientY };
  };
  const up = () => {
    last.current = null;
    setDragging(false);
  };
  return (
    <div
      className={mergeClassNames('flex h-full items-center justify-center overflow-hidden', transform.zoom > 1 && (dragging ? 'cursor-grabbing' : 'cursor-grab'))}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
    >
      {svg ? (
        <div data-testid="viewer-svg" className="pointer-events-none max-h-full max-w-full [&>svg]:max-h-[80vh] [&>svg]:max-w-full" style={style} dangerouslySetInnerHTML={{ __html: svg }} />
      ) : (
        <img src={url} alt="" draggable={false} className="max-h-full max-w-full select-none object-contain" style={style} />
      )}
    </div>
  );
}

function sanitizeSvgUrl(url: string): string | null {
  try {
    return sanitizeSvg(svgDataUrlText(url));
  } catch {
    return null;
  }
}

function PdfSlide({ url }: { url: string }) {
  const { t } = useI18n();
  const host = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<'loading' | 'ready' | 'failed'>('loading');
  useEffect(() => {
    const stop = new AbortController();
    // Read through a call: each await may have let the slide go.
    const gone = () => stop.signal.aborted;
    let destroy: (() => void) | undefined;
    void (async () => {
      try {
        const pdfjs = await import('pdfjs-dist');
        const worker = await import('pdfjs-dist/build/pdf.worker.min.mjs?url');
        pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
        const task = pdfjs.getDocument({ url, isEvalSupported: false });
        destroy = () => {
          void task.destroy();
        };
        const doc = await task.promise;
        const box = host.current;
        if (!box || gone()) return;
        const width = Math.max(100, box.clientWidth - 24);
        for (let n = 1; n <= doc.numPages && !gone(); n += 1) {
          const page = await doc.getPage(n);
          const fitted = width / page.getViewport({ scale: 1 }).width;
          const viewport = page.getViewport({ scale: fitted * 2 * (window.devicePixelRatio > 0 ? window.devicePixelRatio : 1) });
          const canvas = document.createElement('canvas');
          canvas.width = viewport.width;
          canvas.height = viewport.height;
          canvas.style.width = `${width}px`;
          canvas.className = 'mx-auto mb-3 bg-white shadow';
          box.appendChild(canvas);
          await page.render({ canvas, viewport }).promise;
        }
        if (!gone()) setState('ready');
      } catch (err) {
        console.error('[media-viewer] PDF failed:', err);
        if (!gone()) setState('failed');
      }
    })();
    return () => {
      stop.abort();
      destroy?.();
    };
  }, [url]);
  return (
    <div className="h-full overflow-auto p-3">
      {state === 'loading' && <Spinner />}
      {state === 'failed' && <Failed text={t('mediaViewer.failedToLoadPdf')} />}
      <div ref={host} data-testid="viewer-pdf" />
    </div>
  );
}

function SheetSlide({ url, mime }: { url: string; mime: string }) {
  const { t, locale } = useI18n();
  const [sheets, setSheets] = useState<SheetPreview[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [chosen, setChosen] = useState(0);
  useEffect(() => {
    const stop = new AbortController();
    void (async () => {
      try {
        const blob = await (await fetch(url)).blob();
        const read = await readSheetPreview(blob, mime);
        if (!stop.signal.aborted) setSheets(read);
      } catch (err) {
        console.error('[media-viewer] sheet failed:', err);
        if (!stop.signal.aborted) setFailed(true);
      }
    })();
    return () => {
      stop.abort();
    };
  }, [url, mime]);
  if (failed) return <Failed text={t('mediaViewer.failedToLoadFile')} />;
  if (!sheets) return <Spinner />;
  const sheet = sheets[chosen] ?? sheets[0];
  const [head, ...body] = sheet?.rows ?? [];
  return (
    <div className="flex h-full flex-col bg-white text-slate-900">
      {sheets.length > 1 && (
        <div className="flex gap-1 border-b p-2">
          {sheets.map((s, i) => (
            <button key={s.name} type="button" aria-pressed={i === chosen} className={mergeClassNames('rounded px-2 py-1 text-sm', i === chosen ? 'bg-slate-900 text-white' : 'bg-slate-100')} onClick={() => { setChosen(i); }}>
              {s.name}
            </button>
          ))}
        </div>
      )}
      {sheet && sheet.total > SHEET_PREVIEW_ROWS && (
        <p className="p-2 text-xs text-slate-600" data-testid="viewer-sheet-note">
          {t('mediaViewer.showingFirstRows').replace('{shown}', formatNumber(sheet.rows.length, locale)).replace('{total}', formatNumber(sheet.total, locale))}
        </p>
      )}
      <div className="flex-1 overflow-auto">
        <table className="text-xs" data-testid="viewer-sheet">
          <thead className="sticky top-0 bg-slate-100 font-bold">
            {head && (
              <tr>
                <th className="border px-1 text-slate-500">1</th>
                {head.map((c, i) => (
                  <th key={i} className="border px-2 text-start">{c}</th>
                ))}
              </tr>
            )}
          </thead>
          <tbody>
            {body.map((row, r) => (
              <tr key={r}>
                <td className="border px-1 text-slate-500">{r + 2}</td>
                {row.map((c, i) => (
                  <td key={i} className="border px-2">{c}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function TextSlide({ url }: { url: string }) {
  const { t } = useI18n();
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const stop = new AbortController();
    fetch(url, { signal: stop.signal })
      .then((r) => r.text())
      .then(setText)
      .catch(() => {
        if (!stop.signal.aborted) setFailed(true);
      });
    return () => {
      stop.abort();
    };
  }, [url]);
  if (failed) return <Failed text={t('mediaViewer.failedToLoadFile')} />;
  if (text === null) return <Spinner />;
  return <pre className="h-full overflow-auto whitespace-pre-wrap bg-white p-4 text-sm text-slate-900">{text}</pre>;
}

const KIND_ICONS = { image: ImageIcon, document: FileTextIcon, spreadsheet: FileSpreadsheetIcon, video: FilmIcon, audio: MusicIcon, other: FileIcon };

function OtherSlide({ item, url }: { item: ViewerItem; url: string }) {
  const { t } = useI18n();
  const Icon = KIND_ICONS[viewerKind(item)];
  const size = viewerSize(item);
  const name = viewerName(item, t);
  const download = async () => {
    const blob = await (await fetch(url)).blob();
    const file = new File([blob], name, { type: viewerMime(item) });
    if ('canShare' in navigator && navigator.canShare({ files: [file] })) {
      try {
        await navigator.share({ files: [file] });
        return;
      } catch {
        // Falls through to a plain download.
      }
    }
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
  };
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-white">
      <Icon className="size-16" aria-hidden />
      <p className="font-medium">{name}</p>
      <p className="text-sm text-white/70">
        {size !== null ? `${sizeText(size)} · ` : ''}
        {viewerMime(item)}
      </p>
      <button type="button" className="mt-2 inline-flex items-center gap-2 rounded bg-white px-3 py-1.5 text-sm text-slate-900" onClick={() => void download()}>
        <DownloadIcon className="size-4" aria-hidden />
        {t('mediaViewer.downloadFile')}
      </button>
    </div>
  );
}

function SlideBody({ item, url, transform, onPan, dragging, setDragging }: { item: ViewerItem; url: string; transform: Transform; onPan: (dx: number, dy: number) => void; dragging: boolean; setDragging: (d: boolean) => void }) {
  const mime = viewerMime(item);
  const kind = viewerKind(item);
  if (!url) return null;
  if (kind === 'image') return <PictureSlide url={url} transform={transform} onPan={onPan} dragging={dragging} setDragging={setDragging} />;
  if (mime === 'application/pdf') return <PdfSlide url={url} />;
  if (kind === 'spreadsheet') return <SheetSlide url={url} mime={mime} />;
  if (kind === 'document' || mime.startsWith('text/') || mime === 'application/json') return <TextSlide url={url} />;
  if (kind === 'video') return <video src={url} controls className="h-full w-full" />;
  if (kind === 'audio') {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-white">
        <MusicIcon className="size-20" aria-hidden />
        <p>{viewerName(item)}</p>
        <audio src={url} controls />
      </div>
    );
  }
  return <OtherSlide item={item} url={url} />;
}

/** One slide: loads its source once when it first comes near, and releases what it made when it goes. */
function Slide({ item, near, children }: { item: ViewerItem; near: boolean; children: (url: string) => ReactNode }) {
  const [source, setSource] = useState<{ url: string; owned: boolean } | null>(null);
  const started = useRef(false);
  useEffect(() => {
    if (!near || started.current) return;
    started.current = true;
    void resolveViewerSource(item).then(setSource, () => { setSource({ url: '', owned: false }); });
  }, [near, item]);
  useEffect(
    () => () => {
      if (source?.owned) URL.revokeObjectURL(source.url);
    },
    [source],
  );
  return (
    <CarouselItem data-loaded={source ? 'true' : near ? 'loading' : 'false'}>
      {near && !source ? <Spinner /> : source ? children(source.url) : null}
    </CarouselItem>
  );
}

export interface MediaViewerProps {
  items: readonly ViewerItem[];
  initialIndex?: number;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function MediaViewer({ items, initialIndex = 0, open, onOpenChange }: MediaViewerProps) {
  const { t, dir } = useI18n();
  const phone = useIsMobile();
  const [index, setIndex] = useState(initialIndex);
  const [transform, setTransform] = useState<Transform>({ zoom: 1, pan: { x: 0, y: 0 } });
  const [dragging, setDragging] = useState(false);
  const [saving, setSaving] = useState(false);
  const swipe = useRef<number | null>(null);

  const reset = useCallback(() => { setTransform({ zoom: 1, pan: { x: 0, y: 0 } }); }, []);
  // Opening, or a new initial index while open, starts again at that item (state adjusted during render).
  const [openedAt, setOpenedAt] = useState<number | null>(null);
  const wanted = open ? initialIndex : null;
  if (openedAt !== wanted) {
    setOpenedAt(wanted);
    if (wanted !== null) {
      setIndex(Math.min(Math.max(0, wanted), Math.max(0, items.length - 1)));
      setTransform({ zoom: 1, pan: { x: 0, y: 0 } });
    }
  }

  const go = useCallback(
    (to: number) => {
      if (to < 0 || to >= items.length) return;
      setIndex(to);
      reset();
    },
    [items.length, reset],
  );
  const zoomTo = (zoom: number) => {
    const z = clampZoom(zoom);
    setTransform((tr) => ({ zoom: z, pan: z <= 1 ? { x: 0, y: 0 } : tr.pan }));
  };
  const item = items[index];
  if (!items.length || !item) return null;
  const kind = viewerKind(item);
  const isPdf = viewerMime(item) === 'application/pdf';
  const zoomable = kind === 'image';
  const swipeOff = transform.zoom > 1 || (phone && isPdf);
  const size = viewerSize(item);
  const name = viewerName(item, t);

  const save = async () => {
    setSaving(true);
    try {
      const { url } = await resolveViewerSource(item);
      const blob = await (await fetch(url)).blob();
      await exportFile(new Uint8Array(await blob.arrayBuffer()), name, viewerMime(item));
    } catch (err) {
      console.error('[media-viewer] Export failed:', err);
    } finally {
      setSaving(false);
    }
  };
  const print = async () => {
    if (phone) {
      window.alert(t('mediaViewer.printNotSupportedMobile'));
      await save();
      return;
    }
    const { url } = await resolveViewerSource(item);
    const frame = document.createElement('iframe');
    frame.style.cssText = 'position:fixed;width:0;height:0;border:0;right:0;bottom:0';
    frame.onload = () => {
      try {
        frame.contentWindow?.print();
      } finally {
        setTimeout(() => { frame.remove(); }, PRINT_FRAME_LIFETIME_MS);
      }
    };
    frame.src = url;
    document.body.appendChild(frame);
  };

  const [prev, next] = dir === 'rtl' ? [ChevronRightIcon, ChevronLeftIcon] : [ChevronLeftIcon, ChevronRightIcon];
  const PrevIcon = prev;
  const NextIcon = next;
  const near = new Set(loadedSlides(index, items.length));
  const iconButton = 'inline-flex size-9 items-center justify-center rounded-full text-white hover:bg-white/10 disabled:opacity-40';

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogPortal>
        <DialogPrimitive.Overlay data-page-cover className="fixed inset-0 z-50 bg-black/90" />
        <DialogPrimitive.Content
          className="fixed inset-0 z-50 flex flex-col outline-none"
          aria-describedby={undefined}
          data-testid="media-viewer"
          onWheel={(e) => {
            if (!zoomable) return;
            zoomTo(transform.zoom + (e.deltaY < 0 ? ZOOM_WHEEL_STEP : -ZOOM_WHEEL_STEP));
          }}
        >
          <header className="flex items-center gap-2 px-3 py-2 text-white">
            <div className="min-w-0 flex-1">
              <DialogPrimitive.Title className="truncate text-sm font-medium">{name}</DialogPrimitive.Title>
              {size !== null && <p className="text-xs text-white/60">{sizeText(size)}</p>}
            </div>
            {(zoomable || (phone && isPdf)) && (
              <div className="flex items-center gap-1" data-testid="viewer-zoom">
                <button type="button" className={iconButton} aria-label="−" disabled={transform.zoom <= ZOOM_MIN} onClick={() => { zoomTo(transform.zoom - ZOOM_BUTTON_STEP); }}>
                  <MinusIcon className="size-4" aria-hidden />
                </button>
                <span className="w-12 text-center text-xs tabular-nums">{Math.round(transform.zoom * 100)}%</span>
                <button type="button" className={iconButton} aria-label="+" disabled={transform.zoom >= ZOOM_MAX} onClick={() => { zoomTo(transform.zoom + ZOOM_BUTTON_STEP); }}>
                  <PlusIcon className="size-4" aria-hidden />
                </button>
              </div>
            )}
            <button type="button" className={iconButton} aria-label={t('mediaViewer.print')} title={t('mediaViewer.print')} onClick={() => void print()}>
              <PrinterIcon className="size-4" aria-hidden />
            </button>
            <button type="button" className={mergeClassNames(iconButton, !phone && 'w-auto gap-1 px-3')} aria-label={t('mediaViewer.save')} disabled={saving} onClick={() => void save()}>
              {saving ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : <DownloadIcon className="size-4" aria-hidden />}
              {!phone && <span className="text-sm">{t('mediaViewer.save')}</span>}
            </button>
            {items.length > 1 && (
              <span className="text-xs tabular-nums" data-testid="viewer-position">
                {index + 1} / {items.length}
              </span>
            )}
            <DialogPrimitive.Close className={iconButton} aria-label={t('common.close')}>
              <XIcon className="size-5" aria-hidden />
            </DialogPrimitive.Close>
          </header>
          <Carousel
            className="flex-1"
            onPrevious={() => { go(index - 1); }}
            onNext={() => { go(index + 1); }}
            onPointerDown={(e) => {
              if (!swipeOff) swipe.current = e.clientX;
            }}
            onPointerUp={(e) => {
              if (swipe.current === null) return;
              const dx = e.clientX - swipe.current;
              swipe.current = null;
              if (Math.abs(dx) > 60) go(index + (dx < 0 ? 1 : -1));
            }}
          >
            <CarouselContent index={index}>
              {items.map((it, i) => (
                <Slide key={i} item={it} near={near.has(i)}>
                  {(url) => (
                    <SlideBody
                      item={it}
                      url={url}
                      transform={i === index ? transform : { zoom: 1, pan: { x: 0, y: 0 } }}
                      dragging={dragging}
                      setDragging={setDragging}
                      onPan={(dx, dy) => { setTransform((tr) => ({ ...tr, pan: { x: tr.pan.x + dx, y: tr.pan.y + dy } })); }}
                    />
                  )}
                </Slide>
              ))}
            </CarouselContent>
            {index > 0 && (
              <button type="button" className={mergeClassNames(iconButton, 'absolute start-2 top-1/2 -translate-y-1/2 bg-black/40')} aria-label={t('common.previousSlide')} onClick={() => { go(index - 1); }}>
                <PrevIcon className="size-5" aria-hidden />
              </button>
            )}
            {index < items.length - 1 && (
              <button type="button" className={mergeClassNames(iconButton, 'absolute end-2 top-1/2 -translate-y-1/2 bg-black/40')} aria-label={t('common.nextSlide')} onClick={() => { go(index + 1); }}>
                <NextIcon className="size-5" aria-hidden />
              </button>
            )}
          </Carousel>
        </DialogPrimitive.Content>
      </DialogPortal>
    </Dialog>
  );
}

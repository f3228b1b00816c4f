/**
 * Bill attachments: `AttachmentStrip` shows stored attachments and chosen
 * files as cards (a preview for pictures, a kind badge and the size) that
 * open in the media viewer; `BillUploader` adds a drop area that takes
 * files of at most 5 MiB each, ignores a file already chosen (same name and
 * size) and names every file it refuses. Chosen files are only held here;
 * the editor sends them with the purchase.
 */
import { FileIcon, PaperclipIcon, XIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import { getMimeCategory, type MediaRow } from '../../catalogue/media';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { MediaViewer, type ViewerItem } from '../../catalogue/mediaViewer/MediaViewer';
import { sizeText, viewerKind, viewerMime, viewerName, viewerSize } from '../../catalogue/mediaViewer/source';

/** The most a bill attachment may weigh. */
export const BILL_FILE_MAX_BYTES = 5 * 1024 * 1024;

export interface PickedFiles {
  accepted: File[];
  /** Files over the limit, by name and size. */
  refused: { name: string; size: number }[];
}

/** Adds the picked files to the chosen ones: too large refused, repeats (same name and size) skipped. */
export function pickBillFiles(chosen: readonly File[], picked: readonly File[]): PickedFiles {
  const seen = new Set(chosen.map((f) => `${f.name}\u0000${f.size}`));
  const accepted: File[] = [];
  const refused: PickedFiles['refused'] = [];
  for (const f of picked) {
    if (f.size > BILL_FILE_MAX_BYTES) {
      refused.push({ name: f.name, size: f.size });
      continue;
    }
    const key = `${f.name}\u0000${f.size}`;
    if (seen.has(key)) continue;
    seen.add(key);
    accepted.push(f);
  }
  return { accepted, refused };
}

function Thumb({ item }: { item: ViewerItem }) {
  const image = viewerKind(item) === 'image';
  const fileUrl = useMemo(() => (image && item.file ? URL.createObjectURL(item.file) : ''), [image, item.file]);
  const [mediaUrl, setMediaUrl] = useState('');
  useEffect(() => () => { if (fileUrl) URL.revokeObjectURL(fileUrl); }, [fileUrl]);
  useEffect(() => {
    if (!image || !item.media) return;
    let alive = true;
    void useAttachmentStore.getState().resolveUrl(item.media).then((u) => { if (alive) setMediaUrl(u); });
    return () => { alive = false; };
  }, [image, item.media]);
  const url = fileUrl || mediaUrl;
  if (image && url) return <img src={url} alt="" className="h-16 w-16 rounded object-cover" />;
  return <FileIcon className="size-10 text-muted-foreground" aria-hidden />;
}

export interface AttachmentStripProps {
  media: readonly MediaRow[];
  files?: readonly File[];
  onRemoveMedia?: (row: MediaRow) => void;
  onRemoveFile?: (file: File) => void;
}

export function AttachmentStrip({ media, files = [], onRemoveMedia, onRemoveFile }: AttachmentStripProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState<number | null>(null);
  const items: ViewerItem[] = [...media.map((m) => ({ media: m })), ...files.map((f) => ({ file: f }))];
  if (!items.length) return <p className="text-sm text-muted-foreground" data-no-attachments>{t('purchases.noAttachments')}</p>;
  return (
    <>
      <ul className="flex flex-wrap gap-2" data-attachment-cards>
        {items.map((item, i) => {
          const size = viewerSize(item);
          const kind = getMimeCategory(viewerMime(item));
          const remove = item.media ? (onRemoveMedia ? () => { if (item.media) onRemoveMedia(item.media); } : null) : onRemoveFile && item.file ? () => { if (item.file) onRemoveFile(item.file); } : null;
          return (
            <li key={item.media?.id ?? `${item.file?.name ?? ''}-${String(i)}`} className="relative flex w-40 items-center gap-2 rounded-md border p-2 text-xs" data-attachment-card={viewerName(item, t)}>
              <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-start" onClick={() => { setOpen(i); }}>
                <Thumb item={item} />
                <span className="grid min-w-0">
                  <bdi className="truncate">{viewerName(item, t)}</bdi>
                  <span className="text-muted-foreground">
                    <span className="rounded bg-muted px-1 uppercase">{kind}</span> {size === null ? '' : <bdi dir="ltr">{sizeText(size)}</bdi>}
                  </span>
                </span>
              </button>
              {remove ? (
                <button type="button" className="absolute end-1 top-1 rounded-full p-0.5 hover:bg-accent" aria-label={t('mediaUploader.removeFile')} onClick={remove}>
                  <XIcon className="size-3" />
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <MediaViewer items={items} initialIndex={open ?? 0} open={open !== null} onOpenChange={(next) => { if (!next) setOpen(null); }} />
    </>
  );
}

export interface BillUploaderProps {
  files: readonly File[];
  onFilesChange: (files: File[]) => void;
  media: readonly MediaRow[];
  onRemoveMedia?: (row: MediaRow) => void;
  /** Editing a saved bill: say that its stored attachments stay unless removed. */
  keptNote?: boolean;
}

export function BillUploader({ files, onFilesChange, media, onRemoveMedia, keptNote = false }: BillUploaderProps) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  const [refused, setRefused] = useState<string[]>([]);
  const [over, setOver] = useState(false);
  const add = (picked: readonly File[]) => {
    const r = pickBillFiles(files, picked);
    setRefused(r.refused.map((f) => substitute(t('mediaUploader.maxSizeError'), { name: f.name, size: sizeText(f.size) })));
    if (r.accepted.length) onFilesChange([...files, ...r.accepted]);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    add([...e.dataTransfer.files]);
  };
  return (
    <div className="grid gap-2" data-bill-uploader>
      {keptNote && media.length ? (
        <p className="text-xs text-muted-foreground" data-attachments-kept={media.length}>
          {substitute(t('purchases.edit.attachmentsKept'), { n: String(media.length) })}
        </p>
      ) : null}
      <button
        type="button"
        className={`flex flex-col items-center gap-1 rounded-md border border-dashed p-4 text-sm ${over ? 'bg-accent' : ''}`}
        onClick={() => input.current?.click()}
        onDragOver={(e) => { e.preventDefault(); setOver(true); }}
        onDragLeave={() => { setOver(false); }}
        onDrop={onDrop}
      >
        <PaperclipIcon className="size-5" aria-hidden />
        <span>{t('mediaUploader.dropHint')}</span>
        <span className="text-xs text-muted-foreground" data-accepted-files>{t('mediaUploader.acceptedTypes')}</span>
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        data-bill-files
        accept="image/*,application/pdf,.doc,.docx,.xls,.xlsx,.csv,.txt"
        onChange={(e) => {
          add([...(e.target.files ?? [])]);
          e.target.value = '';
        }}
      />
      {refused.map((r) => <p key={r} role="alert" className="text-xs text-destructive">{r}</p>)}
      <AttachmentStrip media={media} files={files} onRemoveMedia={onRemoveMedia} onRemoveFile={(f) => { onFilesChange(files.filter((x) => x !== f)); }} />
    </div>
  );
}

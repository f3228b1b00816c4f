/**
 * A document number that opens its document: "#" and the number as a
 * button; clicking resolves the number through its owner and opens the
 * document's dialog. A number no pattern knows, or whose document cannot be
 * looked up or drawn yet, is plain muted text.
 */
import { ExternalLink, Loader2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { hasDialogRender, useOpenDialog } from '../dialogs';
import { matchDocumentNumber, patternDialog } from './docNumbers';

export function DocumentRefLink({ reference }: { reference: string | null | undefined }) {
  const openDialog = useOpenDialog();
  const [resolving, setResolving] = useState(false);
  const busy = useRef(false);
  const text = (reference ?? '').trim();
  if (text === '') return null;
  const pattern = matchDocumentNumber(text);
  const dialog = pattern && patternDialog(pattern);
  const resolve = pattern?.resolve;
  if (!dialog || !resolve || !hasDialogRender(dialog)) {
    return <span className="font-mono text-muted-foreground" data-doc-ref-plain>#{text}</span>;
  }
  const onClick = async () => {
    if (busy.current) return;
    busy.current = true;
    setResolving(true);
    try {
      const id = await resolve(text.toUpperCase());
      if (id) openDialog(dialog, { id });
    } catch (err) {
      console.error('[search] document number lookup failed:', err);
    } finally {
      busy.current = false;
      setResolving(false);
    }
  };
  return (
    <button type="button" disabled={resolving} onClick={() => void onClick()} className="inline-flex items-center gap-1 font-mono text-primary hover:underline disabled:opacity-70" data-doc-ref={text}>
      #{text}
      {resolving ? <Loader2 className="size-3 animate-spin" /> : <ExternalLink className="size-3 print:hidden" />}
    </button>
  );
}

/**
 * Where a search hit, a recent pick or a latest-record command leads: a URL
 * dialog with its parameters, or a page. Pure; the palette does the going.
 * A dialog that no screen can draw yet is never the answer: the kind's page
 * is, so a pick always leads somewhere.
 */
import { hasDialogRender } from '../../dialogs/routes';
import type { DialogId } from '../../dialogs/ids';
import { kindPage, partyDialog, searchKindInfo, type SearchKind } from '../../search/kinds';

export type HitTarget = { dialog: DialogId; params: Record<string, string> } | { path: string };

function dialogOr(dialog: DialogId | undefined, params: Record<string, string>, page: string): HitTarget {
  return dialog && hasDialogRender(dialog) ? { dialog, params } : { path: page };
}

/** Opening a record of a kind by its id (the owner's dialog, else the kind's page). */
export function entityTarget(kind: SearchKind, id: string): HitTarget {
  return dialogOr(searchKindInfo(kind)?.dialog, { id }, kindPage(kind, id));
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** Opening a search hit: ledger entries open their party, serial units their variant's units. */
export function hitTarget(hit: { kind: SearchKind; id: string; title: string; code?: string | null; extra?: Record<string, unknown> | null }): HitTarget {
  const extra = hit.extra ?? {};
  if (hit.kind === 'ledger') {
    const side = text(extra.side);
    const party = partyDialog(side, text(extra.customer_id) ?? text(extra.supplier_id));
    if (!party) return { path: kindPage('ledger', hit.id) };
    const page = side === 'supplier' ? kindPage('supplier', party.id) : kindPage('customer', party.id);
    return dialogOr(party.dialog, { id: party.id }, page);
  }
  if (hit.kind === 'serial') {
    const variant = text(extra.variant_id);
    if (variant) return dialogOr('serial-units', { id: variant, q: text(hit.code) ?? hit.title }, kindPage('serial', hit.id));
  }
  return entityTarget(hit.kind, hit.id);
}

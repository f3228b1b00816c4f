/**
 * Pieces the document editors (sales invoices, purchases) share: a labelled
 * money figure of the totals panel (`data-figure` names it for tests) and
 * the leave guard's "unsaved changes" question, and the same question asked
 * inside a dialog that is itself closing (stay, discard or save); and the
 * editor's help, sections of notes of which those with none are left out.
 */
import { useI18n } from '../i18n';
import type { LeaveGuard } from '../lib/leaveGuard';
import { formatMoney } from '../lib/money';
import { Button } from './Button';
import { ConfirmDialog } from './dialog';

export function Figure({ label, cents, name, strong = false }: { label: string; cents: number; name: string; strong?: boolean }) {
  return (
    <div className={`flex items-center justify-between ${strong ? 'text-base font-semibold' : ''}`}>
      <span>{label}</span>
      <bdi dir="ltr" className="tabular-nums" data-figure={name}>{formatMoney(cents)}</bdi>
    </div>
  );
}

export function UnsavedChangesDialog({ guard }: { guard: LeaveGuard }) {
  const { t } = useI18n();
  return (
    <ConfirmDialog
      open={guard.asking}
      onOpenChange={(open) => { if (!open) guard.dismiss(); }}
      title={t('common.unsaved.title')}
      description={t('common.unsaved.description')}
      confirmText={t('common.unsaved.discard')}
      cancelText={t('common.unsaved.stay')}
      onConfirm={() => { guard.discard(); }}
    />
  );
}

/**
 * The unsaved-changes question inside a dialog, as a panel at its foot
 * rather than a second dialog over it, so Escape and focus stay with one.
 * `marker` is the data attribute tests find it by.
 */
export function InlineUnsavedPrompt({ marker, onStay, onDiscard, onSave }: { marker: string; onStay: () => void; onDiscard: () => void; onSave: () => void }) {
  const { t } = useI18n();
  return (
    <div role="alertdialog" aria-label={t('common.unsaved.title')} className="grid gap-2 rounded-md border border-amber-500 p-3 text-sm" {...{ [`data-${marker}`]: '' }}>
      <p className="font-medium">{t('common.unsaved.title')}</p>
      <p className="text-muted-foreground">{t('common.unsaved.description')}</p>
      <div className="flex flex-wrap justify-end gap-2">
        <Button type="button" size="sm" variant="outline" onClick={onStay}>{t('common.unsaved.stay')}</Button>
        <Button type="button" size="sm" variant="destructive" onClick={onDiscard}>{t('common.unsaved.discard')}</Button>
        <Button type="button" size="sm" onClick={onSave}>{t('common.unsaved.save')}</Button>
      </div>
    </div>
  );
}

export interface HelpSection {
  /** The key's last part names the section for tests. */
  key: string;
  title: string;
  notes: readonly (string | false)[];
}

export function EditorHelp({ label, sections }: { label: string; sections: readonly HelpSection[] }) {
  return (
    <aside className="grid gap-3 rounded-md border bg-muted/30 p-3 text-sm sm:grid-cols-2" data-help-panel aria-label={label}>
      {sections.map((s) => {
        const notes = s.notes.filter((n): n is string => Boolean(n));
        if (!notes.length) return null;
        return (
          <section key={s.key} data-help-section={s.key.split('.').at(-1)}>
            <h2 className="font-medium">{s.title}</h2>
            <ul className="mt-1 grid list-disc gap-0.5 ps-5 text-xs text-muted-foreground">
              {notes.map((n) => <li key={n}>{n}</li>)}
            </ul>
          </section>
        );
      })}
    </aside>
  );
}

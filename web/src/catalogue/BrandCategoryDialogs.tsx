/**
 * The add and edit dialogs of brands and categories (dialog ids
 * "brand-add", "brand-edit", "category-add", "category-edit"; the dialog
 * host checks "manage_products" before it mounts them). Creating is
 * find-or-create, so adding an existing name closes without a second row.
 */
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useI18n } from '../i18n';
import { AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle } from '../ui/AlertDialog';
import { Button } from '../ui/Button';
import { useSavingForm } from '../ui/form';
import { useBrandStore, useCategoryStore } from './brandStores';
import { IconPicker } from './IconPicker';

export type DialogMode = 'add' | 'edit';

export interface CatalogDialogProps {
  mode: DialogMode;
  /** The row to edit (the dialog's `id` parameter). */
  id?: string | null;
  onClose: () => void;
}

const trimmedOrNull = (text: string) => (text.trim() ? text.trim() : null);
const inputClass = 'h-9 w-full rounded-md border border-input bg-transparent px-3 text-sm aria-invalid:border-destructive';

function errorText(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}

function Field({ label, htmlFor, children, error }: { label: string; htmlFor: string; children: ReactNode; error?: string | null }) {
  return (
    <div className="grid gap-1.5">
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
    </div>
  );
}

interface ShellProps {
  title: string;
  description?: string;
  busy: boolean;
  canSave: boolean;
  onSubmit: () => void;
  onClose: () => void;
  children: ReactNode;
}

function DialogShell({ title, description, busy, canSave, onSubmit, onClose, children }: ShellProps) {
  const { t } = useI18n();
  const submit = (e: { preventDefault: () => void }) => {
    e.preventDefault();
    if (canSave && !busy) onSubmit();
  };
  return (
    <AlertDialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <AlertDialogContent>
        <form onSubmit={submit} className="grid gap-4">
          <AlertDialogHeader>
            <AlertDialogTitle>{title}</AlertDialogTitle>
            <AlertDialogDescription>{description ?? ''}</AlertDialogDescription>
          </AlertDialogHeader>
          {children}
          <AlertDialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!canSave || busy}>
              {busy ? t('common.saving') : t('common.save')}
            </Button>
          </AlertDialogFooter>
        </form>
      </AlertDialogContent>
    </AlertDialog>
  );
}

function Loading({ title, onClose }: { title: string; onClose: () => void }) {
  const { t } = useI18n();
  return (
    <DialogShell title={title} busy={false} canSave={false} onSubmit={() => undefined} onClose={onClose}>
      <p className="text-sm text-muted-foreground">{t('common.loading')}</p>
    </DialogShell>
  );
}

type Section = 'brands' | 'categories';

/**
 * The dialog of one row: on edit, a row the store does not hold yet has the
 * list read again and shows "Loading…" until it arrives.
 */
function RowDialog<R extends { id: string }>({
  mode,
  section,
  row,
  fetch,
  onClose,
  children,
}: {
  mode: DialogMode;
  section: Section;
  row: R | undefined;
  fetch: (force: boolean) => Promise<void>;
  onClose: () => void;
  /** The form, keyed by the row so an other row starts afresh. */
  children: (row: R | null) => ReactNode;
}) {
  const { t } = useI18n();
  const missing = mode === 'edit' && !row;
  useEffect(() => {
    if (missing) void fetch(true);
  }, [missing, fetch]);
  if (missing) return <Loading title={t(`catalog.${section}.editTitle`)} onClose={onClose} />;
  return children(row ?? null);
}

/**
 * The form of a named row: the name, required and focused, with the
 * section's own fields beneath. `write` saves the trimmed name with those
 * fields; its failure shows under the name until the name changes.
 */
function NamedRowForm({
  mode,
  section,
  initialName,
  write,
  onClose,
  children,
}: {
  mode: DialogMode;
  section: Section;
  initialName: string;
  write: (name: string) => Promise<unknown>;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useI18n();
  const fieldId = useId();
  const form = useSavingForm(initialName, onClose);
  const save = () => form.save(() => write(form.name.trim()), (err) => errorText(err, t('common.somethingWentWrong')));
  return (
    <DialogShell
      title={t(mode === 'add' ? `catalog.${section}.addTitle` : `catalog.${section}.editTitle`)}
      description={t(mode === 'add' ? `catalog.${section}.addDesc` : `catalog.${section}.editDesc`)}
      busy={form.busy}
      canSave={form.canSave}
      onSubmit={() => void save()}
      onClose={onClose}
    >
      <Field label={t(`catalog.${section}.nameLabel`)} htmlFor={`${fieldId}-name`} error={form.error}>
        <input
          id={`${fieldId}-name`}
          className={inputClass}
          value={form.name}
          required
          autoFocus
          aria-invalid={form.error ? true : undefined}
          placeholder={t(`catalog.${section}.namePlaceholder`)}
          onChange={(e) => {
            form.setName(e.target.value);
          }}
        />
      </Field>
      {children}
    </DialogShell>
  );
}

export function BrandDialog({ mode, id, onClose }: CatalogDialogProps) {
  const brand = useBrandStore((s) => (mode === 'edit' && id ? s.brands.find((b) => b.id === id) : undefined));
  const fetchBrands = useBrandStore((s) => s.fetchBrands);
  return (
    <RowDialog mode={mode} section="brands" row={brand} fetch={fetchBrands} onClose={onClose}>
      {(row) => (
        <BrandForm
          key={row?.id ?? 'new'}
          mode={mode}
          id={row?.id ?? null}
          initial={{ name: row?.name ?? '', description: row?.description ?? '', website: row?.website ?? '' }}
          onClose={onClose}
        />
      )}
    </RowDialog>
  );
}

function BrandForm({ mode, id, initial, onClose }: { mode: DialogMode; id: string | null; initial: { name: string; description: string; website: string }; onClose: () => void }) {
  const { t } = useI18n();
  const fieldId = useId();
  const createBrand = useBrandStore((s) => s.createBrand);
  const updateBrand = useBrandStore((s) => s.updateBrand);
  const [description, setDescription] = useState(initial.description);
  const [website, setWebsite] = useState(initial.website);
  const write = (name: string) => {
    const fields = { name, description: trimmedOrNull(description), website: trimmedOrNull(website) };
    return mode === 'edit' && id ? updateBrand(id, fields) : createBrand(fields);
  };
  return (
    <NamedRowForm mode={mode} section="brands" initialName={initial.name} write={write} onClose={onClose}>
      <Field label={t('catalog.brands.descriptionLabel')} htmlFor={`${fieldId}-description`}>
        <input
          id={`${fieldId}-description`}
          className={inputClass}
          value={description}
          placeholder={t('catalog.brands.descriptionPlaceholder')}
          onChange={(e) => { setDescription(e.target.value); }}
        />
      </Field>
      <Field label={t('catalog.brands.websiteLabel')} htmlFor={`${fieldId}-website`}>
        <input
          id={`${fieldId}-website`}
          className={inputClass}
          type="url"
          inputMode="url"
          value={website}
          placeholder="https://www.example.com"
          onChange={(e) => { setWebsite(e.target.value); }}
        />
      </Field>
    </NamedRowForm>
  );
}

export function CategoryDialog({ mode, id, onClose }: CatalogDialogProps) {
  const category = useCategoryStore((s) => (mode === 'edit' && id ? s.categories.find((c) => c.id === id) : undefined));
  const fetchCategories = useCategoryStore((s) => s.fetchCategories);
  return (
    <RowDialog mode={mode} section="categories" row={category} fetch={fetchCategories} onClose={onClose}>
      {(row) => (
        <CategoryForm key={row?.id ?? 'new'} mode={mode} id={row?.id ?? null} initial={{ name: row?.name ?? '', icon: row?.icon ?? null }} onClose={onClose} />
      )}
    </RowDialog>
  );
}

function CategoryForm({ mode, id, initial, onClose }: { mode: DialogMode; id: string | null; initial: { name: string; icon: string | null }; onClose: () => void }) {
  const { t } = useI18n();
  const createCategory = useCategoryStore((s) => s.createCategory);
  const updateCategory = useCategoryStore((s) => s.updateCategory);
  const [icon, setIcon] = useState<string | null>(initial.icon);
  const write = (name: string) => {
    const chosen = icon?.trim() ? icon.trim() : null;
    return mode === 'edit' && id ? updateCategory(id, { name, icon: chosen }) : createCategory(name, chosen);
  };
  return (
    <NamedRowForm mode={mode} section="categories" initialName={initial.name} write={write} onClose={onClose}>
      <div className="grid gap-1.5">
        <span className="text-sm font-medium">{t('catalog.categories.iconLabel')}</span>
        <IconPicker value={icon} onChange={setIcon} placeholder={t('catalog.categories.iconPlaceholder')} />
      </div>
    </NamedRowForm>
  );
}

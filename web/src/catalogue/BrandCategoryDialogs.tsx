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

export function BrandDialog({ mode, id, onClose }: CatalogDialogProps) {
  const { t } = useI18n();
  const brand = useBrandStore((s) => (mode === 'edit' && id ? s.brands.find((b) => b.id === id) : undefined));
  const fetchBrands = useBrandStore((s) => s.fetchBrands);
  useEffect(() => {
    if (mode === 'edit' && !brand) void fetchBrands(true);
  }, [mode, brand, fetchBrands]);
  const title = t(mode === 'add' ? 'catalog.brands.addTitle' : 'catalog.brands.editTitle');
  if (mode === 'edit' && !brand) return <Loading title={title} onClose={onClose} />;
  return (
    <BrandForm
      key={brand?.id ?? 'new'}
      mode={mode}
      id={brand?.id ?? null}
      initial={{ name: brand?.name ?? '', description: brand?.description ?? '', website: brand?.website ?? '' }}
      onClose={onClose}
    />
  );
}

function BrandForm({ mode, id, initial, onClose }: { mode: DialogMode; id: string | null; initial: { name: string; description: string; website: string }; onClose: () => void }) {
  const { t } = useI18n();
  const fieldId = useId();
  const createBrand = useBrandStore((s) => s.createBrand);
  const updateBrand = useBrandStore((s) => s.updateBrand);
  const [name, setName] = useState(initial.name);
  const [description, setDescription] = useState(initial.description);
  const [website, setWebsite] = useState(initial.website);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    setBusy(true);
    try {
      const fields = { name: name.trim(), description: trimmedOrNull(description), website: trimmedOrNull(website) };
      if (mode === 'edit' && id) await updateBrand(id, fields);
      else await createBrand(fields);
      onClose();
    } catch (err) {
      setError(errorText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };
  return (
    <DialogShell
      title={t(mode === 'add' ? 'catalog.brands.addTitle' : 'catalog.brands.editTitle')}
      description={t(mode === 'add' ? 'catalog.brands.addDesc' : 'catalog.brands.editDesc')}
      busy={busy}
      canSave={!!name.trim()}
      onSubmit={() => void save()}
      onClose={onClose}
    >
      <Field label={t('catalog.brands.nameLabel')} htmlFor={`${fieldId}-name`} error={error}>
        <input
          id={`${fieldId}-name`}
          className={inputClass}
          value={name}
          required
          autoFocus
          aria-invalid={error ? true : undefined}
          placeholder={t('catalog.brands.namePlaceholder')}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
        />
      </Field>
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
    </DialogShell>
  );
}

export function CategoryDialog({ mode, id, onClose }: CatalogDialogProps) {
  const { t } = useI18n();
  const category = useCategoryStore((s) => (mode === 'edit' && id ? s.categories.find((c) => c.id === id) : undefined));
  const fetchCategories = useCategoryStore((s) => s.fetchCategories);
  useEffect(() => {
    if (mode === 'edit' && !category) void fetchCategories(true);
  }, [mode, category, fetchCategories]);
  const title = t(mode === 'add' ? 'catalog.categories.addTitle' : 'catalog.categories.editTitle');
  if (mode === 'edit' && !category) return <Loading title={title} onClose={onClose} />;
  return (
    <CategoryForm
      key={category?.id ?? 'new'}
      mode={mode}
      id={category?.id ?? null}
      initial={{ name: category?.name ?? '', icon: category?.icon ?? null }}
      onClose={onClose}
    />
  );
}

function CategoryForm({ mode, id, initial, onClose }: { mode: DialogMode; id: string | null; initial: { name: string; icon: string | null }; onClose: () => void }) {
  const { t } = useI18n();
  const fieldId = useId();
  const createCategory = useCategoryStore((s) => s.createCategory);
  const updateCategory = useCategoryStore((s) => s.updateCategory);
  const [name, setName] = useState(initial.name);
  const [icon, setIcon] = useState<string | null>(initial.icon);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    setBusy(true);
    try {
      const chosen = icon?.trim() ? icon.trim() : null;
      if (mode === 'edit' && id) await updateCategory(id, { name: name.trim(), icon: chosen });
      else await createCategory(name.trim(), chosen);
      onClose();
    } catch (err) {
      setError(errorText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };
  return (
    <DialogShell
      title={t(mode === 'add' ? 'catalog.categories.addTitle' : 'catalog.categories.editTitle')}
      description={t(mode === 'add' ? 'catalog.categories.addDesc' : 'catalog.categories.editDesc')}
      busy={busy}
      canSave={!!name.trim()}
      onSubmit={() => void save()}
      onClose={onClose}
    >
      <Field label={t('catalog.categories.nameLabel')} htmlFor={`${fieldId}-name`} error={error}>
        <input
          id={`${fieldId}-name`}
          className={inputClass}
          value={name}
          required
          autoFocus
          aria-invalid={error ? true : undefined}
          placeholder={t('catalog.categories.namePlaceholder')}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
        />
      </Field>
      <div className="grid gap-1.5">
        <span className="text-sm font-medium">{t('catalog.categories.iconLabel')}</span>
        <IconPicker value={icon} onChange={setIcon} placeholder={t('catalog.categories.iconPlaceholder')} />
      </div>
    </DialogShell>
  );
}

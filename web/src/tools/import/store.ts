/**
 * The import store shared by the import screens: which step the user is on,
 * what was read, the plan, the progress of a run and its result. Nothing
 * is written to the database before the phase "importing".
 */
import { create } from 'zustand';
import { translate } from '../../i18n';
import { BundleFormatError, bundleToImportInput, countBundle, readCatalogBundle, type CatalogBundle } from './bundle';
import { buildImportPlan } from './plan';
import { readImportWorkbook } from './read';
import { applyImportPlan } from './run';
import type { ImportPlan, ImportProgress, ImportResult, SheetRead } from './types';

export type ImportStorePhase = 'idle' | 'parsing' | 'preview' | 'importing' | 'done' | 'error';

export type ImportSource =
  | { kind: 'sheet'; label: string; sheets: SheetRead[]; ignoredSheets: string[] }
  | { kind: 'bundle'; label: string; bundle: CatalogBundle };

interface ImportState {
  phase: ImportStorePhase;
  source: ImportSource | null;
  plan: ImportPlan | null;
  result: ImportResult | null;
  progress: ImportProgress | null;
  error: string | null;
  applyChanges: boolean;
  loadSheet: (file: File) => Promise<void>;
  loadBundle: (file: File) => Promise<void>;
  setApplyChanges: (on: boolean) => void;
  runImport: () => Promise<void>;
  reset: () => void;
}

const initial = { phase: 'idle' as const, source: null, plan: null, result: null, progress: null, error: null, applyChanges: false };

/** A failure as the screen shows it: a bundle's own refusals in the reader's language, anything else as its message. */
const messageOf = (err: unknown) =>
  err instanceof BundleFormatError ? translate(`settings.dataTools.${err.code}`, err.params) : err instanceof Error ? err.message : String(err);

export const useImportStore = create<ImportState>()((set, get) => ({
  ...initial,

  loadSheet: async (file) => {
    set({ ...initial, phase: 'parsing' });
    try {
      const read = await readImportWorkbook(file);
      const source: ImportSource = { kind: 'sheet', label: file.name, sheets: read.sheetsRead, ignoredSheets: read.sheetsIgnored };
      const { input } = read;
      if (!input.products.length && !input.customers.length && !input.suppliers.length && !input.expenseCategories.length) {
        const error = read.sheetsEmpty.length ? translate('importData.emptySheets', { sheets: read.sheetsEmpty.join(', ') }) : translate('importData.noDataFound');
        set({ phase: 'error', error, source });
        return;
      }
      const plan = await buildImportPlan(input);
      set({ phase: 'preview', plan, source });
    } catch (err) {
      console.error('[import] sheet parse failed:', err);
      set({ phase: 'error', error: messageOf(err) });
    }
  },

  loadBundle: async (file) => {
    set({ ...initial, phase: 'parsing' });
    try {
      const bundle = await readCatalogBundle(file);
      if (Object.values(countBundle(bundle)).every((n) => n === 0)) {
        set({ phase: 'error', error: translate('settings.dataTools.emptyBundle') });
        return;
      }
      const plan = await buildImportPlan(bundleToImportInput(bundle));
      const name = bundle.source?.businessName;
      set({ phase: 'preview', plan, source: { kind: 'bundle', label: typeof name === 'string' ? name : file.name, bundle } });
    } catch (err) {
      console.error('[import] bundle read failed:', err);
      set({ phase: 'error', error: messageOf(err) });
    }
  },

  setApplyChanges: (on) => {
    set({ applyChanges: on });
  },

  runImport: async () => {
    const { plan, applyChanges } = get();
    if (!plan) return;
    set({ phase: 'importing', progress: null, error: null });
    try {
      const result = await applyImportPlan(plan, {
        applyChanges,
        onProgress: (progress) => {
          set({ progress });
        },
      });
      // The run's end told the stores of what it changed: each refreshes what it holds once.
      set({ phase: 'done', result });
    } catch (err) {
      console.error('[import] apply failed:', err);
      set({ phase: 'error', error: messageOf(err), progress: null });
    }
  },

  reset: () => {
    set({ ...initial });
  },
}));

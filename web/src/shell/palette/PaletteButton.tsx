import { Search } from 'lucide-react';
import { useI18n } from '../../i18n';
import { usePaletteStore } from './store';

/** The search icon of the narrow header: opens the command palette. */
export function PaletteButton() {
  const { t } = useI18n();
  const open = usePaletteStore((s) => s.setOpen);
  return (
    <button
      type="button"
      aria-label={t('search.open')}
      title={t('search.open')}
      className="ms-auto flex size-9 items-center justify-center rounded-full hover:bg-muted"
      onClick={() => {
        open(true);
      }}
      data-open-palette
    >
      <Search className="size-4" />
    </button>
  );
}

/**
 * Settings as pages ("/settings" and "/settings/:section") and as the
 * two-pane dialog. Both read the one section registry and the one search,
 * and show the same panels; a section whose panel is not built yet shows
 * the plain "coming" panel.
 */
import { ArrowLeft, ChevronRight, Search, X } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState, type ComponentType, type KeyboardEvent } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router';
import { useBusinessSettingsStore } from '../../access';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { useToastStore } from '../../ui/toasts';
import { useSettingsStore } from '../../settings/store';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import type { SectionValue, SettingsSearchHit, SettingsSection } from '../sections';
import { accessErrorKey } from '../staff';
import { AppearancePanel } from './panels/AppearancePanel';
import { BackupSettingsPanel } from './panels/BackupPanel';
import { BusinessDetailsPanel, BusinessModelPanel, ProfilePanel } from './panels/ProfilePanels';
import { FeaturesPanel } from './panels/FeaturesPanel';
import { NotificationsPanel } from './panels/NotificationsPanel';
import { PrintingPanel } from './panels/PrintingPanel';
import { WhatsNewPanel } from './panels/WhatsNewPanel';
import { SpecialReportsSettingsPanel } from '../../reports/special/screens/SpecialReportsSettingsPanel';
import { OrganizationPanel } from '../../sync/screens/OrganizationPanel';
import { CloudSyncPanel } from '../../sync/screens/CloudSyncPanel';
import { DevicesPanel } from '../../sync/screens/DevicesPanel';
import { useListedSettingsSections, useSettingsNavigate, useSettingsSearch, useSettingsSections } from './settingsHooks';

// Development builds only: in a release build the switch is the constant false and the import, with all
// of the developer tools behind it, is left out of the bundle.
const DeveloperPanel = __QM_DEV_TOOLS__ ? lazy(() => import('./panels/DeveloperPanel').then((m) => ({ default: m.DeveloperPanel }))) : null;

function DeveloperSection() {
  return DeveloperPanel ? (
    <Suspense fallback={null}>
      <DeveloperPanel />
    </Suspense>
  ) : null;
}

/** The built panels; every other section shows the coming panel until its own lands. */
const PANELS: Partial<Readonly<Record<SectionValue, ComponentType<{ open: (section: SectionValue) => void }>>>> = {
  appearance: AppearancePanel,
  features: FeaturesPanel,
  notifications: NotificationsPanel,
  printing: PrintingPanel,
  profile: ProfilePanel,
  'business-details': BusinessDetailsPanel,
  'business-model': BusinessModelPanel,
  backup: BackupSettingsPanel,
  'special-reports': SpecialReportsSettingsPanel,
  'cloud-sync': CloudSyncPanel,
  devices: DevicesPanel,
  organization: OrganizationPanel,
  'whats-new': WhatsNewPanel,
  ...(DeveloperPanel ? { developer: DeveloperSection } : {}),
};

/** Stable setters of the device and business settings (store methods, called through the store). */
const setActiveTabOf = (tab: string | null) => {
  useSettingsStore.getState().setActiveTab(tab);
};
const setHighlightOf = (label: string | null) => {
  useSettingsStore.getState().setSettingsHighlight(label);
};
const clearSaveErrorOf = () => {
  useBusinessSettingsStore.getState().clearSaveError();
};

function ComingPanel({ section }: { section: SettingsSection }) {
  const { t } = useI18n();
  return (
    <section className="flex min-h-[30vh] flex-col items-center justify-center gap-2 p-8 text-center" data-coming={`Settings / ${section.value}`}>
      <h2 className="text-lg font-semibold">{t(section.label)}</h2>
      <p className="text-muted-foreground">{t('setup.comingSoon')}</p>
    </section>
  );
}

function SectionPanel({ section, open }: { section: SettingsSection; open: (section: SectionValue) => void }) {
  const Panel = PANELS[section.value];
  return Panel ? <Panel open={open} /> : <ComingPanel section={section} />;
}

/** A failed business-settings save shows its reason; the store has already put the stored value back. */
function useSaveErrorToast(): void {
  const saveError = useBusinessSettingsStore((s) => s.saveError);
  const clear = clearSaveErrorOf;
  const { t } = useI18n();
  useEffect(() => {
    if (!saveError) return;
    const known = accessErrorKey(saveError);
    useToastStore.getState().show(known ? t(known) : `${t('common.errorPrefix')}${saveError}`, 'error');
    clear();
  }, [saveError, clear, t]);
}

function SearchBox({
  query,
  setQuery,
  hits,
  pick,
  inputRef,
}: {
  query: string;
  setQuery: (q: string) => void;
  hits: SettingsSearchHit[];
  pick: (hit: SettingsSearchHit) => void;
  inputRef?: React.RefObject<HTMLInputElement | null>;
}) {
  const { t } = useI18n();
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && hits[0]) {
      e.preventDefault();
      pick(hits[0]);
    } else if (e.key === 'Escape' && query) {
      e.preventDefault();
      e.stopPropagation();
      setQuery('');
    }
  };
  return (
    <div className="relative">
      <Search className="pointer-events-none absolute start-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input
        ref={inputRef}
        type="search"
        data-settings-search
        aria-label={t('settings.search.placeholder')}
        placeholder={t('settings.search.placeholder')}
        className="ps-9 pe-9"
        value={query}
        onChange={(e) => { setQuery(e.target.value); }}
        onKeyDown={onKeyDown}
      />
      {query ? (
        <button type="button" aria-label={t('settings.search.clear')} className="absolute end-2 top-1/2 -translate-y-1/2 text-muted-foreground" onClick={() => { setQuery(''); }}>
          <X className="size-4" />
        </button>
      ) : null}
    </div>
  );
}

function SearchHits({ query, hits, pick }: { query: string; hits: SettingsSearchHit[]; pick: (hit: SettingsSearchHit) => void }) {
  const { t } = useI18n();
  const sections = useSettingsSections();
  if (hits.length === 0) {
    return (
      <div className="py-10 text-center" data-settings-no-hits>
        <p className="font-medium">{t('settings.search.empty').replace('{query}', query)}</p>
        <p className="text-sm text-muted-foreground">{t('settings.search.emptyHint')}</p>
      </div>
    );
  }
  return (
    <ul className="divide-y rounded-lg border" data-settings-hits>
      {hits.map((hit) => {
        const section = sections.find((s) => s.value === hit.section);
        return (
          <li key={hit.key}>
            <button type="button" className="flex w-full items-center gap-3 px-4 py-3 text-start hover:bg-muted" data-hit={hit.key} onClick={() => { pick(hit); }}>
              <div className="min-w-0 flex-1">
                <div className="font-medium">{hit.label}</div>
                {hit.description ? <div className="truncate text-xs text-muted-foreground">{hit.description}</div> : null}
              </div>
              {section && hit.highlight ? <span className="shrink-0 text-xs text-muted-foreground">{t(section.label)}</span> : null}
              <ChevronRight className="size-4 shrink-0 text-muted-foreground rtl:rotate-180" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function SettingsIndexPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const sections = useListedSettingsSections();
  const [query, setQuery] = useState('');
  const hits = useSettingsSearch(query);
  const setHighlight = setHighlightOf;
  const setActiveTab = setActiveTabOf;
  const open = (section: SectionValue, highlight: string | null) => {
    setHighlight(highlight);
    setActiveTab(section);
    void navigate(`/settings/${section}`);
  };
  const pick = (hit: SettingsSearchHit) => {
    setQuery('');
    open(hit.section, hit.highlight ?? null);
  };
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4" data-page="settings">
      <header>
        <h1 className="text-xl font-semibold">{t('settings.title')}</h1>
        <p className="text-sm text-muted-foreground">{t('settings.subtitle')}</p>
      </header>
      <SearchBox query={query} setQuery={setQuery} hits={hits} pick={pick} />
      {query.trim() ? (
        <SearchHits query={query} hits={hits} pick={pick} />
      ) : (
        <ul className="divide-y rounded-lg border" data-settings-sections>
          {sections.map((section) => (
            <li key={section.value}>
              <button type="button" data-section={section.value} className="flex w-full items-center gap-3 px-4 py-3 text-start hover:bg-muted" onClick={() => { open(section.value, null); }}>
                <div className="min-w-0 flex-1">
                  <div className="font-medium">{t(section.label)}</div>
                  <div className="text-xs text-muted-foreground">{t(section.description)}</div>
                </div>
                <ChevronRight className="size-4 shrink-0 text-muted-foreground rtl:rotate-180" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function SettingsSectionPage() {
  const { t } = useI18n();
  const { section: value } = useParams();
  const navigate = useNavigate();
  const sections = useSettingsSections();
  const go = useSettingsNavigate();
  useSaveErrorToast();
  const section = sections.find((s) => s.value === value);
  if (!section) return <Navigate to="/settings" replace />;
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4" data-page={`settings-${section.value}`}>
      <header className="flex items-center gap-2">
        <button type="button" aria-label={t('common.back')} className="rounded-md p-1 hover:bg-muted" onClick={() => void navigate('/settings')}>
          <ArrowLeft className="size-5 rtl:rotate-180" />
        </button>
        <h1 className="text-xl font-semibold">{t(section.label)}</h1>
      </header>
      <SectionPanel section={section} open={go} />
    </div>
  );
}

/** The two-pane settings dialog (dialog id "settings"). */
export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const sections = useListedSettingsSections();
  const all = useSettingsSections();
  const activeTab = useSettingsStore((s) => s.activeTab);
  const setActiveTab = setActiveTabOf;
  const setHighlight = setHighlightOf;
  const [query, setQuery] = useState('');
  const hits = useSettingsSearch(query);
  const searchRef = useRef<HTMLInputElement>(null);
  useSaveErrorToast();
  // Hidden sections (opened from a panel) stay active while they are visible at all.
  const active = all.find((s) => s.value === activeTab) ?? sections[0];
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => { window.removeEventListener('keydown', onKey, true); };
  }, []);
  const open = (section: SectionValue) => { setActiveTab(section); };
  const pick = (hit: SettingsSearchHit) => {
    setQuery('');
    setHighlight(hit.highlight ?? null);
    setActiveTab(hit.section);
  };
  return (
    <Dialog
      open
      onOpenChange={(o) => {
        if (!o) onClose();
      }}
    >
      <DialogContent className="h-[85vh] max-w-5xl gap-0 overflow-hidden p-0 sm:max-w-5xl" data-dialog="settings">
        <div className="flex h-full min-h-0">
          <nav className="w-56 shrink-0 overflow-y-auto border-e bg-muted/30 p-2">
            <DialogTitle className="px-2 py-2 text-base">{t('settings.title')}</DialogTitle>
            <DialogDescription className="sr-only">{t('settings.subtitle')}</DialogDescription>
            {sections.map((section) => (
              <button
                key={section.value}
                type="button"
                data-section={section.value}
                aria-current={active?.value === section.value ? 'page' : undefined}
                onClick={() => { open(section.value); }}
                className={mergeClassNames('block w-full rounded-md px-2 py-1.5 text-start text-sm hover:bg-muted', active?.value === section.value && 'bg-background font-medium shadow-sm')}
              >
                {t(section.label)}
              </button>
            ))}
          </nav>
          <div className="flex min-w-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
            <SearchBox query={query} setQuery={setQuery} hits={hits} pick={pick} inputRef={searchRef} />
            {query.trim() ? <SearchHits query={query} hits={hits} pick={pick} /> : active ? <SectionPanel section={active} open={open} /> : null}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The developer section (development builds only; the settings screen
 * imports this file behind the build's developer-tools switch): the complete
 * demo business, the quick seeders and the full reset. Each card runs one generator at a time, shows
 * its running text meanwhile, and turns a failure into its failure toast;
 * a generator writes all or nothing, so a failed run leaves no rows.
 */
import { DatabaseIcon, Loader2Icon, PackageIcon, ReceiptIcon, ShoppingCartIcon, TriangleAlertIcon } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../../../i18n';
import type { MessageKey } from '../../../messages/types';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { SegmentedControl, SettingsSection } from '../../../ui/form';
import { fullReset, seedFullSystem, seedInvoices, seedOrders, seedProducts, type SeedPresetName } from '../../devtools';

const toast = (text: string, kind: 'success' | 'error' | 'info' = 'info') => {
  useToastStore.getState().show(text, kind);
};

interface SeederCard {
  id: string;
  icon: React.ReactNode;
  title: MessageKey;
  description: MessageKey;
  counts: readonly number[];
  preselected: number;
  countLabel: MessageKey;
  running: MessageKey;
  done: MessageKey;
  failed: MessageKey;
  logTag: string;
  run: (count: number) => Promise<number>;
}

const SEEDERS: readonly SeederCard[] = [
  {
    id: 'products', icon: <PackageIcon />, title: 'settings.dev.seedProducts', description: 'settings.dev.seedProductsDesc',
    counts: [50, 100, 250, 500, 1000], preselected: 50, countLabel: 'settings.dev.productsLabel', running: 'settings.dev.seedingProducts',
    done: 'settings.dev.seededProducts', failed: 'settings.dev.seedProductsFailed', logTag: '[seedProducts]', run: (n) => seedProducts(n),
  },
  {
    id: 'orders', icon: <ShoppingCartIcon />, title: 'settings.dev.seedOrders', description: 'settings.dev.seedOrdersDesc',
    counts: [100, 200, 500, 1000, 2000], preselected: 200, countLabel: 'settings.dev.ordersLabel', running: 'settings.dev.seedingOrders',
    done: 'settings.dev.seededOrders', failed: 'settings.dev.seedOrdersFailed', logTag: '[seedOrders]', run: (n) => seedOrders(n),
  },
  {
    id: 'invoices', icon: <ReceiptIcon />, title: 'settings.dev.seedInvoices', description: 'settings.dev.seedInvoicesDesc',
    counts: [25, 50, 100, 250, 500], preselected: 50, countLabel: 'settings.dev.invoicesLabel', running: 'settings.dev.seedingInvoices',
    done: 'settings.dev.seededInvoices', failed: 'settings.dev.seedInvoicesFailed', logTag: '[seedInvoices]', run: (n) => seedInvoices(n),
  },
];

function Seeder({ card, busy, setBusy }: { card: SeederCard; busy: string | null; setBusy: (id: string | null) => void }) {
  const { t } = useI18n();
  const [count, setCount] = useState(String(card.preselected));
  const running = busy === card.id;
  const start = async () => {
    setBusy(card.id);
    try {
      const made = await card.run(Number(count));
      toast(`${made} ${t(card.done)}`, 'success');
    } catch (err) {
      console.error(card.logTag, err);
      toast(t(card.failed) + errorTextWithCauses(err), 'error');
    } finally {
      setBusy(null);
    }
  };
  return (
    <SettingsSection title={t(card.title)} icon={card.icon} description={t(card.description)}>
      <div className="flex flex-wrap items-center gap-3" data-dev-seeder={card.id}>
        <SegmentedControl
          options={card.counts.map((n) => ({ value: String(n), label: String(n) }))}
          value={count}
          onChange={setCount}
          disabled={busy !== null}
        />
        <span className="text-sm text-muted-foreground">{t(card.countLabel)}</span>
        <Button onClick={() => void start()} disabled={busy !== null} data-dev-run={card.id}>
          {running ? <Loader2Icon className="animate-spin" /> : null}
          {running ? t(card.running) : t(card.title)}
        </Button>
      </div>
    </SettingsSection>
  );
}

const PRESET_CHOICES: readonly { value: SeedPresetName; label: string }[] = [
  { value: 'light', label: 'Light (fast)' },
  { value: 'standard', label: 'Standard' },
  { value: 'heavy', label: 'Heavy (lots of data)' },
];

const COMPLETE_CONFIRM =
  'Generate a complete demo business (brands, products, stock, customers, suppliers, purchases, invoices, orders, expenses, recipes, productions & ledgers) across the last 7 days?\n\n' +
  'This ADDS data on top of whatever is already here. For the cleanest reports, run Full Reset first.\n\nContinue?';

function CompleteSystemCard({ busy, setBusy }: { busy: string | null; setBusy: (id: string | null) => void }) {
  const [preset, setPreset] = useState<SeedPresetName>('standard');
  const [progress, setProgress] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const running = busy === 'complete';
  const start = async () => {
    setAsking(false);
    setBusy('complete');
    try {
      const c = await seedFullSystem(preset, setProgress);
      toast(
        `Generated ${c.products} products, ${c.customers} customers, ${c.suppliers} suppliers, ${c.purchases} purchases, ${c.invoices} invoices, ${c.orders} orders, ${c.expenses} expenses.`,
        'success',
      );
      setTimeout(() => { window.location.reload(); }, 1_200);
    } catch (err) {
      console.error('[seedFullSystem]', err);
      toast(`Generate complete system failed: ${errorTextWithCauses(err)}`, 'error');
      setBusy(null);
    } finally {
      setProgress(null);
    }
  };
  return (
    <SettingsSection
      title="Generate Complete System"
      icon={<DatabaseIcon />}
      description="One click builds a realistic demo business across the last 7 days — real-world brands & products, categories, opening stock, price lists, promotions, customers, suppliers, purchases, B2B invoices, POS orders, returns, expenses, recipes, productions, and full customer/supplier ledgers & stock movements. Fills every table so all reports have data. Adds on top of existing data."
    >
      <div className="flex flex-wrap items-center gap-3" data-dev-seeder="complete">
        <SegmentedControl<SeedPresetName> options={PRESET_CHOICES} value={preset} onChange={setPreset} disabled={busy !== null} />
        <Button onClick={() => { setAsking(true); }} disabled={busy !== null} data-dev-run="complete">
          {running ? <Loader2Icon className="animate-spin" /> : null}
          {running ? (progress ?? 'Generating…') : 'Generate Complete System'}
        </Button>
      </div>
      <ConfirmDialog
        open={asking}
        onOpenChange={(open) => { if (!open) setAsking(false); }}
        title="Generate Complete System"
        description={<span className="whitespace-pre-line">{COMPLETE_CONFIRM}</span>}
        confirmText="Generate"
        onConfirm={() => void start()}
      />
    </SettingsSection>
  );
}

export function DeveloperPanel() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [busy, setBusy] = useState<string | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);
  const reset = async () => {
    setBusy('reset');
    try {
      await fullReset();
      toast(t('settings.dev.resetSuccess'), 'success');
      setTimeout(() => {
        void navigate('/');
        window.location.reload();
      }, 1_000);
    } catch (err) {
      toast(t('settings.dev.resetFailed') + errorTextWithCauses(err), 'error');
      setBusy(null);
    }
  };
  return (
    <div className="flex flex-col gap-4" data-dev-panel>
      <header>
        <h2 className="text-lg font-semibold">{t('settings.dev.title')}</h2>
        <p className="text-sm text-muted-foreground">{t('settings.dev.subtitle')}</p>
      </header>
      <CompleteSystemCard busy={busy} setBusy={setBusy} />
      {SEEDERS.map((card) => (
        <Seeder key={card.id} card={card} busy={busy} setBusy={setBusy} />
      ))}
      <SettingsSection title={t('settings.dev.fullReset')} icon={<TriangleAlertIcon />} description={t('settings.dev.fullResetDesc')}>
        <Button variant="destructive" onClick={() => { setConfirmReset(true); }} disabled={busy !== null} data-dev-reset>
          {busy === 'reset' ? <Loader2Icon className="animate-spin" /> : null}
          {busy === 'reset' ? t('settings.dev.resetting') : t('settings.dev.fullReset')}
        </Button>
      </SettingsSection>
      <ConfirmDialog
        open={confirmReset}
        onOpenChange={setConfirmReset}
        title={t('settings.dev.fullReset')}
        description={t('settings.dev.resetConfirm')}
        confirmText={t('settings.dev.fullReset')}
        cancelText={t('common.cancel')}
        onConfirm={() => {
          setConfirmReset(false);
          void reset();
        }}
      />
    </div>
  );
}

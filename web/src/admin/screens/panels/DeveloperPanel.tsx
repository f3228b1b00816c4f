/**
 * The developer section (development builds only; the settings screen
 * imports this file behind the build's developer-tools switch): the quick
 * seeders and the full reset. Each card runs one generator at a time, shows
 * its running text meanwhile, and turns a failure into its failure toast;
 * a generator writes all or nothing, so a failed run leaves no rows.
 */
import { DatabaseIcon, Loader2Icon, PackageIcon, ReceiptIcon, ShoppingCartIcon, TriangleAlertIcon } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../../../i18n';
import type { MessageKey } from '../../../messages/types';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { useToastStore } from '../../../notifications';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { SegmentedControl, SettingsSection } from '../../../ui/form';
import { fullReset, seedInvoices, seedOrders, seedProducts } from '../../devtools';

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
      <SettingsSection title="Generate Complete System" icon={<DatabaseIcon />}>
        <p className="text-sm text-muted-foreground" data-coming="Settings / developer / complete system">{t('setup.comingSoon')}</p>
      </SettingsSection>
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

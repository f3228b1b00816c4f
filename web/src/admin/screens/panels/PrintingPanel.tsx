/**
 * Printing: quick print (the desktop's kiosk switch, applied by a restart),
 * receipt paper, print darkness, the receipt footer and the invoice terms;
 * and the counter's weighing scale, the other device a desktop till drives.
 */
import { Printer, ScrollText } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getDefaultInvoiceTerms, useBusinessSettingsStore, useCapability, type PrintInk, type ReceiptWidth } from '../../../access';
import { isMobileUserAgent } from '../../../diagnostics';
import { invoke } from '../../../host';
import { useI18n } from '../../../i18n';
import type { MessageKey } from '../../../messages/types';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { SegmentedControl, SettingsRow, SettingsSection, Switch, Textarea } from '../../../ui/form';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { scaleHostAvailable } from '../../../pos/devices/scale';
import { ScaleSection } from './ScaleSection';

const INK_LINES: Readonly<Record<PrintInk, string>> = { normal: '1px solid #e9e9ec', dark: '1px solid #5c5c5c', bold: '1.5px solid #000000' };

function QuickPrintRow() {
  const { t } = useI18n();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [asking, setAsking] = useState<{ previous: boolean } | null>(null);
  const fail = (err: unknown, restore: boolean) => {
    useToastStore.getState().show(errorTextWithCauses(err), 'error');
    setEnabled(restore);
  };
  useEffect(() => {
    invoke<boolean>('get_kiosk_printing')
      .then((value) => {
        setEnabled(value);
      })
      .catch((err: unknown) => { fail(err, false); });
  }, []);
  const change = async (next: boolean) => {
    const previous = enabled ?? false;
    setEnabled(next);
    try {
      await invoke('set_kiosk_printing', { enabled: next });
      setAsking({ previous });
    } catch (err) {
      fail(err, previous);
    }
  };
  return (
    <>
      <SettingsRow
        label={t('settings.printing.kioskMode')}
        description={t('settings.printing.kioskDesc')}
        control={
          <Switch
            aria-label={t('settings.printing.kioskMode')}
            disabled={enabled === null}
            checked={enabled ?? false}
            onCheckedChange={(next) => void change(next)}
          />
        }
      />
      <ConfirmDialog
        open={asking !== null}
        onOpenChange={(open) => {
          if (!open) setAsking(null);
        }}
        title={t('settings.printing.kioskRestartTitle')}
        description={t('settings.printing.kioskRestartDesc')}
        confirmText={t('settings.printing.kioskRestartConfirm')}
        confirmVariant="default"
        onConfirm={() => {
          invoke('relaunch_app').catch((err: unknown) => { fail(err, asking?.previous ?? false); });
        }}
        onCancel={() => {
          // Not restarting: the stored flag goes back to what this session runs with.
          const previous = asking?.previous ?? false;
          invoke('set_kiosk_printing', { enabled: previous })
            .then(() => { setEnabled(previous); })
            .catch((err: unknown) => { fail(err, previous); });
        }}
      />
    </>
  );
}

/** A text box that saves when it is left. */
function SavedOnLeave({ label, value, onSave, placeholder }: { label: string; value: string; onSave: (v: string) => void; placeholder?: string }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <Textarea
      aria-label={label}
      placeholder={placeholder}
      value={text ?? value}
      rows={3}
      onChange={(e) => { setText(e.target.value); }}
      onBlur={() => {
        if (text !== null && text !== value) onSave(text);
        setText(null);
      }}
    />
  );
}

export function PrintingPanel() {
  const { t } = useI18n();
  const s = useBusinessSettingsStore();
  const pos = useCapability('pos');
  const invoices = useCapability('sales_invoices');
  // Silent printing is the desktop's, not a phone's; the scale needs the desktop application itself.
  const desktop = !isMobileUserAgent();
  const widths: { value: ReceiptWidth; label: MessageKey }[] = [
    ...(s.receiptWidth === '58mm' ? [{ value: '58mm' as const, label: 'settings.printing.paper58' as const }] : []),
    ...(s.receiptWidth === '76mm' ? [{ value: '76mm' as const, label: 'settings.printing.paper76' as const }] : []),
    { value: '80mm', label: 'settings.printing.paper80' },
    { value: '112mm', label: 'settings.printing.paper112' },
    { value: 'A4', label: 'settings.printing.paperA4' },
  ];
  const inks: { value: PrintInk; label: MessageKey; desc: MessageKey }[] = [
    { value: 'normal', label: 'settings.printing.inkNormal', desc: 'settings.printing.inkNormalDesc' },
    { value: 'dark', label: 'settings.printing.inkDark', desc: 'settings.printing.inkDarkDesc' },
    { value: 'bold', label: 'settings.printing.inkBold', desc: 'settings.printing.inkBoldDesc' },
  ];
  const defaultTerms = getDefaultInvoiceTerms(s.business?.country ?? null);
  return (
    <div className="grid gap-4" data-panel="printing">
      {desktop ? (
        <SettingsSection title={t('settings.printing.kioskSection')} icon={<Printer />} flush>
          <QuickPrintRow />
        </SettingsSection>
      ) : null}
      <SettingsSection title={t('settings.printing.paperSection')} icon={desktop ? <ScrollText /> : <Printer />} flush>
        {pos ? (
          <SettingsRow
            label={t('settings.printing.paperWidth')}
            description={t('settings.printing.paperWidthDesc')}
            stack
            control={<SegmentedControl options={widths.map((w) => ({ value: w.value, label: t(w.label) }))} value={s.receiptWidth} onChange={(v) => {
                s.setReceiptWidth(v);
              }} />}
          />
        ) : null}
        <SettingsRow
          label={t('settings.printing.inkSection')}
          description={t('settings.printing.inkDesc')}
          stack
          control={
            <div role="group" aria-label={t('settings.printing.inkLabel')}>
              <SegmentedControl options={inks.map((i) => ({ value: i.value, label: t(i.label) }))} value={s.printInk} onChange={(v) => {
                s.setPrintInk(v);
              }} />
            </div>
          }
        />
        <figure className="mx-4 mb-3 grid gap-1">
          <figcaption className="text-xs text-muted-foreground" data-ink-desc>
            {t('settings.printing.inkSampleLabel')}: {t(inks.find((i) => i.value === s.printInk)?.desc ?? 'settings.printing.inkNormalDesc')}
          </figcaption>
          <div className="paper rounded-md border p-3 font-mono text-xs text-black" data-ink-sample={s.printInk}>
            <div className="flex justify-between pb-1" style={{ borderBottom: INK_LINES[s.printInk] }}>
              <span>{t('settings.printing.inkSampleItem')}</span>
              <span>250</span>
            </div>
            <div className="flex justify-between pt-1 font-semibold">
              <span>{t('settings.printing.inkSampleTotal')}</span>
              <span>250</span>
            </div>
          </div>
        </figure>
      </SettingsSection>
      {pos && scaleHostAvailable() ? <ScaleSection /> : null}
      {pos || invoices ? (
        <SettingsSection title={t('settings.receipt.title')} flush>
          {pos ? (
            <SettingsRow
              label={t('settings.receipt.footerLabel')}
              description={t('settings.receipt.footerDesc')}
              stack
              control={<SavedOnLeave label={t('settings.receipt.footerLabel')} value={s.receiptFooter} onSave={(v) => {
                s.setReceiptFooter(v);
              }} placeholder={t('settings.receipt.footerPlaceholder')} />}
            />
          ) : null}
          {invoices ? (
            <SettingsRow
              label={t('settings.receipt.invoiceTermsLabel')}
              description={t('settings.receipt.invoiceTermsDesc')}
              stack
              control={
                <div className="grid gap-2">
                  <SavedOnLeave label={t('settings.receipt.invoiceTermsLabel')} value={s.invoiceTerms} onSave={(v) => {
                s.setInvoiceTerms(v);
              }} placeholder={t('settings.receipt.invoiceTermsPlaceholder')} />
                  {s.invoiceTerms !== defaultTerms ? (
                    <Button variant="outline" size="sm" onClick={() => { s.setInvoiceTerms(defaultTerms); }}>
                      {t('settings.receipt.invoiceTermsRestore')}
                    </Button>
                  ) : null}
                </div>
              }
            />
          ) : null}
        </SettingsSection>
      ) : null}
    </div>
  );
}

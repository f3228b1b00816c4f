/** The counter's keys, listed for the cashier. */
import { KeyboardIcon } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../../ui/dialog';

interface Row {
  keys: string;
  label: string;
}

export function ShortcutPanel({ canDiscount, cashCounter }: { canDiscount: boolean; cashCounter: boolean }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const groups: { title: string; rows: Row[]; hints?: string[] }[] = [
    {
      title: t('pos.cart'),
      rows: [
        { keys: 'Ctrl + S', label: t('pos.shortcuts.searchProducts') },
        ...(canDiscount ? [{ keys: 'Enter', label: t('pos.shortcuts.goToTotal') }] : []),
        { keys: 'Ctrl + D', label: t('pos.shortcuts.removeLast') },
        { keys: 'Ctrl + N', label: t('pos.shortcuts.newCart') },
        { keys: 'Ctrl + 1 … 9', label: t('pos.shortcuts.switchCart') },
      ],
    },
    {
      title: t('pos.shortcuts.takePayment'),
      rows: [
        { keys: 'Ctrl + Q', label: t('pos.card') },
        { keys: 'Ctrl + W', label: t('pos.cash') },
        { keys: 'Ctrl + E', label: t('pos.ewallet') },
        { keys: 'Ctrl + U', label: t('pos.payment.splitCredit') },
        ...(canDiscount ? [{ keys: 'Enter, Enter', label: t('pos.cash') }] : []),
      ],
      hints: canDiscount ? [t('pos.shortcuts.doubleEnter'), t('pos.shortcuts.noCtrlOnTotal')] : [],
    },
    ...(cashCounter
      ? [
          {
            title: t('pos.cashCounter.title'),
            rows: [
              { keys: 'Alt + 1 … 7', label: t('pos.shortcuts.addNote') },
              { keys: '+', label: t('pos.shortcuts.jumpToAmount') },
              ...(canDiscount ? [{ keys: 'Enter', label: t('pos.shortcuts.amountToTotal') }] : []),
            ],
          },
        ]
      : []),
    {
      title: t('pos.shortcuts.afterSale'),
      rows: [
        { keys: 'P', label: t('pos.shortcuts.reprint') },
        { keys: 'C', label: t('pos.shortcuts.voidSale') },
      ],
    },
  ];
  return (
    <>
      <Button size="icon-sm" variant="ghost" aria-label={t('pos.shortcuts.title')} title={t('pos.shortcuts.title')} onClick={() => { setOpen(true); }} data-shortcuts-button>
        <KeyboardIcon />
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent data-shortcuts>
          <DialogHeader>
            <DialogTitle>{t('pos.shortcuts.title')}</DialogTitle>
          </DialogHeader>
          <div className="grid gap-4 sm:grid-cols-2">
            {groups.map((g) => (
              <section key={g.title} className="space-y-1">
                <h3 className="text-sm font-semibold">{g.title}</h3>
                <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
                  {g.rows.map((r) => (
                    <div key={`${r.keys}-${r.label}`} className="contents">
                      <dt>
                        <kbd dir="ltr" className="rounded border bg-muted px-1.5 font-mono text-xs">
                          {r.keys}
                        </kbd>
                      </dt>
                      <dd>{r.label}</dd>
                    </div>
                  ))}
                </dl>
                {g.hints?.map((h) => (
                  <p key={h} className="text-xs text-muted-foreground">
                    {h}
                  </p>
                ))}
              </section>
            ))}
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}

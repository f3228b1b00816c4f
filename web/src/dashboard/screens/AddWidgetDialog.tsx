/**
 * The add-card dialog: the kinds the user may place (and this build draws),
 * searched by title and description and listed per group. A tile adds its
 * kind or, when placed, removes it; the dialog stays open until Done. At 12
 * cards the kinds not placed are disabled.
 */
import { useMemo, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from '../../ui/dialog';
import { DASHBOARD_CARD_LIMIT, placeableWidgets, WIDGET_GROUPS } from '../catalogue';
import { placeContextFor, useDashboardLayout, useDashboardStore } from '../store';
import { hasCard } from './DashboardPage';

export function AddWidgetDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const batches = useBatchTrackingEnabled();
  const layout = useDashboardLayout();
  const [query, setQuery] = useState('');
  const placed = new Set(layout.widgets.map((c) => c.type));
  const full = layout.widgets.length >= DASHBOARD_CARD_LIMIT;
  const defs = useMemo(() => placeableWidgets(placeContextFor(user), batches).filter((d) => hasCard(d.type)), [user, batches]);
  const q = query.trim().toLowerCase();
  const matches = defs.filter((d) => `${t(d.title)} ${t(d.description)}`.toLowerCase().includes(q));
  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="sm:max-w-2xl" data-add-widget>
        <DialogTitle className="flex items-center gap-2">
          {t('dashboard.addWidget')}
          <span className="bg-muted rounded px-1.5 text-xs font-normal" data-card-count>{`${layout.widgets.length}/${DASHBOARD_CARD_LIMIT}`}</span>
        </DialogTitle>
        <DialogDescription>{full ? t('dashboard.atCardLimit') : t('dashboard.addWidgetDesc')}</DialogDescription>
        <input
          autoFocus
          className="border-input h-9 rounded-md border px-3 text-sm"
          placeholder={t('dashboard.searchWidgets')}
          value={query}
          onChange={(e) => { setQuery(e.target.value); }}
        />
        <div className="flex max-h-[60vh] flex-col gap-4 overflow-y-auto">
          {matches.length === 0 ? (
            <div className="p-6 text-center">
              <p className="font-medium">{t('dashboard.noWidgetMatch')}</p>
              <p className="text-muted-foreground text-sm">{t('dashboard.noWidgetMatchDesc')}</p>
            </div>
          ) : (
            WIDGET_GROUPS.map(({ group, heading }) => {
              const inGroup = matches.filter((d) => d.group === group);
              if (inGroup.length === 0) return null;
              return (
                <section key={group}>
                  <h3 className="text-muted-foreground mb-2 text-xs font-semibold uppercase">{t(heading)}</h3>
                  <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
                    {inGroup.map((d) => {
                      const on = placed.has(d.type);
                      const Icon = d.icon;
                      const disabled = full && !on;
                      return (
                        <button
                          key={d.type}
                          type="button"
                          aria-pressed={on}
                          disabled={disabled}
                          title={disabled ? t('dashboard.atCardLimit') : undefined}
                          onClick={() => { useDashboardStore.getState().toggleWidget(d.type); }}
                          className={`flex items-start gap-2 rounded-lg border p-2 text-start disabled:opacity-50 ${on ? 'border-primary bg-primary/5' : ''}`}
                          data-widget-tile={d.type}
                        >
                          <Icon className="mt-0.5 size-4 shrink-0" />
                          <span className="min-w-0">
                            <span className="block text-sm font-medium">{t(d.title)}</span>
                            <span className="text-muted-foreground line-clamp-2 text-xs">{t(d.description)}</span>
                          </span>
                        </button>
                      );
                    })}
                  </div>
                </section>
              );
            })
          )}
        </div>
        <DialogFooter>
          <Button onClick={onClose}>{t('common.done')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The printed notification report: critical, then warning items (info is not
 * printed), each group a table of title, code and body, under a heading that
 * names the chosen category and the time of printing.
 */
import { formatDisplayDateTime } from '../lib/dates';
import type { MessageKey } from '../messages/types';
import type { NotificationItem } from './rules';

export function NotificationReport({ items, categoryLabel, printedAt, t }: { items: readonly NotificationItem[]; categoryLabel: string | null; printedAt: number; t: (key: MessageKey) => string }) {
  const groups = (['critical', 'warning'] as const).map((severity) => ({ severity, list: items.filter((i) => i.severity === severity) })).filter((g) => g.list.length > 0);
  return (
    <div data-notification-report>
      <h1>
        {t('notifications.reportTitle')}
        {categoryLabel ? ` — ${categoryLabel}` : ''}
      </h1>
      <p>{formatDisplayDateTime(new Date(printedAt))}</p>
      {groups.length === 0 && <p>{t('notifications.reportEmpty')}</p>}
      {groups.map((g) => (
        <section key={g.severity} data-report-group={g.severity}>
          <h2>
            {t(`notifications.group_${g.severity}`)} ({g.list.length})
          </h2>
          <table>
            <tbody>
              {g.list.map((i) => (
                <tr key={i.id}>
                  <td>{i.title}</td>
                  <td>{i.code ?? ''}</td>
                  <td>{i.body}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </div>
  );
}

// @vitest-environment jsdom
/** The printed notification report's document: what it holds and what it leaves out. */
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { lookupMessage } from '../i18n';
import { NotificationReport } from './NotificationReport';
import type { NotificationItem } from './rules';

afterEach(cleanup);

const t = (key: string) => lookupMessage(key as never);
const item = (id: string, severity: NotificationItem['severity'], code?: string): NotificationItem => ({
  id,
  rule: 'low_stock',
  severity,
  category: 'stock',
  title: `Title ${id}`,
  body: `Body ${id}`,
  ...(code ? { code } : {}),
});

describe('the printed notification report', () => {
  it('prints critical then warning items with counts, leaves info out, and names the category', () => {
    const { container } = render(
      <NotificationReport items={[item('w1', 'warning'), item('i1', 'info'), item('c1', 'critical', 'SKU-1'), item('c2', 'critical')]} categoryLabel="Stock" printedAt={Date.parse('2026-01-01T10:00:00Z')} t={t} />,
    );
    expect(container.querySelector('h1')?.textContent).toBe('Notifications report — Stock');
    const groups = [...container.querySelectorAll('[data-report-group]')].map((g) => [g.getAttribute('data-report-group'), g.querySelector('h2')?.textContent, [...g.querySelectorAll('tr')].map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent))]);
    expect(groups).toEqual([
      ['critical', 'Needs attention (2)', [['Title c1', 'SKU-1', 'Body c1'], ['Title c2', '', 'Body c2']]],
      ['warning', 'Warnings (1)', [['Title w1', '', 'Body w1']]],
    ]);
    expect(container.textContent).not.toContain('Title i1');
  });

  it('says there is nothing to report when only info items exist', () => {
    const { container } = render(<NotificationReport items={[item('i1', 'info')]} categoryLabel={null} printedAt={0} t={t} />);
    expect(container.querySelector('h1')?.textContent).toBe('Notifications report');
    expect(container.textContent).toContain('There is nothing to report.');
    expect(container.querySelectorAll('table')).toHaveLength(0);
  });
});

// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { en } from '../messages/en';
import { NotificationCentre } from './NotificationBell';
import type { NotificationItem } from './rules';
import { useNotificationStore } from './store';

installMemoryStorage();

const item = (id: string, severity: NotificationItem['severity'], category: NotificationItem['category'], extra: Partial<NotificationItem> = {}): NotificationItem => ({
  id,
  rule: category === 'stock' ? 'low_stock' : 'receivables',
  severity,
  category,
  title: `Title ${id}`,
  body: `Body ${id}`,
  ...extra,
});

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

let closed = 0;
function renderCentre() {
  render(
    <MemoryRouter initialEntries={['/pos']}>
      <NotificationCentre
        onClose={() => {
          closed++;
        }}
      />
      <Where />
    </MemoryRouter>,
  );
}

beforeEach(() => {
  closed = 0;
  useNotificationStore.setState({
    permitted: [
      item('w-stock', 'warning', 'stock', { actionDialog: 'stock-adjust', actionId: 'v9' }),
      item('c-unpaid', 'critical', 'unpaid'),
      item('c-stock', 'critical', 'stock'),
    ],
    seen: { 'c-unpaid': true },
    snoozedUntil: {},
    firstSeenAt: {},
  });
  useNotificationStore.getState().recompute();
});

afterEach(cleanup);

const rowIds = () => [...document.querySelectorAll('[data-notification]')].map((r) => r.getAttribute('data-notification'));

describe('notification centre', () => {
  it('groups by severity with unread first and counts in the tabs', () => {
    renderCentre();
    expect(rowIds()).toEqual(['c-stock', 'c-unpaid', 'w-stock']);
    expect(screen.getByRole('tab', { name: `${en.notifications.tabStock} (2)` })).toBeTruthy();
    expect(screen.getByRole('tab', { name: en.notifications.tabGeneral })).toBeTruthy();
    expect(screen.getByRole('heading', { name: `${en.notifications.group_critical} (2)` })).toBeTruthy();
    expect(screen.getByRole('tab', { name: `${en.notifications.group_critical} (2)` })).toBeTruthy();

    fireEvent.click(screen.getByRole('tab', { name: `${en.notifications.tabUnpaid} (1)` }));
    expect(rowIds()).toEqual(['c-unpaid']);
    fireEvent.click(screen.getByRole('tab', { name: en.notifications.tabGeneral }));
    expect(screen.getByText(en.notifications.emptyFiltered)).toBeTruthy();
  });

  it('opening an item marks it read, opens its dialog over the page and closes the centre', () => {
    renderCentre();
    expect(useNotificationStore.getState().unreadCount).toBe(2);
    const row = document.querySelector('[data-notification="w-stock"]');
    if (!(row instanceof HTMLElement)) throw new Error('row missing');
    fireEvent.click(within(row).getByText('Title w-stock'));
    expect(screen.getByTestId('where').textContent).toBe('/pos?dialog=stock-adjust&dialog_id=v9');
    expect(useNotificationStore.getState().unreadCount).toBe(1);
    expect(closed).toBe(1);
  });

  it('draws only the rows in view of a long list', () => {
    const many = Array.from({ length: 300 }, (_, i) => item(`n${String(i)}`, 'critical', 'stock'));
    useNotificationStore.setState({ permitted: many, seen: {} });
    useNotificationStore.getState().recompute();
    renderCentre();
    const drawn = rowIds();
    expect(drawn[0]).toBe('n0');
    expect(drawn.length).toBeLessThan(20);

    // Scrolled to the hundredth item (a 30 px group header, then 74 px rows) in a 300 px view.
    const list = document.querySelector('[data-notification-list]');
    if (!(list instanceof HTMLElement)) throw new Error('list missing');
    Object.defineProperty(list, 'clientHeight', { value: 300, configurable: true });
    list.scrollTop = 30 + 99 * 74;
    fireEvent.scroll(list);
    const later = rowIds();
    expect(later).toContain('n99');
    expect(later).toContain('n102');
    expect(later).not.toContain('n0');
    expect(later.length).toBeLessThan(25);
  });

  it('says so when there is nothing', () => {
    useNotificationStore.setState({ permitted: [] });
    useNotificationStore.getState().recompute();
    renderCentre();
    expect(screen.getByText(en.notifications.empty)).toBeTruthy();
  });
});

// @vitest-environment jsdom
/**
 * The business model screen's type picker: group chips narrow the list and
 * count what is chosen in each, the chosen types stand as removable chips,
 * and a search looks through every group again.
 */
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../../test/database';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../../../i18n';
import { BusinessModelPanel } from './ProfilePanels';

installMemoryStorage();

beforeEach(() => {
  setLocaleSource(createMemoryLocaleSource('en'));
  useBusinessSettingsStore.setState({ classification: '' });
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
});

function one(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}

const groupChip = (value: string) => one(`[data-type-group="${value}"]`);
const typeButtons = () => [...document.querySelectorAll('[data-type]')].map((b) => b.getAttribute('data-type'));
const picked = () => one('[data-picked-types]');

describe('business types picker', () => {
  it('narrows to a group, counts and removes chosen types, and searches every group', () => {
    render(<BusinessModelPanel open={() => undefined} />);
    expect(screen.getByText('What kinds of business you run.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Choose' }));
    expect(groupChip('all').textContent).toBe('All types');
    expect(groupChip('all').getAttribute('aria-pressed')).toBe('true');
    expect(within(picked()).getByText('No business type chosen')).toBeTruthy();
    expect(typeButtons()).toContain('pharmacy');

    act(() => { groupChip('food_drink').click(); });
    expect(typeButtons()).toEqual(['restaurant', 'cafe', 'fast_food', 'bakery', 'sweets', 'juice_icecream', 'food_truck']);
    fireEvent.click(one('[data-type="bakery"]'));
    fireEvent.click(one('[data-type="cafe"]'));
    // The group's chip and "All types" count what is chosen.
    expect(groupChip('food_drink').textContent).toMatch(/2$/);
    expect(groupChip('all').textContent).toBe('All types2');
    expect(within(picked()).queryByText('No business type chosen')).toBeNull();
    expect([...picked().querySelectorAll('[data-picked-type]')].map((c) => c.getAttribute('data-picked-type'))).toEqual(['bakery', 'cafe']);

    fireEvent.click(within(picked()).getByRole('button', { name: 'Remove Bakery' }));
    expect([...picked().querySelectorAll('[data-picked-type]')].map((c) => c.getAttribute('data-picked-type'))).toEqual(['cafe']);
    expect(document.querySelector('[data-type="bakery"]')?.getAttribute('aria-pressed')).toBe('false');
    expect(document.querySelector('[data-save-model]')?.hasAttribute('disabled')).toBe(false);

    // Typing searches every group again.
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search business types…' }), { target: { value: 'pharm' } });
    expect(groupChip('all').getAttribute('aria-pressed')).toBe('true');
    expect(typeButtons()).toEqual(['pharmacy']);
  });

  it('names the screens that stay off while no model is picked, and drops the note once one is', () => {
    useBusinessSettingsStore.setState((s) => ({ features: { ...s.features, capabilities: {} } }));
    render(<BusinessModelPanel open={() => undefined} />);
    const note = () => one('[data-no-model-note]').textContent;
    const badge = (cap: string) => one(`[data-capability="${cap}"]`).querySelector('[data-capability-badge]')?.textContent ?? '';
    const switchOf = (cap: string) => within(one(`[data-capability="${cap}"]`)).getByRole('switch');
    expect(note()).toBe(
      'Nothing picked yet, so every screen is showing except Exchanges, Accounts, which stay off until you switch them on below. Choose what you do above and Quillmer will tidy itself up.',
    );
    // The rows agree with the note: what is off says so, what shows says it shows.
    expect(badge('accounts')).toBe('Off until you switch it on');
    expect(badge('exchanges')).toBe('Off until you switch it on');
    expect(switchOf('accounts').getAttribute('aria-checked')).toBe('false');
    expect(badge('pos')).toBe('Showing everything');
    expect(switchOf('pos').getAttribute('aria-checked')).toBe('true');

    // Switched on, a screen leaves the note.
    fireEvent.click(switchOf('accounts'));
    expect(badge('accounts')).toBe('You turned this on');
    expect(note()).toBe(
      'Nothing picked yet, so every screen is showing except Exchanges, which stay off until you switch them on below. Choose what you do above and Quillmer will tidy itself up.',
    );
    fireEvent.click(switchOf('exchanges'));
    expect(note()).toBe('Nothing picked yet, so every screen is showing. Choose what you do above and Quillmer will tidy itself up.');

    const first = document.querySelector<HTMLElement>('[data-model]');
    if (!first) throw new Error('no model card');
    fireEvent.click(first);
    expect(document.querySelector('[data-no-model-note]')).toBeNull();
    fireEvent.click(first);
    expect(document.querySelector('[data-no-model-note]')).not.toBeNull();
  });
});

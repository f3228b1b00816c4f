// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import { installPermissionRegistry, resetActiveCapabilities, resetPermissionRegistry, setActiveCapabilities } from '../../access';
import { useAuthStore } from '../../auth/store';
import { setCameraScannerLoader } from '../../catalogue/cameraScanner';
import { cameraReading } from '../../catalogue/testing';
import { registerDialogRender } from '../../dialogs';
import { en } from '../../messages/en';
import { markerOf } from '../../ui/dialog/backHistory';
import { AppFrame, AppRoot } from '../AppRoot';
import { allowedCommands, commandLabel, filterCommands, PALETTE_COMMANDS } from './commands';
import { paletteKeyAction } from './CommandPalette';
import { searchableSelection, wordAround } from './SelectionSearch';
import { usePaletteStore } from './store';

installMemoryStorage();
// jsdom lays nothing out, so it has no scrolling into view.
Element.prototype.scrollIntoView = () => undefined;

const label = (key: string): string => {
  const [ns, ...rest] = key.split('.');
  let node: unknown = (en as Record<string, unknown>)[ns ?? ''];
  for (const part of rest) node = (node as Record<string, unknown> | undefined)?.[part];
  return typeof node === 'string' ? node : key;
};
const labelOf = (c: (typeof PALETTE_COMMANDS)[number]) => commandLabel(c, label);
const ids = (query: string) => filterCommands(PALETTE_COMMANDS, query, labelOf).map((c) => c.id);

beforeEach(() => {
  resetPermissionRegistry();
  installPermissionRegistry([
    { key: 'till', permissions: ['make_sale', 'view_products'], full_access: false },
    { key: 'admin', permissions: [], full_access: true },
  ]);
  resetActiveCapabilities();
  setActiveCapabilities('retail');
});

afterEach(() => {
  cleanup();
  useAuthStore.getState().logout();
  usePaletteStore.getState().setOpen(false);
});

describe('command matching', () => {
  it('finds commands by the words shop staff use, not only by their labels', () => {
    expect(ids('udhaar')).toContain('go-payments');
    const wapsi = ids('wapsi');
    for (const id of ['return-items', 'return-invoice-items', 'return-purchase-items', 'go-sales-returns', 'go-purchase-returns']) {
      expect(wapsi).toContain(id);
    }
  });

  it('keeps at most five of a group, best first', () => {
    const found = filterCommands(PALETTE_COMMANDS, 'sett', labelOf);
    const settings = found.filter((c) => c.group === 'settings');
    expect(settings).toHaveLength(5);
    expect(found.filter((c) => c.group === 'action').length).toBeLessThanOrEqual(5);
  });

  it('offers nothing for an empty query', () => {
    expect(ids('   ')).toEqual([]);
  });
});

describe('allowed commands', () => {
  it('drops what the role, the route gate or a missing editor rule out', () => {
    const unplug = registerDialogRender('customer-add', () => null);
    try {
      const till = allowedCommands({ id: 'c', role: 'till' }).map((c) => c.id);
      expect(till).not.toContain('new-customer');
      expect(till).not.toContain('new-purchase');
      expect(till).toContain('go-pos');
      const admin = allowedCommands({ id: 'a', role: 'admin' }).map((c) => c.id);
      expect(admin).toContain('new-customer');
      expect(admin).toContain('new-purchase');
      // No editor is plugged in for expenses yet: the command would open nothing.
      expect(admin).not.toContain('new-expense');
    } finally {
      unplug();
    }
  });
});

describe('palette keys', () => {
  const input = document.createElement('input');
  it.each([
    [{ key: 'k', ctrlKey: true }, false, 'toggle'],
    [{ key: 'F', ctrlKey: true }, true, 'toggle'],
    [{ key: 'g', metaKey: true }, false, 'toggle'],
    [{ key: 'F3' }, true, 'toggle'],
    [{ key: '/' }, false, 'open'],
    [{ key: '/' }, true, null],
    [{ key: '/', target: input }, false, null],
    [{ key: 'k' }, false, null],
    [{ key: 'k', ctrlKey: true, altKey: true }, false, null],
  ])('%j with the palette open=%s gives %s', (e, open, action) => {
    expect(paletteKeyAction({ ctrlKey: false, metaKey: false, altKey: false, target: document.body, ...e }, open)).toBe(action);
  });
});

async function signedInAt(hash: string) {
  window.location.hash = hash;
  localStorage.setItem('quillmer-local-business-id', 'biz-1');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  useAuthStore.getState().signIn({ id: 'a1', name: 'Owner', role: 'admin' });
  render(
    <AppFrame>
      <AppRoot />
    </AppFrame>,
  );
  await screen.findByRole('navigation', { hidden: true }).catch(() => undefined);
}

describe('CommandPalette', () => {
  it('opens with Ctrl+K, goes where the chosen command points, and closes with a second Ctrl+K', async () => {
    await signedInAt('#/stocks/serial');
    await screen.findByText('Serial Lookup', { selector: '[data-page="serial-lookup"] h1' });
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const field = await screen.findByPlaceholderText(en.search.placeholder);
    expect(await screen.findByText(en.search.startTyping)).toBeTruthy();

    fireEvent.change(field, { target: { value: 'network' } });
    const options = screen.getAllByRole('option');
    expect(options[0]?.getAttribute('aria-selected')).toBe('true');
    expect(options[0]?.getAttribute('data-command')).toBe('go-network');
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('Local network', { selector: '[data-network-page] h1' });
    expect(window.location.hash).toBe('#/network');
    expect(usePaletteStore.getState().open).toBe(false);

    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    await screen.findByPlaceholderText(en.search.placeholder);
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(usePaletteStore.getState().open).toBe(false);
  });

  it('moves the selection over the rows with the arrows, wrapping at the ends', async () => {
    await signedInAt('#/stocks/serial');
    act(() => {
      usePaletteStore.getState().openWith('sett');
    });
    const field = await screen.findByPlaceholderText(en.search.placeholder);
    const selected = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.getAttribute('data-command');
    const all = screen.getAllByRole('option').map((o) => o.getAttribute('data-command'));
    expect(selected()).toBe(all[0]);
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(selected()).toBe(all[all.length - 1]);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(selected()).toBe(all[1]);
  });

  it("opens a command's dialog over the page once, never twice", async () => {
    const unplug = registerDialogRender('customer-add', () => <div data-testid="customer-editor" />);
    try {
      await signedInAt('#/customers/list');
      act(() => {
        usePaletteStore.getState().openWith('new customer');
      });
      const field = await screen.findByPlaceholderText(en.search.placeholder);
      fireEvent.keyDown(field, { key: 'Enter' });
      await screen.findByTestId('customer-editor');
      expect(window.location.hash).toBe('#/customers/list?dialog=customer-add');
      const length = window.history.length;

      act(() => {
        usePaletteStore.getState().openWith('new customer');
      });
      fireEvent.keyDown(await screen.findByPlaceholderText(en.search.placeholder), { key: 'Enter' });
      expect(window.location.hash).toBe('#/customers/list?dialog=customer-add');
      expect(screen.getAllByTestId('customer-editor')).toHaveLength(1);
      // The palette's own Back entry was taken, none was added for the dialog.
      expect(window.history.length).toBeLessThanOrEqual(length + 1);
    } finally {
      unplug();
    }
  });

  it('on a phone a camera scan fills the field, searches at once and keeps the palette open', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('max-width'), media: query, addEventListener: () => undefined, removeEventListener: () => undefined }));
    cameraReading(' expenses ');
    try {
      await signedInAt('#/stocks/serial');
      act(() => {
        usePaletteStore.getState().setOpen(true);
      });
      const field = await screen.findByPlaceholderText(en.search.placeholder);
      const paletteEntry = markerOf(window.history.state);
      expect(paletteEntry).toBeDefined();
      fireEvent.click(screen.getByRole('button', { name: en.search.scan }));
      await screen.findAllByRole('option');
      expect((field as HTMLInputElement).value).toBe('expenses');
      expect(screen.getAllByRole('option')[0]?.getAttribute('data-command')).toBe('go-expenses');
      expect(document.activeElement).toBe(field);
      // The scan's own Back entry is stepped over without closing the palette.
      await waitFor(() => {
        expect(markerOf(window.history.state)).toBe(paletteEntry);
        expect(document.documentElement.hasAttribute('data-history-pending')).toBe(false);
      });
      expect(usePaletteStore.getState().open).toBe(true);
      expect(document.querySelector('[data-scanner-overlay]')).toBeNull();
    } finally {
      setCameraScannerLoader();
    }
  });

  it('shows that nothing matched', async () => {
    await signedInAt('#/stocks/serial');
    act(() => {
      usePaletteStore.getState().openWith('zzqx');
    });
    expect(await screen.findByText(en.search.noResults)).toBeTruthy();
    expect(screen.getByText(en.search.noResultsHint)).toBeTruthy();
  });
});

describe('selection search', () => {
  it.each([
    ['-AB12-', 'AB12'],
    ['  Sana   Akhtar \n', 'Sana Akhtar'],
    ['#INV-0042.', 'INV-0042'],
    ['a', null],
    ['x'.repeat(61), null],
    ['x'.repeat(60), 'x'.repeat(60)],
    ['-- / --', null],
    ['محفوظ', 'محفوظ'],
  ])('%j searches for %j', (raw, wanted) => {
    expect(searchableSelection(raw)).toBe(wanted);
  });

  it.each([
    ['pay INV-0042/7 now', 6, [4, 14]],
    ['mail ali@shop.pk today', 7, [5, 16]],
    ['two  spaces', 4, [4, 4]],
  ] as const)('in %j the word around %i is %j', (text, offset, span) => {
    expect(wordAround(text, offset)).toEqual(span);
  });
});

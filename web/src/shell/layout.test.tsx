// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { installPermissionRegistry, resetActiveCapabilities, resetPermissionRegistry, setActiveCapabilities } from '../access';
import { useAuthStore } from '../auth/store';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../i18n';
import { AppFrame, AppRoot } from './AppRoot';
import { ComingPage } from './screens';
import { forgetSubTabs, screenForPath } from './navigation';
import { defaultStartPath } from './startPath';
import { setUiPref } from '../settings/uiPrefs';

installMemoryStorage();

async function signedInAt(hash: string, user = { id: 'u1', name: 'Sana Akhtar', role: 'till' }) {
  window.location.hash = hash;
  localStorage.setItem('quillmer-local-business-id', 'biz-1');
  useAuthStore.getState().signIn(user);
  render(
    <AppFrame>
      <AppRoot />
    </AppFrame>,
  );
  await screen.findByRole('navigation', { hidden: true }).catch(() => undefined);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const visibleNav = () => [...document.querySelectorAll('[data-sidebar] [data-nav]')].map((e) => e.getAttribute('data-nav'));

beforeEach(() => {
  forgetSubTabs();
  resetPermissionRegistry();
  // A till role that may only sell.
  installPermissionRegistry([{ key: 'till', permissions: ['make_sale'], full_access: false }]);
  resetActiveCapabilities();
  setActiveCapabilities('retail');
});

afterEach(() => {
  cleanup();
  useAuthStore.getState().logout();
  resetLocaleSource();
});

describe('signed-in frame', () => {
  it('a till user lands on the counter and sees only what the role allows', async () => {
    await signedInAt('#/');
    // The counter itself answers there now, not a "coming" page.
    await waitFor(() => {
      expect(window.location.hash).toBe('#/pos');
      expect(document.querySelector('[data-content]')?.textContent).toBeTruthy();
    });
    expect(document.querySelector('[data-coming]')).toBeNull();
    expect(window.location.hash).toBe('#/pos');
    expect(visibleNav()).toEqual(['pos', 'account']);
  });

  it('a path the user may not open is left for the start path', async () => {
    await signedInAt('#/users');
    // The counter itself answers there now, not a "coming" page.
    await waitFor(() => {
      expect(window.location.hash).toBe('#/pos');
      expect(document.querySelector('[data-content]')?.textContent).toBeTruthy();
    });
    expect(document.querySelector('[data-coming]')).toBeNull();
    expect(window.location.hash).toBe('#/pos');
  });

  it('a page whose capability is off is never drawn, not even in the moment before the move to the start path', async () => {
    setActiveCapabilities('retail', { exchanges: false });
    const drawn: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records)
        for (const node of record.addedNodes)
          if (node instanceof Element) for (const shell of [node, ...node.querySelectorAll('[data-report-shell]')]) drawn.push(shell.getAttribute('data-report-shell') ?? '');
    });
    observer.observe(document.body, { childList: true, subtree: true });
    await signedInAt('#/reports/exchanges', { id: 'a1', name: 'Owner', role: 'admin' });
    await waitFor(() => {
      expect(window.location.hash).toBe('#/dashboard');
    });
    observer.disconnect();
    expect(drawn.filter((slug) => slug !== '')).not.toContain('exchanges');
  });

  it('a section entry returns to the tab last visited', async () => {
    await signedInAt('#/catalog/brands', { id: 'a1', name: 'Owner', role: 'admin' });
    await waitFor(() => {
      expect(window.location.hash).toBe('#/catalog/brands');
    });
    act(() => {
      document.querySelector<HTMLButtonElement>('[data-nav="dashboard"]')?.click();
    });
    await screen.findByText('Dashboard', { selector: '[data-dashboard] h1' });
    act(() => {
      document.querySelector<HTMLButtonElement>('[data-nav="catalog"]')?.click();
    });
    await waitFor(() => {
      expect(window.location.hash).toBe('#/catalog/brands');
    });
  });
});

describe('"coming" pages', () => {
  it.each([
    ['ur', 'سیریل یونٹس', 'جلد آ رہا ہے'],
    ['ar', 'الوحدات التسلسلية', 'قريبًا'],
    ['ur-Latn', 'Serial units', 'Jald aa raha hai'],
    ['en', 'Serial units', 'Coming soon'],
  ])('in %s, a coming page is titled in the page\'s language', async (locale, title, coming) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    render(
      <AppFrame>
        <ComingPage name="Serial units" title={['serial.title']} />
      </AppFrame>,
    );
    const heading = await waitFor(() => {
      const found = document.querySelector('[data-coming] h2');
      if (!found?.textContent) throw new Error('no coming page yet');
      return found;
    });
    expect(heading.textContent).toBe(title);
    expect(heading.nextElementSibling?.textContent).toBe(coming);
  });
});

describe('collapsed sidebar', () => {
  it.each(['ar', 'en'])('in %s shows an icon per entry, its label as the name', async (locale) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    // Each case starts open: the sidebar's state outlives the page in a cookie.
    document.cookie = 'sidebar_state=true; path=/';
    await signedInAt('#/stocks/serial', { id: 'a1', name: 'Owner', role: 'admin' });
    await screen.findByText(locale === 'ar' ? 'البحث بالرقم التسلسلي' : 'Serial Lookup', { selector: '[data-page="serial-lookup"] h1' });
    act(() => {
      fireEvent.keyDown(window, { key: 'b', ctrlKey: true });
    });
    await waitFor(() => {
      expect(document.querySelector('[data-sidebar]')?.getAttribute('data-sidebar')).toBe('collapsed');
    });
    const buttons = [...document.querySelectorAll('[data-sidebar] [data-nav]')];
    expect(buttons.length).toBeGreaterThan(5);
    for (const button of buttons) {
      expect(button.querySelector('svg')).not.toBeNull();
      expect(button.textContent).toBe('');
    }
    const names = buttons.map((b) => b.getAttribute('aria-label'));
    // Each entry is told apart by its name, not a first letter most of them share.
    expect(new Set(names).size).toBe(names.length);
    expect(names).toContain(locale === 'ar' ? 'لوحة المعلومات' : 'Dashboard');
  });
});

describe('sidebar toggle', () => {
  it.each([
    ['en', 'Toggle sidebar', 'Resize sidebar'],
    ['ur', 'سائیڈ بار دکھائیں یا چھپائیں', 'سائیڈ بار کا سائز بدلیں'],
  ])('in %s the button beside the name collapses and expands the sidebar, and the rail is named', async (locale, toggleName, railName) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    document.cookie = 'sidebar_state=true; path=/';
    await signedInAt('#/dashboard', { id: 'a1', name: 'Owner', role: 'admin' });
    const sidebar = () => document.querySelector('[data-sidebar]')?.getAttribute('data-sidebar');
    const toggle = () => {
      const found = document.querySelector<HTMLButtonElement>('[data-sidebar-toggle]');
      if (!found) throw new Error('no sidebar toggle');
      return found;
    };
    await waitFor(() => { expect(sidebar()).toBe('open'); });
    expect(toggle().getAttribute('aria-label')).toBe(toggleName);
    expect(toggle().getAttribute('aria-expanded')).toBe('true');
    expect(document.querySelector('[data-sidebar-rail]')?.getAttribute('aria-label')).toBe(railName);
    act(() => { toggle().click(); });
    await waitFor(() => { expect(sidebar()).toBe('collapsed'); });
    // Collapsed, the button stays to bring it back; the rail goes with the width it sets.
    expect(toggle().getAttribute('aria-expanded')).toBe('false');
    expect(document.querySelector('[data-sidebar-rail]')).toBeNull();
    act(() => { toggle().click(); });
    await waitFor(() => { expect(sidebar()).toBe('open'); });
  });
});

describe('direction of the kit', () => {
  it.each([
    ['ar', 'rtl'],
    ['ur', 'rtl'],
    ['en', 'ltr'],
  ])('a menu opened in %s runs %s, as the page does', async (locale, dir) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    await signedInAt('#/stocks/serial', { id: 'a1', name: 'Owner', role: 'admin' });
    const trigger = await waitFor(() => {
      const found = document.querySelector('[data-sidebar] [data-user-menu]');
      if (!found) throw new Error('no user menu yet');
      return found;
    });
    fireEvent.keyDown(trigger, { key: 'Enter' });
    const menu = await screen.findByRole('menu');
    expect(menu.getAttribute('dir')).toBe(dir);
  });
});

describe('signing in during the page', () => {
  it('lands on the start path, wherever the address was', async () => {
    window.location.hash = '#/catalog/brands';
    localStorage.setItem('quillmer-local-business-id', 'biz-1');
    // A device that was set up: its first hydration decision lets the sign-in show.
    localStorage.setItem('quillmer-fresh-start:biz-1', 'true');
    render(
      <AppFrame>
        <AppRoot />
      </AppFrame>,
    );
    await screen.findByText('Terminal Login');
    act(() => {
      useAuthStore.getState().signIn({ id: 'a2', name: 'Owner', role: 'admin' });
    });
    await screen.findByText('Dashboard', { selector: '[data-dashboard] h1' });
    expect(window.location.hash).toBe('#/dashboard');
  });
});

describe('an address that comes in while the page starts', () => {
  // Changes the address while the page draws, as a pasted link or a test does: the router hears of it a
  // moment later, after the root has drawn with the bare "/".
  function AddressChangedNow({ to }: { to: string }) {
    if (window.location.hash !== to) window.location.hash = to;
    return null;
  }

  it('stands over the start path for a session that came with the page', async () => {
    window.location.hash = '#/';
    localStorage.setItem('quillmer-local-business-id', 'biz-1');
    useAuthStore.getState().signIn({ id: 'a3', name: 'Owner', role: 'admin' });
    render(
      <AppFrame>
        <AddressChangedNow to="#/catalog/brands" />
        <AppRoot />
      </AppFrame>,
    );
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(window.location.hash).toBe('#/catalog/brands');
  });
});

describe('start path', () => {
  it.each([
    [{ id: 'a', role: 'admin' }, '/dashboard'],
    [{ id: 'c', role: 'till' }, '/pos'],
    [{ id: 'n', role: 'no-such-role' }, '/account'],
  ])('%j starts at %s', (user, path) => {
    expect(defaultStartPath(user)).toBe(path);
  });

  it('a chosen start screen counts only while the role allows it', () => {
    setUiPref('app.startScreen', '/reports', 'a');
    expect(defaultStartPath({ id: 'a', role: 'admin' })).toBe('/reports');
    setUiPref('app.startScreen', '/users', 'c');
    expect(defaultStartPath({ id: 'c', role: 'till' })).toBe('/pos');
  });

  it('the counter capability switched off moves a cashier to the next allowed entry', () => {
    setActiveCapabilities('retail', { pos: false });
    expect(defaultStartPath({ id: 'c', role: 'till' })).toBe('/account');
  });
});

describe('screen ids', () => {
  it.each([
    ['/pos/shifts', 'shifts'],
    ['/pos/orders', 'posOrders'],
    ['/products', 'catalog'],
    ['/manufacturing/recipes', 'recipes'],
    ['/', 'pos'],
    ['/nowhere', 'pos'],
  ])('%s is %s', (path, id) => {
    expect(screenForPath(path)).toBe(id);
  });
});

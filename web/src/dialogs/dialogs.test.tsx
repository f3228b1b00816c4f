// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { createHashRouter, RouterProvider, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  encodeClassification,
  resetActiveCapabilities,
  setActiveCapabilities,
  setSignedInUserSource,
  type AccessUser,
} from '../access';
import { Dialog, DialogContent, DialogTitle } from '../ui/dialog';
import {
  clearDialogParams,
  dialogLocation,
  getDialogParam,
  getOpenDialogId,
  useOpenDialog,
  type DialogParams,
} from './address';
import { DialogHost } from './DialogHost';
import { DialogLink } from './DialogLink';
import { DIALOG_HOST_ROUTES, registerDialogRender, type DialogRender } from './routes';
import type { DialogId } from './ids';

const unplug: (() => void)[] = [];
let disposeRouter: (() => void) | undefined;

let signedIn: AccessUser | null = null;
const signInListeners = new Set<() => void>();

/** Who the dialogs see as signed in; an administrator unless a test says otherwise. */
function signIn(user: AccessUser | null): void {
  signedIn = user;
  for (const l of signInListeners) l();
}

beforeEach(() => {
  signedIn = { id: 'owner', role: 'admin' };
  setSignedInUserSource({
    current: () => signedIn,
    subscribe: (l) => {
      signInListeners.add(l);
      return () => signInListeners.delete(l);
    },
  });
});

afterEach(() => {
  cleanup();
  disposeRouter?.();
  for (const f of unplug.splice(0)) f();
  setSignedInUserSource();
  resetActiveCapabilities();
});

describe('dialog addresses', () => {
  it.each<[string, DialogId, DialogParams, string]>([
    ['?tab=all', 'customer-edit', { id: 42 }, '?tab=all&dialog=customer-edit&dialog_id=42'],
    ['?tab=all&dialog=brand-edit&dialog_id=7', 'customer-add', {}, '?tab=all&dialog=customer-add'],
    ['', 'serial-units', { id: 'v1', q: '', note: null, extra: undefined }, '?dialog=serial-units&dialog_id=v1'],
    ['', 'serial-units', { id: 'a b&c' }, '?dialog=serial-units&dialog_id=a+b%26c'],
  ])('over %j, %s with %j is %s', (search, id, params, expected) => {
    expect(dialogLocation({ pathname: '/customers', search }, id, params)).toEqual({
      pathname: '/customers',
      search: expected,
    });
  });

  it('reads and clears the dialog parameters, leaving the others', () => {
    const params = new URLSearchParams('?q=milk&dialog=variant-edit&dialog_id=9&dialog_q=x');
    expect(getOpenDialogId(params)).toBe('variant-edit');
    expect(getDialogParam(params, 'id')).toBe('9');
    expect(getDialogParam(params, 'missing')).toBeUndefined();
    expect(clearDialogParams(params)).toBe(params);
    expect(params.toString()).toBe('q=milk');
  });
});

it('grants "order-receipt" only with the permission of "order-detail"', () => {
  expect(DIALOG_HOST_ROUTES['order-receipt']).toMatchObject({ permission: 'view_orders', capability: 'pos' });
  expect(DIALOG_HOST_ROUTES['order-detail'].permission).toBe('view_orders');
});

// ---- the host over a hash-routed page

/** An editor as the owning subsystems write them: its own Dialog, closed through the route. */
function editor(title: string): DialogRender {
  return function Editor(close, params) {
    return (
      <Dialog
        open
        onOpenChange={(open) => {
          if (!open) close();
        }}
      >
        <DialogContent>
          <DialogTitle>
            {title} {getDialogParam(params, 'id') ?? ''}
          </DialogTitle>
          <Counter />
          <button onClick={close}>done</button>
        </DialogContent>
      </Dialog>
    );
  };
}

/** State inside the dialog: shows whether an instance is fresh. */
function Counter() {
  const [n, setN] = useState(0);
  return (
    <button
      onClick={() => {
        setN(n + 1);
      }}
    >
      clicked {n}
    </button>
  );
}

function plug(id: DialogId, render: DialogRender = editor(id)): void {
  unplug.push(registerDialogRender(id, render));
}

function Page() {
  const location = useLocation();
  const open = useOpenDialog();
  return (
    <main>
      <p data-testid="where">{location.pathname + location.search}</p>
      <button
        onClick={() => {
          open('customer-edit', { id: 42 });
        }}
      >
        edit 42
      </button>
      <button
        onClick={() => {
          open('customer-edit', { id: 43 });
        }}
      >
        edit 43
      </button>
      <DialogLink dialog="brand-edit" params={{ id: 'b1' }}>
        Brand
      </DialogLink>
      <DialogHost />
    </main>
  );
}

function renderAt(address: string) {
  window.history.replaceState(null, '', `/#${address}`);
  const router = createHashRouter([{ path: '*', element: <Page /> }]);
  disposeRouter = () => {
    router.dispose();
  };
  render(<RouterProvider router={router} />);
  return router;
}

const where = () => screen.getByTestId('where').textContent;
const dialogTitle = () => screen.queryByRole('heading')?.textContent.trim();

async function browserBack(): Promise<void> {
  const landed = new Promise<void>((resolve) => {
    window.addEventListener(
      'popstate',
      () => {
        resolve();
      },
      { once: true },
    );
  });
  window.history.back();
  await act(() => landed);
}

describe('DialogHost', () => {
  it('opens over the page keeping its parameters, and closes back to it replacing the entry', () => {
    plug('customer-edit');
    renderAt('/customers?tab=all');
    const before = window.history.length;
    fireEvent.click(screen.getByText('edit 42'));
    expect(where()).toBe('/customers?tab=all&dialog=customer-edit&dialog_id=42');
    expect(dialogTitle()).toBe('customer-edit 42');
    expect(window.history.length).toBe(before + 1);
    fireEvent.click(screen.getByText('done'));
    expect(where()).toBe('/customers?tab=all');
    expect(dialogTitle()).toBeUndefined();
    expect(window.history.length).toBe(before + 1);
  });

  it('closes on Escape like on its own button', async () => {
    plug('customer-edit');
    renderAt('/customers');
    fireEvent.click(screen.getByText('edit 42'));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    await waitFor(() => {
      expect(where()).toBe('/customers');
    });
  });

  it('closes with the browser Back, which returns to the page', async () => {
    plug('customer-edit');
    renderAt('/customers?tab=all');
    fireEvent.click(screen.getByText('edit 42'));
    await browserBack();
    expect(where()).toBe('/customers?tab=all');
    expect(dialogTitle()).toBeUndefined();
  });

  it('starts a fresh instance for another record of the same dialog', () => {
    plug('customer-edit');
    renderAt('/customers');
    fireEvent.click(screen.getByText('edit 42'));
    fireEvent.click(screen.getByText('clicked 0'));
    expect(screen.getByText('clicked 1')).toBeTruthy();
    // A link inside the page is behind the modal; open the next record the way a navigator would.
    act(() => {
      window.location.hash = '#/customers?dialog=customer-edit&dialog_id=43';
    });
    return waitFor(() => {
      expect(dialogTitle()).toBe('customer-edit 43');
      expect(screen.getByText('clicked 0')).toBeTruthy();
    });
  });

  it.each([
    ['/catalog/variants/list?x=1&dialog=merge-products', 'merge-products', '/catalog/variants?x=1'],
    ['/customers?x=1&dialog=customer-add', 'customer-add', '/customers?x=1'],
    ['/customers?dialog=customer-add', 'customer-add', '/customers'],
  ] as const)('a pasted %s closes to its fallback or its own path', (address, id, after) => {
    plug(id);
    renderAt(address);
    fireEvent.click(screen.getByText('done'));
    expect(where()).toBe(after);
  });

  it.each([
    ['an unknown id', '/customers?dialog=customer-delete&dialog_id=1', 'customer-edit'],
    ['a missing required id', '/customers?dialog=customer-edit', 'customer-edit'],
    ['an empty required id', '/customers?dialog=customer-edit&dialog_id=', 'customer-edit'],
  ] as const)('shows nothing for %s and keeps the address', (_what, address, id) => {
    plug(id);
    renderAt(address);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(where()).toBe(address);
  });

  it('shows the plain "coming" frame for a dialog nobody plugged in yet, and closes it to its own path', () => {
    plug('customer-edit');
    renderAt('/customers?dialog=region-add');
    expect(screen.getByRole('dialog').getAttribute('data-coming')).toBe('region-add');
    expect(where()).toBe('/customers?dialog=region-add');
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(where()).toBe('/customers');
  });

  it('shows nothing without the permission, and the dialog once a user who holds it signs in', () => {
    plug('customer-add');
    signIn({ id: 'c1', role: 'cashier' });
    renderAt('/customers?dialog=customer-add');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(where()).toBe('/customers?dialog=customer-add');
    act(() => {
      signIn({ id: 's1', role: 'salesman' });
    });
    expect(dialogTitle()).toBe('customer-add');
  });

  it('refuses a switched-off capability even with the permission', () => {
    plug('order-receipt');
    setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), {});
    renderAt('/pos?dialog=order-receipt&dialog_id=o1');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the order receipt only to a user who may view orders', () => {
    plug('order-receipt');
    signIn(null);
    renderAt('/pos?dialog=order-receipt&dialog_id=o1');
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => {
      signIn({ id: 'c1', role: 'cashier' });
    });
    expect(dialogTitle()).toBe('order-receipt o1');
  });

  it.each([
    ['customer-transactions', 'c 1/2', '/payments/customers?customer=c%201%2F2'],
    ['supplier-transactions', 's9', '/payments/suppliers?supplier=s9'],
  ])('%s without a ledger dialog plugged in opens the payments page of that party', async (id, party, expected) => {
    renderAt(`/search?dialog=${id}&dialog_id=${encodeURIComponent(party)}`);
    await waitFor(() => {
      expect(where()).toBe(expected);
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('frames "current-shift" in a wide dialog of its own', () => {
    plug('current-shift', (close) => (
      <>
        <DialogTitle>Shift</DialogTitle>
        <button onClick={close}>done</button>
      </>
    ));
    renderAt('/dashboard?dialog=current-shift');
    expect(screen.getByRole('dialog').className).toContain('sm:max-w-[64rem]');
    fireEvent.click(screen.getByText('done'));
    expect(where()).toBe('/pos/shifts');
  });
});

describe('DialogLink', () => {
  it('links to the dialog over the current page and carries where it came from', () => {
    plug('brand-edit');
    renderAt('/catalog/brands?sort=name');
    const link = screen.getByRole('link', { name: 'Brand' });
    expect(link.getAttribute('href')).toBe('#/catalog/brands?sort=name&dialog=brand-edit&dialog_id=b1');
    expect(link.querySelector('svg')?.getAttribute('class')).toContain('print:hidden');
    fireEvent.click(link);
    expect(dialogTitle()).toBe('brand-edit b1');
    fireEvent.click(screen.getByText('done'));
    expect(where()).toBe('/catalog/brands?sort=name');
  });
});

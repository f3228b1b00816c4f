// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setMemoryLocale } from '../../i18n';
import { ConfirmDialog, phraseMatches } from './ConfirmDialog';
import { Dialog, DialogContent, DialogFooter, DialogTitle } from './Dialog';
import { DIALOG_HISTORY_KEY, InsideUrlDialogContext, type BackHistoryMode } from './backHistory';
import { Sheet, SheetContent, SheetTitle } from './Sheet';
import { ProgressBar } from './ProgressBar';

afterEach(() => {
  cleanup();
  setMemoryLocale('en');
});

/** Waits for jsdom's queued history traversal to land and fire its popstate. */
async function back(): Promise<void> {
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

function marker(): unknown {
  const state: unknown = window.history.state;
  return typeof state === 'object' && state !== null ? (state as Record<string, unknown>)[DIALOG_HISTORY_KEY] : undefined;
}

/** A page with a button that opens a dialog; the dialog can open a second one. */
function Stack({ mode = true }: { mode?: BackHistoryMode }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button
        onClick={() => {
          setOuter(true);
        }}
      >
        open outer
      </button>
      <Dialog open={outer} onOpenChange={setOuter} enableBackHistory={mode}>
        <DialogContent>
          <DialogTitle>Outer</DialogTitle>
          <button
            onClick={() => {
              setInner(true);
            }}
          >
            open inner
          </button>
          <Dialog open={inner} onOpenChange={setInner} enableBackHistory={mode}>
            <DialogContent>
              <DialogTitle>Inner</DialogTitle>
              <DialogFooter showCloseButton />
            </DialogContent>
          </Dialog>
        </DialogContent>
      </Dialog>
    </>
  );
}

const titles = () => screen.queryAllByRole('heading', { hidden: true }).map((h) => h.textContent);

describe('back-history of dialogs', () => {
  beforeEach(() => {
    window.history.replaceState({ page: 'customers' }, '');
  });

  it('closes only the top dialog on Back, the other on a second Back', async () => {
    render(<Stack />);
    fireEvent.click(screen.getByText('open outer'));
    fireEvent.click(screen.getByText('open inner'));
    expect(titles()).toEqual(['Outer', 'Inner']);
    await back();
    expect(titles()).toEqual(['Outer']);
    await back();
    expect(titles()).toEqual([]);
    expect(window.history.state).toEqual({ page: 'customers' });
  });

  it('steps back over its marker when closed by a button, so Back leaves the page as before', async () => {
    const push = vi.spyOn(window.history, 'pushState');
    render(<Stack />);
    fireEvent.click(screen.getByText('open outer'));
    fireEvent.click(screen.getByText('open inner'));
    expect(push).toHaveBeenCalledTimes(2);
    const landed = new Promise<void>((resolve) => {
      window.addEventListener('popstate', () => {
        resolve();
      }, { once: true });
    });
    const closes = screen.getAllByRole('button', { name: 'Close' });
    fireEvent.click(closes[closes.length - 1] ?? document.body);
    expect(titles()).toEqual(['Outer']);
    await act(() => landed);
    // Landed on the outer dialog's marker: it stays open.
    expect(titles()).toEqual(['Outer']);
    expect(typeof marker()).toBe('number');
    await back();
    expect(titles()).toEqual([]);
    expect(window.history.state).toEqual({ page: 'customers' });
  });

  it('a dialog opened just after another closed takes over its entry, so no marker stays behind', async () => {
    function Two() {
      const [which, setWhich] = useState<'a' | 'b' | null>('a');
      return (
        <>
          <button onClick={() => { setWhich('b'); }}>swap</button>
          <Dialog open={which === 'a'} onOpenChange={(o) => { if (!o) setWhich(null); }}>
            <DialogContent><DialogTitle>A</DialogTitle></DialogContent>
          </Dialog>
          <Dialog open={which === 'b'} onOpenChange={(o) => { if (!o) setWhich(null); }}>
            <DialogContent><DialogTitle>B</DialogTitle><DialogFooter showCloseButton /></DialogContent>
          </Dialog>
        </>
      );
    }
    const push = vi.spyOn(window.history, 'pushState');
    render(<Two />);
    const first = marker();
    // A closes and B opens in the same moment, well inside the step's delay.
    fireEvent.click(screen.getByText('swap'));
    expect(titles()).toEqual(['B']);
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(push).toHaveBeenCalledTimes(1);
    expect(typeof marker()).toBe('number');
    expect(marker()).not.toBe(first);
    const landed = new Promise<void>((resolve) => {
      window.addEventListener('popstate', () => { resolve(); }, { once: true });
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[0] ?? document.body);
    await act(() => landed);
    expect(titles()).toEqual([]);
    expect(window.history.state).toEqual({ page: 'customers' });
  });

  it('keeps the router state of the entry beside the marker', () => {
    render(<Stack />);
    fireEvent.click(screen.getByText('open outer'));
    expect(window.history.state).toMatchObject({ page: 'customers' });
    expect(typeof marker()).toBe('number');
  });

  it.each([
    [true, false],
    ['always', true],
  ] as const)('inside a URL dialog, mode %s pushes a marker: %s', (mode, pushes) => {
    const push = vi.spyOn(window.history, 'pushState');
    render(
      <InsideUrlDialogContext.Provider value={true}>
        <Stack mode={mode} />
      </InsideUrlDialogContext.Provider>,
    );
    fireEvent.click(screen.getByText('open outer'));
    expect(push).toHaveBeenCalledTimes(pushes ? 1 : 0);
  });

  it('never takes part with back-history off', () => {
    const push = vi.spyOn(window.history, 'pushState');
    render(<Stack mode={false} />);
    fireEvent.click(screen.getByText('open outer'));
    expect(push).not.toHaveBeenCalled();
  });

  it('a sheet is a modal surface too: Back closes it', async () => {
    function Page() {
      const [open, setOpen] = useState(true);
      return (
        <Sheet open={open} onOpenChange={setOpen}>
          <SheetContent>
            <SheetTitle>Filters</SheetTitle>
          </SheetContent>
        </Sheet>
      );
    }
    render(<Page />);
    expect(screen.getByRole('dialog').dataset.slot).toBe('sheet-content');
    await back();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('dialog frame', () => {
  it('carries its slots', () => {
    render(
      <Dialog open onOpenChange={vi.fn()} enableBackHistory={false}>
        <DialogContent>
          <DialogTitle>Receipt</DialogTitle>
          <DialogFooter showCloseButton />
        </DialogContent>
      </Dialog>,
    );
    const content = screen.getByRole('dialog');
    expect(content.dataset.slot).toBe('dialog-content');
    expect(document.querySelector('[data-slot="dialog-overlay"]')).not.toBeNull();
    expect(content.querySelector('[data-slot="dialog-footer"]')).not.toBeNull();
    expect(content.querySelector('[data-slot="dialog-close"]')).not.toBeNull();
    expect(screen.getByRole('heading').dataset.slot).toBe('dialog-title');
  });

  it('closes through the back arrow of the title row', () => {
    const onOpenChange = vi.fn();
    render(
      <Dialog open onOpenChange={onOpenChange} enableBackHistory={false}>
        <DialogContent showCloseButton={false}>
          <DialogTitle>Order</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe('confirmation phrase', () => {
  it.each([
    ['Milk Powder', 'milk powder', true],
    ['  milk   POWDER ', 'Milk Powder', true],
    ['milk powde', 'Milk Powder', false],
    ['milkpowder', 'Milk Powder', false],
  ])('%j against %j matches: %s', (typed, phrase, expected) => {
    expect(phraseMatches(typed, phrase)).toBe(expected);
  });
});

describe('ConfirmDialog', () => {
  function Harness({ phrase, focusConfirm }: { phrase?: string; focusConfirm?: boolean }) {
    const [open, setOpen] = useState(true);
    const [log, setLog] = useState<string[]>([]);
    return (
      <>
        <button
          onClick={() => {
            setOpen(true);
          }}
        >
          reopen
        </button>
        <output>{log.join(',')}</output>
        <ConfirmDialog
          open={open}
          onOpenChange={setOpen}
          title="Delete Milk Powder?"
          confirmPhrase={phrase}
          focusConfirm={focusConfirm}
          enableBackHistory={false}
          onConfirm={() => {
            setLog((l) => [...l, 'confirm']);
          }}
          onCancel={() => {
            setLog((l) => [...l, 'cancel']);
          }}
        />
      </>
    );
  }

  it('keeps the delete button off until the phrase is typed; Enter in the field confirms', () => {
    render(<Harness phrase="Milk Powder" />);
    const input = screen.getByLabelText('Type Milk Powder to confirm.');
    const del = screen.getByRole('button', { name: 'Delete' });
    expect(document.activeElement).toBe(input);
    expect(del).toHaveProperty('disabled', true);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    fireEvent.change(input, { target: { value: ' milk  powder ' } });
    expect(del).toHaveProperty('disabled', false);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.querySelector('output')?.textContent).toBe('confirm');
  });

  it('clears the typed text when it closes and reports a cancel', () => {
    render(<Harness phrase="3" />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(document.querySelector('output')?.textContent).toBe('cancel');
    fireEvent.click(screen.getByText('reopen'));
    expect(screen.getByRole('textbox')).toHaveProperty('value', '');
    expect(screen.getByRole('button', { name: 'Delete' })).toHaveProperty('disabled', true);
  });

  it('labels its buttons in the current language', () => {
    setMemoryLocale('ar');
    render(<Harness />);
    expect(screen.getByRole('button', { name: 'إلغاء' }).dataset.slot).toBe('alert-dialog-cancel');
  });

  it('does not close on an outside click; with focusConfirm the confirm button has the focus', () => {
    render(<Harness focusConfirm />);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.pointerDown(document.body);
    expect(screen.getByRole('alertdialog')).toBeTruthy();
  });
});

it.each([
  [40, '40%'],
  [140, '100%'],
  [-5, '0%'],
])('a progress bar at %s is drawn %s wide', (value, width) => {
  render(<ProgressBar value={value} />);
  const indicator = document.querySelector<HTMLElement>('[data-slot="progress-indicator"]');
  expect(indicator?.style.width).toBe(width);
  cleanup();
});

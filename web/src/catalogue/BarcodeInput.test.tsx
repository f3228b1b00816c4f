// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setMemoryLocale } from '../i18n';
import type { ExtraBarcode } from './barcodes';
import { BarcodeInput, ExtraBarcodesDialog, type BarcodeDuplicateCheck, type CameraMode } from './BarcodeInput';
import { setCameraScannerLoader } from './cameraScanner';
import { cameraReading } from './testing';

/** A viewport of the given width answering max-width queries like a browser. */
function viewport(width: number) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: width <= Number(/max-width: (\d+)px/.exec(query)?.[1]),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

const flush = () => act(async () => {
  for (let i = 0; i < 8; i += 1) await Promise.resolve();
});

let latest: ExtraBarcode[] = [];

function ListEditor({ primary = '', initial = [], check }: { primary?: string; initial?: ExtraBarcode[]; check?: BarcodeDuplicateCheck }) {
  const [list, setList] = useState<ExtraBarcode[]>(initial);
  const [open, setOpen] = useState(true);
  return (
    <ExtraBarcodesDialog
      open={open}
      onOpenChange={setOpen}
      primary={primary}
      value={list}
      onChange={(next) => {
        latest = next;
        setList(next);
      }}
      checkDuplicate={check}
    />
  );
}

function field(): HTMLInputElement {
  const input = document.querySelector<HTMLInputElement>('[data-extra-barcode-field]');
  if (!input) throw new Error('the extra barcode field is not shown');
  return input;
}
const errorText = () => document.querySelector('[data-extra-barcode-error]')?.textContent ?? null;
const listed = () => [...document.querySelectorAll('[data-extra-barcode]')].map((li) => li.getAttribute('data-extra-barcode'));
const typeAndEnter = (text: string) => {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.keyDown(field(), { key: 'Enter' });
};

beforeEach(() => {
  latest = [];
  viewport(1280);
  window.history.replaceState({ page: 'catalog' }, '');
});

afterEach(() => {
  cleanup();
  setCameraScannerLoader();
  setMemoryLocale('en');
});

describe('ExtraBarcodesDialog', () => {
  it.each([
    ['blank text does nothing', '   ', null, '   ', ['111'], false],
    ['no letters or digits', '--/--', 'That doesn\'t look like a barcode.', '--/--', ['111'], false],
    ['the main code in another spelling', '8964-0001', 'That is already the item\'s main barcode.', '8964-0001', ['111'], false],
    ['a code already listed', ' 1-1-1 ', 'That barcode is already in the list.', ' 1-1-1 ', ['111'], false],
    ['a code taken by another item', '5000', 'Another product already uses that barcode.', '5000', ['111'], true],
    ['a free code, trimmed', '  7001 ', null, '', ['111', '7001'], true],
  ])('%s', async (_, text, message, fieldAfter, list, asked) => {
    const check = vi.fn((code: string) => Promise.resolve(code === '5000'));
    render(<ListEditor primary="89640001" initial={[{ code: '111' }]} check={check} />);
    typeAndEnter(text);
    await flush();
    expect(errorText()).toBe(message);
    expect(field().value).toBe(fieldAfter);
    expect(listed()).toEqual(list);
    expect(check.mock.calls).toEqual(asked ? [[text.trim()]] : []);
    if (list.length > 1) expect(document.activeElement).toBe(field());
  });

  it('only the latest duplicate question counts', async () => {
    const answers: ((taken: boolean) => void)[] = [];
    const check = vi.fn(() => new Promise<boolean>((resolve) => answers.push(resolve)));
    render(<ListEditor check={check} />);
    typeAndEnter('111');
    await flush();
    expect(document.querySelector('[data-extra-barcode-add]')?.getAttribute('aria-busy')).toBe('true');
    typeAndEnter('222');
    await flush();
    answers[1]?.(false);
    await flush();
    answers[0]?.(false);
    await flush();
    expect(listed()).toEqual(['222']);
    expect(document.querySelector('[data-extra-barcode-add]')?.getAttribute('aria-busy')).toBeNull();
  });

  it('a scanned code is added at once; a refused one stays in the field with its message', async () => {
    viewport(500);
    cameraReading('5000', '7001');
    render(<ListEditor check={(code) => Promise.resolve(code === '5000')} />);
    const camera = screen.getByRole('button', { name: 'Scan with camera' });
    fireEvent.click(camera);
    await flush();
    expect(errorText()).toBe('Another product already uses that barcode.');
    expect(field().value).toBe('5000');
    fireEvent.click(camera);
    await flush();
    expect(listed()).toEqual(['7001']);
    expect(field().value).toBe('');
  });

  it('names are trimmed when their field is left, an emptied name goes, and remove takes the code out', () => {
    render(<ListEditor primary="8964" initial={[{ code: '111' }, { code: '222', label: 'Old box' }]} />);
    const primaryRow = document.querySelector('[data-primary-barcode]');
    expect(primaryRow?.textContent).toBe('8964Main barcode');
    const name111 = screen.getByRole('textbox', { name: 'Label (optional): 111' });
    fireEvent.change(name111, { target: { value: '  Blue pack  ' } });
    expect(latest[0]).toEqual({ code: '111', label: '  Blue pack  ' });
    fireEvent.blur(name111);
    const name222 = screen.getByRole('textbox', { name: 'Label (optional): 222' });
    fireEvent.change(name222, { target: { value: '   ' } });
    fireEvent.blur(name222);
    expect(latest).toEqual([{ code: '111', label: 'Blue pack' }, { code: '222' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove: 111' }));
    expect(latest).toEqual([{ code: '222' }]);
    expect(listed()).toEqual(['222']);
  });

  it.each([
    [500, 'No extra barcodes. Tap + to scan one.', true],
    [1280, 'No extra barcodes yet.', false],
  ])('an empty list at %i px says "%s"; camera button: %s', (width, text, camera) => {
    viewport(width);
    render(<ListEditor />);
    expect(document.querySelector('[data-extra-barcodes-empty]')?.textContent).toBe(text);
    expect(screen.queryByRole('button', { name: 'Scan with camera' }) !== null).toBe(camera);
  });
});

function Field({ camera, initialExtras }: { camera?: CameraMode; initialExtras?: ExtraBarcode[] }) {
  const [value, setValue] = useState('8964');
  const [extras, setExtras] = useState<ExtraBarcode[] | undefined>(initialExtras);
  return <BarcodeInput aria-label="Barcode" value={value} onValueChange={setValue} camera={camera} extras={extras} onExtrasChange={extras ? setExtras : undefined} />;
}

describe('BarcodeInput', () => {
  it.each([
    [500, true, true],
    [767, true, true],
    [768, true, false],
    [1280, 'always', true],
    [500, false, false],
  ] as const)('at %i px with camera %s the camera button shows: %s', (width, camera, shown) => {
    viewport(width);
    render(<Field camera={camera} />);
    expect(screen.queryByRole('button', { name: 'Scan with camera' }) !== null).toBe(shown);
  });

  it('a scanned code replaces the field, trimmed', async () => {
    cameraReading('  4006381333931 ');
    render(<Field camera="always" />);
    fireEvent.click(screen.getByRole('button', { name: 'Scan with camera' }));
    await flush();
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Barcode' }).value).toBe('4006381333931');
  });

  it('the extras button counts main and extra codes, and Back closes the list it opens', async () => {
    render(<Field initialExtras={[]} />);
    const button = () => document.querySelector<HTMLElement>('[data-extra-barcodes-button]') ?? document.body;
    expect(button().title).toBe('Add another barcode');
    fireEvent.click(button());
    typeAndEnter('7001');
    await flush();
    expect(button().title).toBe('2 barcodes ring up this item');
    expect(button().querySelector('[data-barcode-count]')?.textContent).toBe('2');
    typeAndEnter('--');
    expect(errorText()).toBe('That doesn\'t look like a barcode.');
    const landed = new Promise<void>((resolve) => {
      window.addEventListener('popstate', () => { resolve(); }, { once: true });
    });
    window.history.back();
    await act(() => landed);
    expect(document.querySelector('[data-extra-barcodes-dialog]')).toBeNull();
    expect(window.history.state).toEqual({ page: 'catalog' });
    // Opened again, the list starts from an empty field with no message.
    fireEvent.click(button());
    expect(field().value).toBe('');
    expect(errorText()).toBeNull();
  });

  it.each([
    ['8964', false, false, false, true],
    ['8964', true, false, true, false],
    ['8964', false, true, true, false],
    ['', false, false, false, false],
  ])('value "%s", duplicate %s, invalid %s: red %s, green %s', (value, duplicate, invalid, red, green) => {
    render(<BarcodeInput aria-label="Barcode" value={value} onValueChange={vi.fn()} duplicate={duplicate} invalid={invalid} camera={false} />);
    const input = screen.getByRole('textbox', { name: 'Barcode' });
    expect(input.getAttribute('aria-invalid') === 'true').toBe(red);
    expect(input.hasAttribute('data-fine')).toBe(green);
  });
});

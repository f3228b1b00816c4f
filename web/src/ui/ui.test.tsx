// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageDirection } from '../i18n';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../i18n/locale';
import { setCurrencySymbolSource } from '../lib/money';
import { Tabs, TabsList, TabsTrigger } from './display';
import { Select, SelectTrigger, SelectValue } from './form';
import { AlertDialog, AlertDialogAction, AlertDialogCancel, AlertDialogContent, AlertDialogTitle } from './AlertDialog';
import { Button } from './Button';
import { MoneyText } from './MoneyText';
import { SeededBadge } from './SeededBadge';
import { installTitleTooltips } from './TitleTooltips';

afterEach(() => {
  cleanup();
  resetLocaleSource();
  setCurrencySymbolSource(() => '');
  vi.useRealTimers();
});

describe('Button', () => {
  it('carries its slot, defaults to a plain button, and lets a later class win', () => {
    render(<Button className="h-12">Save</Button>);
    const button = screen.getByRole('button', { name: 'Save' });
    expect(button.dataset.slot).toBe('button');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toContain('h-12');
    expect(button.className).not.toContain('h-9');
  });

  it.each([
    ['destructive', 'sm', 'text-destructive', 'h-8'],
    ['outline', 'icon-xs', 'border-input', 'size-6'],
    ['link', 'lg', 'hover:underline', 'h-10'],
  ] as const)('draws the %s look at size %s', (variant, size, look, height) => {
    render(
      <Button variant={variant} size={size}>
        x
      </Button>,
    );
    const { className } = screen.getByRole('button');
    expect(className).toContain(look);
    expect(className).toContain(height);
  });
});

describe('MoneyText', () => {
  it('shows the dimmed symbol before the signed amount', () => {
    setCurrencySymbolSource(() => 'Rs');
    const { container } = render(<MoneyText value={-123400} />);
    const root = container.firstElementChild as HTMLElement;
    expect(root.textContent).toBe('Rs-1,234');
    expect(root.firstElementChild?.textContent).toBe('Rs');
    expect(root.className).toContain('font-mono');
  });

  it('leaves the symbol out when asked or when none is set', () => {
    setCurrencySymbolSource(() => 'Rs');
    const { container, rerender } = render(<MoneyText value={5} withSymbol={false} />);
    expect(container.textContent).toBe('0.05');
    setCurrencySymbolSource(() => ' ');
    rerender(<MoneyText value={5} />);
    expect(container.querySelectorAll('span span')).toHaveLength(0);
  });
});

it('colours a seeded badge by its seed', () => {
  render(<SeededBadge seed="SKU-001" />);
  expect(screen.getByText('SKU-001').className).toMatch(/text-\w+-(600|700)/);
});

it('keeps an alert dialog open on an outside click', () => {
  render(
    <AlertDialog open>
      <AlertDialogContent>
        <AlertDialogTitle>Delete?</AlertDialogTitle>
        <AlertDialogCancel>Cancel</AlertDialogCancel>
        <AlertDialogAction>Delete</AlertDialogAction>
      </AlertDialogContent>
    </AlertDialog>,
  );
  fireEvent.pointerDown(document.body);
  expect(screen.getByRole('alertdialog')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Cancel' }).dataset.slot).toBe('alert-dialog-cancel');
  expect(screen.getByRole('button', { name: 'Cancel' }).className).toContain('border-input');
});

describe('title tooltips', () => {
  function setup() {
    vi.useFakeTimers();
    const button = document.createElement('button');
    button.title = 'Print receipt';
    button.getBoundingClientRect = () => ({ left: 10, top: 10, right: 60, bottom: 30, width: 50, height: 20, x: 10, y: 10, toJSON: () => ({}) });
    document.body.appendChild(button);
    const remove = installTitleTooltips();
    const tip = () => document.querySelector<HTMLElement>('[data-slot="title-tooltip"]');
    return { button, remove, tip };
  }

  it('lifts the title off and shows the styled tooltip after 50 ms', () => {
    const { button, remove, tip } = setup();
    fireEvent.pointerOver(button);
    expect(button.hasAttribute('title')).toBe(false);
    expect(tip()?.style.display).toBe('none');
    act(() => {
      vi.advanceTimersByTime(50);
    });
    expect(tip()?.style.display).toBe('block');
    expect(tip()?.textContent).toBe('Print receipt');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(tip()?.style.display).toBe('none');
    expect(button.getAttribute('title')).toBe('Print receipt');
    remove();
    button.remove();
  });

  it('hides itself after 2 s on a touch device', () => {
    const { button, remove, tip } = setup();
    fireEvent.touchStart(button);
    fireEvent.pointerOver(button);
    act(() => {
      vi.advanceTimersByTime(50);
    });
    expect(tip()?.style.display).toBe('block');
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(tip()?.style.display).toBe('none');
    remove();
    button.remove();
  });
});

describe('direction of the Radix primitives', () => {
  it.each([
    ['ur', 'rtl'],
    ['ar', 'rtl'],
    ['ur-Latn', 'ltr'],
    ['en', 'ltr'],
  ])('tabs and selects follow the %s page as %s', (locale, dir) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    // The page's direction, as the root provides it.
    const { container } = render(
      <PageDirection>
        <Tabs value="a">
          <TabsList>
            <TabsTrigger value="a">A</TabsTrigger>
          </TabsList>
          <Select value="x">
            <SelectTrigger aria-label="pick">
              <SelectValue />
            </SelectTrigger>
          </Select>
        </Tabs>
      </PageDirection>,
    );
    expect(container.querySelector('[data-slot="tabs"]')?.getAttribute('dir')).toBe(dir);
    expect(screen.getByRole('combobox', { name: 'pick' }).getAttribute('dir')).toBe(dir);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeClassification, resetActiveCapabilities, setActiveCapabilities, setSignedInUserSource, useCapability, type AccessUser } from '../../access';
import { useSettingsStore } from '../../settings/store';
import { Badge } from './Badge';
import { DocumentNavigator, type DocumentEntry } from './DocumentNavigator';
import { PermissionGate } from './PermissionGate';

afterEach(() => {
  cleanup();
  useSettingsStore.setState({ locale: 'en' });
  setSignedInUserSource();
  resetActiveCapabilities();
});

const ENTRIES: DocumentEntry[] = [
  { id: 'a', label: 'REC-AB12-0001' },
  { id: 'b', label: 'REC-AB12-0002' },
  { id: 'c', label: 'RTN-AB12-0003' },
];

function Navigator({ start = 'b', loading = false, onNavigate }: { start?: string; loading?: boolean; onNavigate?: (id: string) => void }) {
  const [id, setId] = useState(start);
  return (
    <>
      <DocumentNavigator
        entries={ENTRIES}
        currentId={id}
        loading={loading}
        onNavigate={(next) => {
          onNavigate?.(next);
          setId(next);
        }}
      />
      <input aria-label="note" />
    </>
  );
}

const position = () => document.querySelector('[data-slot="document-navigator-position"]')?.textContent;

describe('DocumentNavigator', () => {
  it('steps through the documents and disables the buttons at the ends', () => {
    render(<Navigator start="a" />);
    expect(position()).toBe('1 / 3');
    expect(screen.getByRole('button', { name: 'Previous' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(position()).toBe('3 / 3');
    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', true);
  });

  it.each([
    ['en', 'ArrowRight', '3 / 3'],
    ['en', '<', '1 / 3'],
    ['ar', 'ArrowRight', '1 / 3'],
    ['ar', 'ArrowLeft', '3 / 3'],
    ['ar', '>', '1 / 3'],
  ])('in %s, %s moves to %s', (locale, key, expected) => {
    useSettingsStore.setState({ locale });
    render(<Navigator />);
    fireEvent.keyDown(document.body, { key });
    expect(position()).toBe(expected);
  });

  it.each([
    ['with Ctrl', { key: 'ArrowRight', ctrlKey: true }],
    ['with Alt', { key: '>', altKey: true }],
  ])('ignores the keys %s', (_what, init) => {
    render(<Navigator />);
    fireEvent.keyDown(document.body, init);
    expect(position()).toBe('2 / 3');
  });

  it('leaves keys typed into a field to the field, and does nothing while loading or at an end', () => {
    const onNavigate = vi.fn();
    const { rerender } = render(<Navigator onNavigate={onNavigate} />);
    const note = screen.getByLabelText('note');
    fireEvent.keyDown(note, { key: 'ArrowRight' });
    fireEvent.keyDown(note, { key: '>' });
    rerender(<Navigator onNavigate={onNavigate} loading />);
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', true);
    cleanup();
    render(<Navigator start="c" onNavigate={onNavigate} />);
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    expect(onNavigate).not.toHaveBeenCalled();
  });

  it('finds a document in its picker and goes to it', () => {
    const onNavigate = vi.fn();
    render(<Navigator onNavigate={onNavigate} />);
    fireEvent.click(screen.getByRole('button', { name: /REC-AB12-0002/ }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Search' }), { target: { value: 'rtn' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['RTN-AB12-0003']);
    fireEvent.change(screen.getByRole('textbox', { name: 'Search' }), { target: { value: 'zzz' } });
    expect(screen.getByText('No results')).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Search' }), { target: { value: '' } });
    fireEvent.click(screen.getByRole('option', { name: 'REC-AB12-0002' }));
    expect(onNavigate).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /REC-AB12-0002/ }));
    fireEvent.click(screen.getByRole('option', { name: 'REC-AB12-0001' }));
    expect(onNavigate).toHaveBeenCalledWith('a');
  });
});

it.each([
  ['warning', 'chip', 'text-amber-700'],
  ['outline', 'rounded', 'rounded-full'],
] as const)('a %s badge on the %s base is an inline labelled element', (variant, base, look) => {
  render(
    <Badge variant={variant} base={base}>
      New
    </Badge>,
  );
  const badge = screen.getByText('New');
  expect(badge.tagName).toBe('SPAN');
  expect(badge.dataset.slot).toBe('badge');
  expect(badge.className).toContain(look);
});

describe('PermissionGate', () => {
  function Capability() {
    return <span>{useCapability('pos') ? 'pos on' : 'pos off'}</span>;
  }

  it('shows the children to a user with the permission, the fallback to others, and follows sign-in', () => {
    let user: AccessUser | null = { id: 'u1', role: 'cashier' };
    const listeners = new Set<() => void>();
    setSignedInUserSource({
      current: () => user,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
    });
    render(
      <>
        <PermissionGate permission="manage_products" fallback={<span>read only</span>}>
          <button>Add item</button>
        </PermissionGate>
        <Capability />
      </>,
    );
    expect(screen.queryByRole('button', { name: 'Add item' })).toBeNull();
    expect(screen.getByText('read only')).toBeTruthy();
    expect(screen.getByText('pos on')).toBeTruthy();
    act(() => {
      user = { id: 'u2', role: 'manager' };
      for (const l of listeners) l();
      setActiveCapabilities(encodeClassification({ models: ['wholesale'], types: [] }), {});
    });
    expect(screen.getByRole('button', { name: 'Add item' })).toBeTruthy();
    expect(screen.getByText('pos off')).toBeTruthy();
  });

  it('shows nothing by default without a signed-in user', () => {
    render(<PermissionGate permission="view_sales">sales</PermissionGate>);
    expect(screen.queryByText('sales')).toBeNull();
  });
});

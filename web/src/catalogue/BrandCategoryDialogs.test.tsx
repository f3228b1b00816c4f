// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrandDialog, CategoryDialog } from './BrandCategoryDialogs';
import { useBrandStore, useCategoryStore } from './brandStores';
import { ICON_PICKER_LIMIT, allIconNames, filterIconNames, iconNames, spacedIconName } from './IconPicker';
import type { Brand, Category } from './brands';

const initialBrands = useBrandStore.getState();
const initialCategories = useCategoryStore.getState();

beforeEach(() => {
  useBrandStore.setState(initialBrands, true);
  useCategoryStore.setState(initialCategories, true);
});
afterEach(() => {
  cleanup();
});

const nameField = () => screen.getByLabelText('Name');
const save = () => screen.getByRole('button', { name: 'Save' });

describe('BrandDialog', () => {
  it('saves trimmed fields, empty ones as none, and closes', async () => {
    const createBrand = vi.fn(() => Promise.resolve('b1'));
    useBrandStore.setState({ createBrand });
    const onClose = vi.fn();
    render(<BrandDialog mode="add" onClose={onClose} />);
    expect(save()).toHaveProperty('disabled', true);
    fireEvent.change(nameField(), { target: { value: '  Nestlé ' } });
    fireEvent.change(screen.getByLabelText('Website'), { target: { value: '   ' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(createBrand).toHaveBeenCalledWith({ name: 'Nestlé', description: null, website: null });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('shows a failure under the name and clears it when the name changes', async () => {
    useBrandStore.setState({ updateBrand: vi.fn(() => Promise.reject(new Error('Brand "Tapal" already exists'))) });
    const brand = { id: 'b1', name: 'Lipton', description: 'Tea', website: null } as Brand;
    useBrandStore.setState({ brands: [brand] });
    const onClose = vi.fn();
    render(<BrandDialog mode="edit" id="b1" onClose={onClose} />);
    expect(nameField()).toHaveProperty('value', 'Lipton');
    fireEvent.change(nameField(), { target: { value: 'Tapal' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(screen.getByRole('alert').textContent).toBe('Brand "Tapal" already exists');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.change(nameField(), { target: { value: 'Tapal Tea' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('loads the list when the row to edit is not there yet', () => {
    const fetchBrands = vi.fn(() => Promise.resolve());
    useBrandStore.setState({ fetchBrands });
    render(<BrandDialog mode="edit" id="later" onClose={() => undefined} />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(fetchBrands).toHaveBeenCalledWith(true);
  });
});

describe('CategoryDialog', () => {
  it('adds without an icon, and clears the icon of an edited category', async () => {
    const createCategory = vi.fn(() => Promise.resolve('c1'));
    const updateCategory = vi.fn(() => Promise.resolve());
    useCategoryStore.setState({ createCategory, updateCategory, categories: [{ id: 'c2', name: 'Dairy', icon: 'Milk' } as Category] });
    const { unmount } = render(<CategoryDialog mode="add" onClose={() => undefined} />);
    fireEvent.change(nameField(), { target: { value: 'Snacks' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(createCategory).toHaveBeenCalledWith('Snacks', null);
    unmount();
    render(<CategoryDialog mode="edit" id="c2" onClose={() => undefined} />);
    expect(screen.getByRole('button', { name: /Milk/ })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(updateCategory).toHaveBeenCalledWith('c2', { name: 'Dairy', icon: null });
  });
});

describe('icon picker', () => {
  it('lists capitalised icon names without aliases', () => {
    const fake = { Milk: () => null, MilkIcon: () => null, LucideMilk: () => null, createLucideIcon: () => null, icons: {}, Coffee: () => null };
    expect(iconNames(fake)).toEqual(['Coffee', 'Milk']);
    expect(allIconNames()).toContain('LibraryBig');
    expect(spacedIconName('LibraryBig')).toBe('Library Big');
  });

  it('searches in any case and never shows more than the limit', () => {
    const all = allIconNames();
    const carts = filterIconNames(all, 'CART');
    expect(carts.length).toBeGreaterThan(0);
    expect(carts.every((n) => n.toLowerCase().includes('cart'))).toBe(true);
    expect(filterIconNames(all, '')).toHaveLength(Math.min(all.length, ICON_PICKER_LIMIT));
    expect(filterIconNames(all, 'a').length).toBeLessThanOrEqual(ICON_PICKER_LIMIT);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { en } from '../messages/en';
import { useMobileHeaderStore } from '../ui/mobileHeader';
import { NarrowHeaderTitle } from './NarrowHeaderTitle';

afterEach(() => {
  cleanup();
  useMobileHeaderStore.getState().setOverride(null);
});

it("shows the screen's label, or a page's own title with its back button while the page sets one", () => {
  render(<NarrowHeaderTitle label="Stock" />);
  expect(screen.getByText('Stock')).toBeTruthy();
  expect(screen.queryByRole('button', { name: en.common.back })).toBeNull();

  const onBack = vi.fn();
  act(() => {
    useMobileHeaderStore.getState().setOverride({ title: 'Import data', onBack });
  });
  expect(screen.queryByText('Stock')).toBeNull();
  expect(screen.getByText('Import data')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: en.common.back }));
  expect(onBack).toHaveBeenCalledTimes(1);

  act(() => {
    useMobileHeaderStore.getState().setOverride(null);
  });
  expect(screen.getByText('Stock')).toBeTruthy();
});

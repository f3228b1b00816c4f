// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { App } from './App';

afterEach(cleanup);

it('shows the signed-out shell with its texts from the catalogue', () => {
  const { container } = render(<App />);
  const root = container.querySelector('[data-app-root]');
  expect(root).not.toBeNull();
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quillmer');
  expect(root?.textContent).toContain('Coming soon');
});

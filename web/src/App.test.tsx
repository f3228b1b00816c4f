// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { App } from './App';

afterEach(cleanup);

it('shows the splash while the boot runs, then the gate', async () => {
  let finish: (failures: []) => void = () => undefined;
  const boot = () => new Promise<[]>((resolve) => (finish = resolve));
  const { container } = render(<App boot={boot} />);
  expect(container.querySelector('[data-boot-splash]')).not.toBeNull();
  finish([]);
  // Without a business on this device the gate asks for device setup.
  expect(await screen.findByText('Set up your business')).toBeDefined();
});

it('a failed boot step is shown with a retry before anything else', async () => {
  let calls = 0;
  const boot = () => {
    calls++;
    return Promise.resolve([{ step: 'migrations', message: 'disk I/O error', fatal: true }]);
  };
  render(<App boot={boot} />);
  expect(await screen.findByText('Quillmer could not start properly')).toBeDefined();
  expect(screen.getByText(/disk I\/O error/)).toBeDefined();
  expect(screen.queryByText('Continue anyway')).toBeNull();
  screen.getByText('Try again').click();
  await screen.findByText('Quillmer could not start properly');
  expect(calls).toBe(2);
});

it('takes the boot started with the script, and runs a fresh one on a retry', async () => {
  let calls = 0;
  const boot = () => {
    calls++;
    return Promise.resolve([{ step: 'settings', message: 'still failing', fatal: true }]);
  };
  const firstBoot = Promise.resolve([{ step: 'migrations', message: 'disk I/O error', fatal: true }]);
  render(<App boot={boot} firstBoot={firstBoot} />);
  expect(await screen.findByText(/disk I\/O error/)).toBeDefined();
  expect(calls).toBe(0);
  screen.getByText('Try again').click();
  expect(await screen.findByText(/still failing/)).toBeDefined();
  expect(calls).toBe(1);
});

it('a boot that answered before the first frame draws what it leads to in that frame, and a retry runs afresh', async () => {
  let calls = 0;
  const boot = () => {
    calls++;
    return Promise.resolve([{ step: 'settings', message: 'still failing', fatal: true }]);
  };
  const failures = [{ step: 'migrations', message: 'disk I/O error', fatal: true }];
  const { container } = render(<App boot={boot} firstBoot={Promise.resolve(failures)} firstBootDone={failures} />);
  // No splash first: the failure is in the first frame.
  expect(container.querySelector('[data-boot-splash]')).toBeNull();
  expect(screen.getByText(/disk I\/O error/)).toBeDefined();
  expect(calls).toBe(0);
  screen.getByText('Try again').click();
  expect(await screen.findByText(/still failing/)).toBeDefined();
  expect(calls).toBe(1);
});

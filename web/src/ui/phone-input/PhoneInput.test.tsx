// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setDefaultPhoneCountry } from '../../phone';
import { PhoneInput, type PhoneDetails, type PhoneInputProps } from './PhoneInput';

afterEach(() => {
  cleanup();
  setDefaultPhoneCountry(null);
});

/** A form that keeps what the field reports, as callers do. */
function Field({ start = '', onReport, ...props }: Partial<PhoneInputProps> & { start?: string; onReport?: (e164: string, d: PhoneDetails) => void }) {
  const [value, setValue] = useState(start);
  return (
    <>
      <PhoneInput
        value={value}
        onChange={(e164, details) => {
          setValue(e164);
          onReport?.(e164, details);
        }}
        {...props}
      />
      <output>{value}</output>
    </>
  );
}

const number = () => screen.getByRole('textbox', { name: 'Phone number' });
const countryButton = () => screen.getByRole('button', { name: /^Country/ });
const stored = () => document.querySelector('output')?.textContent;

function type(text: string) {
  fireEvent.change(number(), { target: { value: text } });
}

describe('typing a number', () => {
  it('keeps Pakistan for a mobile number with its leading zero and reports it without the zero', () => {
    const onReport = vi.fn();
    render(<Field onReport={onReport} />);
    type('0300-1234567');
    expect(stored()).toBe('+923001234567');
    expect(onReport).toHaveBeenLastCalledWith('+923001234567', { country: 'PK', national: '3001234567', e164: '+923001234567', detected: false });
    expect(number()).toHaveProperty('value', '03001234567');
    expect(countryButton().textContent).toContain('+92');
  });

  it('switches to the United Kingdom for a number that begins with +44', () => {
    const onReport = vi.fn();
    render(<Field onReport={onReport} />);
    type('+4');
    expect(stored()).toBe('');
    expect(number()).toHaveProperty('value', '+4');
    type('+447911123456');
    expect(onReport).toHaveBeenLastCalledWith('+447911123456', { country: 'GB', national: '7911123456', e164: '+447911123456', detected: true });
    expect(countryButton().getAttribute('aria-label')).toBe('Country: United Kingdom');
    expect(number()).toHaveProperty('value', '7911123456');
  });

  it('reads "00" and a digit as an international start', () => {
    render(<Field />);
    type('00971501234567');
    expect(stored()).toBe('+971501234567');
    expect(countryButton().getAttribute('aria-label')).toBe('Country: United Arab Emirates');
  });

  it('shows a stored international number as its country and national digits', () => {
    render(<Field start="+14155550100" />);
    expect(number()).toHaveProperty('value', '4155550100');
    expect(countryButton().getAttribute('aria-label')).toBe('Country: United States');
  });
});

describe('validity', () => {
  it.each([
    ['a national part of 3 digits', '300', true],
    ['more than 15 digits with the dial code', '3001234567890123', true],
    ['a whole mobile number', '3001234567', false],
    ['nothing typed', '', false],
  ])('%s is shown as invalid: %s', (_what, digits, invalid) => {
    render(<Field />);
    type(digits);
    expect(screen.queryByRole('alert')?.textContent).toBe(invalid ? "That doesn't look like a complete phone number." : undefined);
    expect(number().getAttribute('aria-invalid')).toBe(invalid ? 'true' : null);
  });

  it('shows the caller\'s error instead, and no line at all when quiet', () => {
    const { rerender } = render(<Field error="Required for credit sales" />);
    type('300');
    expect(screen.getByRole('alert').textContent).toBe('Required for credit sales');
    rerender(<Field quiet />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(number().getAttribute('aria-invalid')).toBe('true');
  });
});

describe('country picker', () => {
  function openPicker() {
    fireEvent.click(countryButton());
    return screen.getByRole('textbox', { name: 'Search countries…' });
  }

  it('lists the home country and the current one first, then the rest', () => {
    setDefaultPhoneCountry('AE');
    render(<Field start="+447911123456" />);
    openPicker();
    const names = screen.getAllByRole('option').map((o) => o.textContent);
    expect(names.slice(0, 3)).toEqual(['🇦🇪United Arab Emirates+971', '🇬🇧United Kingdom+44', '🇦🇫Afghanistan+93']);
  });

  it.each([
    ['by name', 'pakis', 'Pakistan'],
    ['by code', 'sa', 'Saudi Arabia'],
    ['by dial code', '+971', 'United Arab Emirates'],
  ])('finds a country %s', (_what, query, first) => {
    render(<Field />);
    fireEvent.change(openPicker(), { target: { value: query } });
    expect(screen.getAllByRole('option')[0]?.textContent).toContain(first);
  });

  it('says so when no country matches, and re-reports the digits under a chosen country', () => {
    render(<Field />);
    type('501234567');
    fireEvent.change(openPicker(), { target: { value: 'zzzz' } });
    expect(screen.getByText('No results')).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Search countries…' }), { target: { value: 'emirates' } });
    fireEvent.click(screen.getByRole('option', { name: /United Arab Emirates/ }));
    expect(stored()).toBe('+971501234567');
  });
});

it('follows the business country while nothing is typed', () => {
  render(<Field />);
  expect(countryButton().textContent).toContain('+92');
  act(() => {
    setDefaultPhoneCountry('SA');
  });
  expect(countryButton().textContent).toContain('+966');
});

it('takes a number from the contact picker when the host offers one', async () => {
  render(<Field pickContact={() => Promise.resolve('+92 321 7654321')} />);
  fireEvent.click(screen.getByRole('button', { name: 'From contacts' }));
  await screen.findByDisplayValue('3217654321');
  expect(stored()).toBe('+923217654321');
});

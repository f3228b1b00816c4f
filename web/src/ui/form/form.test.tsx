// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../../settings/store';
import { FieldError } from './Field';
import { Input } from './Input';
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput } from './InputGroup';
import { SegmentedControl } from './SegmentedControl';
import { SettingsRow, SettingsSection } from './Settings';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useSettingsStore.setState({ settingsHighlight: null });
});

it('a focused number field lets go of the focus on the wheel, keeping its number', () => {
  render(<Input type="number" aria-label="Qty" defaultValue="3" />);
  const input = screen.getByLabelText('Qty');
  expect(input.getAttribute('autocomplete')).toBe('off');
  input.focus();
  fireEvent.wheel(input, { deltaY: 120 });
  expect(document.activeElement).not.toBe(input);
  expect(input).toHaveProperty('value', '3');
});

describe('FieldError', () => {
  it.each([
    ['two rules with the same message', [{ message: 'Required' }, { message: 'Required' }], ['Required'], false],
    ['two different messages', [{ message: 'Too long' }, undefined, { message: 'Digits only' }], ['Too long', 'Digits only'], true],
  ])('shows %s once each', (_what, errors, messages, asList) => {
    render(<FieldError errors={errors} />);
    const alert = screen.getByRole('alert');
    expect(alert.querySelectorAll('li')).toHaveLength(asList ? messages.length : 0);
    expect(alert.textContent).toBe(messages.join(''));
  });

  it('shows nothing without a message, and its children when given', () => {
    const { rerender } = render(<FieldError errors={[{}, { message: ' ' }]} />);
    expect(screen.queryByRole('alert')).toBeNull();
    rerender(<FieldError errors={[{ message: 'x' }]}>Pick a unit</FieldError>);
    expect(screen.getByRole('alert').textContent).toBe('Pick a unit');
  });
});

it('a click on the currency symbol puts the cursor into the amount, one on an addon button does not', () => {
  const onButton = vi.fn();
  render(
    <InputGroup>
      <InputGroupAddon>Rs</InputGroupAddon>
      <InputGroupInput aria-label="Amount" />
      <InputGroupAddon align="inline-end">
        <InputGroupButton onClick={onButton}>Max</InputGroupButton>
      </InputGroupAddon>
    </InputGroup>,
  );
  fireEvent.click(screen.getByText('Rs'));
  expect(document.activeElement).toBe(screen.getByLabelText('Amount'));
  screen.getByLabelText('Amount').blur();
  fireEvent.click(screen.getByRole('button', { name: 'Max' }));
  expect(onButton).toHaveBeenCalled();
  expect(document.activeElement).not.toBe(screen.getByLabelText('Amount'));
});

it('a segmented control marks the chosen option and names icon-only buttons by their title', () => {
  const onChange = vi.fn();
  render(
    <SegmentedControl
      value="table"
      onChange={onChange}
      options={[
        { value: 'table', title: 'Table view', icon: <svg /> },
        { value: 'grid', label: 'Cards' },
      ]}
    />,
  );
  expect(screen.getByRole('button', { name: 'Table view' }).getAttribute('aria-pressed')).toBe('true');
  fireEvent.click(screen.getByRole('button', { name: 'Cards' }));
  expect(onChange).toHaveBeenCalledWith('grid');
});

describe('settings highlight', () => {
  function setup() {
    vi.useFakeTimers();
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    useSettingsStore.setState({ settingsHighlight: 'Receipt width' });
    const view = render(
      <SettingsSection title="Printing">
        <SettingsRow label="Paper size" control={<button>A4</button>} />
        <SettingsRow label="Receipt width" control={<button>80 mm</button>} />
      </SettingsSection>,
    );
    const row = (label: string) => screen.getByText(label).closest<HTMLElement>('[data-slot="settings-row"]');
    return { scroll, row, view };
  }

  it('scrolls the picked row into the middle, highlights it for 2.4 s and then nothing', () => {
    const { scroll, row } = setup();
    expect(row('Receipt width')?.dataset.highlighted).toBe('true');
    expect(row('Paper size')?.dataset.highlighted).toBeUndefined();
    expect(scroll).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(2399);
    });
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(useSettingsStore.getState().settingsHighlight).toBe('Receipt width');
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(useSettingsStore.getState().settingsHighlight).toBeNull();
    expect(row('Receipt width')?.dataset.highlighted).toBeUndefined();
  });

  it('leaving the screen first cancels the scroll and the clearing', () => {
    const { scroll, view } = setup();
    view.unmount();
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(scroll).not.toHaveBeenCalled();
    expect(useSettingsStore.getState().settingsHighlight).toBe('Receipt width');
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../../../test/deferred';
import { useSettingsStore } from '../../settings/store';
import { SearchSelect, type SearchSelectProps } from './SearchSelect';
import { NEW_ITEM_ID, placeList, selectAllCount, type SuggestionItem } from './suggestions';

beforeEach(() => {
  useSettingsStore.setState({ textDisplayFormat: 'raw' });
});

afterEach(() => {
  cleanup();
  useSettingsStore.setState({ textDisplayFormat: 'pascal', locale: 'en' });
});

const BRANDS: SuggestionItem[] = [
  { id: 'b1', name: 'Nestle' },
  { id: 'b2', name: 'Milkpak', meta: 'Dairy' },
  { id: 'b3', name: 'Olpers Milk' },
  { id: 'b4', name: 'Shan' },
];

type Props = Partial<SearchSelectProps> & { startText?: string; startValue?: SuggestionItem | null };

/** A form field as callers write it: the caller owns the text and the choice. */
function Single({ startText = '', startValue = null, ...props }: Props) {
  const [text, setText] = useState(startText);
  const [value, setValue] = useState<SuggestionItem | null>(startValue);
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
      }}
    >
      <SearchSelect aria-label="Brand" items={BRANDS} inputValue={text} onInputChange={setText} value={value} onSelect={setValue} {...props} />
      <output>{value ? `${value.id}:${value.name}` : 'none'}</output>
      <button type="button">after</button>
    </form>
  );
}

function Multi(props: Props & { start?: SuggestionItem[] }) {
  const { start = [], ...rest } = props;
  const [text, setText] = useState('');
  const [values, setValues] = useState<SuggestionItem[]>(start);
  return (
    <>
      <SearchSelect aria-label="Brands" multiple items={BRANDS} inputValue={text} onInputChange={setText} values={values} onValuesChange={setValues} {...rest} />
      <output>{values.map((v) => v.id).join(',')}</output>
    </>
  );
}

const box = () => screen.getByRole('combobox');
const options = () => screen.queryAllByRole('option').map((o) => o.textContent);
const chosen = () => document.querySelector('output')?.textContent;

function type(text: string) {
  fireEvent.focus(box());
  fireEvent.change(box(), { target: { value: text } });
}

function key(k: string, init: Partial<KeyboardEventInit> = {}) {
  fireEvent.keyDown(box(), { key: k, ...init });
}

describe('suggestions', () => {
  it('lists every item on focus and the matches best first once text is typed', () => {
    render(<Single />);
    fireEvent.focus(box());
    expect(options()).toEqual(['Nestle', 'MilkpakDairy', 'Olpers Milk', 'Shan']);
    type('milk');
    expect(options()).toEqual(['MilkpakDairy', 'Olpers Milk']);
  });

  it.each([
    ['  NESTLE ', false],
    ['nestle', false],
    ['Nestl', true],
    ['   ', false],
  ])('typing %j offers a create proposal: %s', (text, offered) => {
    render(<Single creatable />);
    type(text);
    expect(screen.queryByText(/^Create/)).toBe(offered ? screen.getByText(/^Create/) : null);
  });

  it('shows "No results" when nothing is listed and nothing can be created', () => {
    render(<Single />);
    type('zzz');
    expect(screen.getByText('No results')).toBeTruthy();
  });

  it('searches the records by their own fields through searchKeys', () => {
    const records = [
      { code: 'SKU-77', title: 'Tea' },
      { code: 'SKU-88', title: 'Coffee' },
    ];
    render(
      <Single
        items={undefined}
        rawItems={records}
        toItem={(r) => ({ id: (r as { code: string }).code, name: (r as { title: string }).title })}
        searchKeys={['code']}
      />,
    );
    type('sku88');
    expect(options()).toEqual(['Coffee']);
  });

  it('shows the typed text in the device display format', () => {
    useSettingsStore.setState({ textDisplayFormat: 'pascal' });
    render(<Single />);
    type('milk powder');
    expect(box()).toHaveProperty('value', 'Milk Powder');
  });
});

describe('keyboard and choosing', () => {
  it('moves the highlight with wrapping, chooses with Enter, writes the name and moves the focus on', () => {
    render(<Single />);
    type('milk');
    const highlighted = () => document.querySelector('[data-highlighted]')?.textContent;
    expect(highlighted()).toBe('MilkpakDairy');
    key('ArrowUp');
    expect(highlighted()).toBe('Olpers Milk');
    key('ArrowDown');
    expect(highlighted()).toBe('MilkpakDairy');
    key('ArrowDown');
    key('Enter');
    expect(chosen()).toBe('b3:Olpers Milk');
    expect(box()).toHaveProperty('value', 'Olpers Milk');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'after' }));
  });

  it('calls onAfterSelect instead of moving the focus', () => {
    const after = vi.fn();
    render(<Single onAfterSelect={after} />);
    type('shan');
    box().focus();
    fireEvent.click(screen.getByRole('option', { name: 'Shan' }));
    expect(after).toHaveBeenCalledWith({ id: 'b4', name: 'Shan' });
    expect(document.activeElement).toBe(box());
  });

  it('clears the chosen value when the text is typed over', () => {
    render(<Single startText="Shan" startValue={BRANDS[3] ?? null} />);
    type('Sha');
    expect(chosen()).toBe('none');
  });

  it('closes the list on Escape without letting the key reach a dialog, and opens it again with Arrow Down', () => {
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    render(<Single />);
    type('milk');
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    key('ArrowDown');
    expect(screen.getByRole('listbox')).toBeTruthy();
    key('Tab');
    expect(screen.queryByRole('listbox')).toBeNull();
    document.removeEventListener('keydown', outer);
  });

  it('hands the text to onEnterNoMatch when Enter finds nothing to choose or create', () => {
    const noMatch = vi.fn();
    render(<Single onEnterNoMatch={noMatch} />);
    type('8964000111');
    key('Enter');
    expect(noMatch).toHaveBeenCalledWith('8964000111');
  });

  it('closes on a press outside and reports the blur', () => {
    const blur = vi.fn();
    render(<Single onBlur={blur} />);
    type('milk');
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.blur(box(), { relatedTarget: screen.getByRole('button', { name: 'after' }) });
    expect(blur).toHaveBeenCalled();
  });

  it('the clear button removes the choice and the text and opens the list again', () => {
    render(<Single startText="Shan" startValue={BRANDS[3] ?? null} />);
    fireEvent.focus(box());
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(chosen()).toBe('none');
    expect(box()).toHaveProperty('value', '');
    expect(options()).toHaveLength(4);
  });

  it('offers no clear button when disabled or read-only', () => {
    const { rerender } = render(<Single startText="Shan" disabled />);
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
    rerender(<Single startText="Shan" readOnly />);
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
  });

  it('opens an editable item from its edit button, closing the list', () => {
    const edit = vi.fn();
    render(<Single onItemEdit={edit} itemEditable={(item) => item.id !== 'b1'} />);
    fireEvent.focus(box());
    expect(screen.getAllByRole('button', { name: 'Edit' })).toHaveLength(3);
    fireEvent.click(screen.getAllByRole('button', { name: 'Edit' })[0] ?? document.body);
    expect(edit).toHaveBeenCalledWith(BRANDS[1]);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('creating', () => {
  it('chooses the item that onCreate answers, with the trimmed text', async () => {
    const onCreate = vi.fn((name: string) => Promise.resolve({ id: 'new-1', name }));
    render(<Single creatable onCreate={onCreate} />);
    type('  Tapal  ');
    key('ArrowUp');
    key('Enter');
    await waitFor(() => {
      expect(chosen()).toBe('new-1:Tapal');
    });
    expect(onCreate).toHaveBeenCalledWith('Tapal');
  });

  it.each([
    ['answers null', () => Promise.resolve(null)],
    ['fails', () => Promise.reject(new Error('duplicate'))],
  ])('closes the list when onCreate %s', async (_what, onCreate) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render(<Single creatable onCreate={onCreate} />);
    type('Tapal');
    key('Enter');
    await waitFor(() => {
      expect(screen.queryByRole('listbox')).toBeNull();
    });
    expect(chosen()).toBe('none');
  });

  it('without onCreate proposes a record made when the form is saved', () => {
    render(<Single creatable />);
    type('Tapal');
    expect(screen.getByText('Saved')).toBeTruthy();
    key('Enter');
    expect(chosen()).toBe(`${NEW_ITEM_ID}:Tapal`);
  });
});

describe('asynchronous search', () => {
  function catalogue(delayMs: number) {
    const all = ['Milk', 'Milo', 'Mint'].map((name, i) => ({ id: `i${i}`, name }));
    return vi.fn(
      (text: string) =>
        new Promise<SuggestionItem[]>((resolve) => {
          setTimeout(() => {
            resolve(all.filter((i) => i.name.toLowerCase().startsWith(text.trim().toLowerCase())));
          }, delayMs);
        }),
    );
  }

  it('shows "Searching…" until the answer, and an empty text asks nothing', async () => {
    const searchFn = catalogue(30);
    render(<Single items={undefined} searchFn={searchFn} debounceMs={10} />);
    fireEvent.focus(box());
    expect(screen.queryByRole('listbox')).toBeNull();
    type('mi');
    await waitFor(() => {
      expect(screen.getByText('Searching…')).toBeTruthy();
    });
    await waitFor(() => {
      expect(options()).toEqual(['Milk', 'Milo', 'Mint']);
    });
    expect(searchFn).toHaveBeenCalledTimes(1);
    type('');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('creates on an Enter pressed before the search has answered the current text', async () => {
    const onCreate = vi.fn((name: string) => Promise.resolve({ id: 'n', name }));
    render(<Single items={undefined} searchFn={catalogue(5)} debounceMs={50} creatable onCreate={onCreate} />);
    type('mil');
    await waitFor(() => {
      expect(options()).toContain('Milk');
    });
    type('milk2');
    key('Enter');
    await waitFor(() => {
      expect(onCreate).toHaveBeenCalledWith('milk2');
    });
    // The created item is chosen once its promise settles, a moment after the call.
    await waitFor(() => {
      expect(chosen()).toBe('n:milk2');
    });
  });

  it('draws what the current text finds whatever order the answers come in, and marks the list with the text it answers', async () => {
    const asked = new Map<string, Deferred<SuggestionItem[]>>();
    const searchFn = (text: string) => {
      const answer = deferred<SuggestionItem[]>();
      asked.set(text, answer);
      return answer.promise;
    };
    const item = (name: string) => ({ id: name, name });
    render(<Single items={undefined} searchFn={searchFn} />);
    const answered = () => screen.getByRole('listbox').getAttribute('data-options-for');
    type('mi');
    await waitFor(() => {
      expect(asked.has('mi')).toBe(true);
    });
    type('mil');
    await waitFor(() => {
      expect(asked.has('mil')).toBe(true);
    });
    asked.get('mil')?.resolve([item('Milk')]);
    await waitFor(() => {
      expect(answered()).toBe('mil');
    });
    expect(options()).toEqual(['Milk']);
    // The slower answer to the earlier text comes last and is dropped.
    await act(async () => {
      asked.get('mi')?.resolve([item('Milk'), item('Milo'), item('Mint')]);
      // A task boundary: every step the answer takes afterwards has been taken.
      await new Promise((done) => setTimeout(done, 0));
    });
    expect(options()).toEqual(['Milk']);
    expect(answered()).toBe('mil');
    // A new text is not answered by the rows still drawn for the last one.
    type('milk');
    expect(answered()).toBeNull();
    await waitFor(() => {
      expect(asked.has('milk')).toBe(true);
    });
    asked.get('milk')?.resolve([]);
    await waitFor(() => {
      expect(answered()).toBe('milk');
    });
    expect(options()).toEqual([]);
  });

  it('marks a list of its own items with the text at once', () => {
    render(<Single />);
    type(' mil ');
    expect(screen.getByRole('listbox').getAttribute('data-options-for')).toBe('mil');
  });

  it('with openOnEmpty asks for the empty text on focus', async () => {
    const searchFn = catalogue(1);
    render(<Single items={undefined} searchFn={searchFn} openOnEmpty />);
    fireEvent.focus(box());
    await waitFor(() => {
      expect(options()).toEqual(['Milk', 'Milo', 'Mint']);
    });
    expect(searchFn).toHaveBeenCalledWith('');
  });
});

describe('several values', () => {
  it('toggles items keeping the focus, shows two chips and the rest as +n, and Backspace removes the last', () => {
    render(<Multi start={[BRANDS[0], BRANDS[1], BRANDS[2]].filter((b) => b !== undefined)} />);
    expect([...document.querySelectorAll('[data-slot="search-select-chip"]')].map((c) => c.textContent)).toEqual(['Nestle', 'Milkpak']);
    const more = document.querySelector('[data-slot="search-select-more"]');
    expect(more?.textContent).toBe('+1');
    expect(more?.getAttribute('title')).toBe('Olpers Milk');
    box().focus();
    fireEvent.focus(box());
    // The chosen ones first, then the rest.
    expect(options()).toEqual(['Nestle', 'MilkpakDairy', 'Olpers Milk', 'Shan']);
    fireEvent.click(screen.getByRole('option', { name: 'Shan' }));
    expect(chosen()).toBe('b1,b2,b3,b4');
    expect(document.activeElement).toBe(box());
    key('Backspace');
    expect(chosen()).toBe('b1,b2,b3');
  });

  it('offers "select all" for the unchosen listed items and clears all', () => {
    render(<Multi start={BRANDS.slice(0, 1)} />);
    fireEvent.focus(box());
    expect(screen.getByText('1 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Select all (3)' }));
    expect(chosen()).toBe('b1,b2,b3,b4');
    const footer = document.querySelector<HTMLElement>('[data-slot="search-select-footer"]');
    fireEvent.click(footer ? within(footer).getByRole('button', { name: 'Clear' }) : document.body);
    expect(chosen()).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    [250, 0, undefined],
    [10, 7, 3],
    [1, 0, undefined],
  ])('with %s listed and %s chosen, "select all" offers %s', (listed, picked, expected) => {
    const items = Array.from({ length: listed }, (_, i) => ({ id: String(i), name: `n${i}` }));
    expect(selectAllCount(items, items.slice(0, picked))).toBe(expected);
  });
});

describe('placement of the list', () => {
  const viewport = { width: 1000, height: 800 };
  const at = (left: number, top: number, width = 200) => ({ left, right: left + width, top, bottom: top + 36, width });
  const base = { viewport, rtl: false, hasCreate: false, multiple: false, hasValues: false, wideList: false };

  it.each([
    // 800 − 536 = 264 below ≥ 216 + 12
    ['room below', false, at(100, 500), {}],
    // 800 − 556 = 244 below < 216 + 56 with a create proposal, and more room above
    ['a create proposal and not quite room below', true, at(100, 520), { hasCreate: true }],
    // several values chosen need 216 + 12 + 44 + 72 = 344
    ['several chosen values', true, at(100, 450), { multiple: true, hasValues: true }],
    ['little room either way but less above', false, at(100, 200, 200), { hasCreate: true }],
  ] as const)('with %s it opens above: %s', (_what, above, box, extra) => {
    expect(placeList({ ...base, ...extra, box }).above).toBe(above);
  });

  it.each([
    ['ltr near the left', 'left', false, at(20, 100)],
    ['ltr near the right edge', 'right', false, at(900, 100, 80)],
    ['rtl with room on the left', 'right', true, at(500, 100)],
    ['rtl where only the left alignment fits', 'left', true, at(20, 100, 100)],
  ] as const)('%s aligns to the %s edge', (_what, align, rtl, box) => {
    expect(placeList({ ...base, rtl, box }).align).toBe(align);
  });

  it('is at least 260 px wide, twice the box with wideList', () => {
    expect(placeList({ ...base, box: at(0, 0, 100) }).width).toBe(260);
    expect(placeList({ ...base, box: at(0, 0, 200), wideList: true }).width).toBe(400);
  });
});

it.each([
  ['ar', 'right'],
  ['en', 'left'],
] as const)('in %s the list hangs from the box\'s %s edge', async (locale, edge) => {
  useSettingsStore.setState({ locale });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(500, 100, 200, 36));
  render(<Single />);
  fireEvent.focus(box());
  const list = await screen.findByRole('listbox');
  expect(list.parentElement?.style[edge]).toBe('0px');
});

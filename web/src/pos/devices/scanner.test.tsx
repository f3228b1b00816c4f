// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BurstTracker, isScanBurst, pageBurst, recoverScannedCode, ScanDetector, setScannerClocks, useBarcodeScanner } from './scanner';

/** Feeds keys to a detector at the given times; answers the scans it reported. */
function feed(keys: readonly [string, number][], inDialog = false): string[] {
  const d = new ScanDetector();
  const out: string[] = [];
  for (const [name, at] of keys) {
    // "Control+Enter" is Enter with the control key held.
    const key = name.replace(/^Control\+/, '');
    const code = d.key({ key, ctrlKey: key !== name }, at, inDialog);
    if (code !== null) out.push(code);
  }
  return out;
}

const spaced = (keys: string[], step: number, start = 10_000): [string, number][] => keys.map((k, i) => [k, start + i * step]);

describe('the detector', () => {
  it.each([
    ['keys 20 ms apart', spaced(['1', '2', '3', 'Enter'], 20), ['123']],
    ['keys 200 ms apart', spaced(['1', '2', '3', 'Enter'], 200), []],
    ['two keys and Enter', spaced(['1', '2', 'Enter'], 20), []],
    ['a slow start and a fast rest (the largest gap is forgiven)', [['9', 0], ['1', 600], ['2', 620], ['3', 640], ['Enter', 660]] as [string, number][], ['9123']],
    [
      'a pause of 1,200 ms restarts the buffer',
      [['7', 0], ['8', 20], ['1', 1_220], ['2', 1_240], ['3', 1_260], ['Enter', 1_280]] as [string, number][],
      ['123'],
    ],
    ['Enter more than a second after the last key', [['1', 0], ['2', 20], ['3', 40], ['Enter', 1_100]] as [string, number][], []],
    ['modifier-free function keys are skipped', spaced(['1', 'Shift', '2', '3', 'Enter'], 10), ['123']],
    ['a fast amount closed by Ctrl+Enter (a save shortcut) is no scan', spaced(['2', '0', '0', 'Control+Enter'], 10), []],
    ['the buffer starts afresh after a shortcut', spaced(['2', '0', '0', 'Control+Enter', '4', '5', '6', 'Enter'], 10), ['456']],
  ])('%s', (_name, keys, scans) => {
    expect(feed(keys)).toEqual(scans);
  });

  it('never reports keys typed inside a dialog', () => {
    expect(feed(spaced(['1', '2', '3', 'Enter'], 10), true)).toEqual([]);
  });
});

describe('the burst tracker', () => {
  it('sees a fast burst, counts an event once and forgets it after the window', () => {
    const t = new BurstTracker();
    const keys = ['4', '5', '6', '7', '8', '9'].map((key) => ({ key }));
    keys.forEach((k, i) => {
      t.see(k, 100 + i * 15);
      t.see(k, 100 + i * 15);
    });
    expect(t.count).toBe(6);
    expect(t.isBurst(200, 6)).toBe(true);
    expect(t.isBurst(200 + 300, 6)).toBe(false);
    expect(t.isBurst(200, 7)).toBe(false);
  });

  it('starts a burst of its own at the first key after an Enter, however soon it follows: the keys typed after a scan are not the scan’s', () => {
    const t = new BurstTracker();
    '8970000000312'.split('').forEach((key, i) => {
      t.see({ key }, 1_000 + i * 7);
    });
    t.see({ key: 'Enter' }, 1_095);
    // An editor's Enter handler still sees the scan that Enter ends.
    expect(t.isBurst(1_095, 6)).toBe(true);
    // The cashier types a weight into the pad the scan opened, 100 ms later.
    t.see({ key: '2' }, 1_195);
    expect([t.count, t.isBurst(1_195, 6)]).toEqual([1, false]);
  });

  it('does not take slow typing for a burst, and a key after a long pause starts a new one', () => {
    const t = new BurstTracker();
    ['a', 'b', 'c'].forEach((key, i) => {
      t.see({ key }, i * 120);
    });
    expect(t.isBurst(250)).toBe(false);
    const id = t.id;
    t.see({ key: 'd' }, 2_000);
    expect([t.count, t.id]).toEqual([1, id + 1]);
    t.see({ key: 'e', ctrlKey: true }, 2_010);
    t.see({ key: 'e', repeat: true }, 2_010);
    expect(t.count).toBe(1);
  });
});

describe('taking stray keys back from a field', () => {
  it.each([
    ['4006381333931', '  44006381333931', '44006381333931'],
    ['4006381333931', 'abcd4006381333931', 'abcd4006381333931'],
    ['4006381333931', 'abcde4006381333931', '4006381333931'],
    ['4006381333931', '4006381333931', '4006381333931'],
    ['4006381333931', 'x400638133393', '4006381333931'],
  ])('%s with %j', (code, text, expected) => {
    expect(recoverScannedCode(code, text)).toBe(expected);
  });
});

function Probe({ onScan, enabled = true }: { onScan: (code: string) => void; enabled?: boolean }) {
  useBarcodeScanner({ onScan, enabled });
  return (
    <div>
      <input aria-label="field" />
      <div role="dialog">
        <input aria-label="inner" />
      </div>
      <div role="dialog" data-page-scans>
        <input aria-label="line" />
      </div>
      {/* A dialog fading out after it was closed, the focus still inside it. */}
      <div role="dialog" data-state="closed">
        <input aria-label="fading" />
      </div>
      <div data-cart-panel>
        <input aria-label="cart box" />
      </div>
      <button type="button">Cash</button>
    </div>
  );
}

describe('the page hook', () => {
  let now = 0;
  beforeEach(() => {
    now = 50_000;
    setScannerClocks(
      () => now,
      () => now,
    );
    pageBurst.reset();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    setScannerClocks();
  });

  const type = (target: Element, keys: string[], step: number): KeyboardEvent[] =>
    keys.map((key) => {
      now += step;
      const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e;
    });

  it('reports a scan before the page hears its Enter, and leaves slow typing alone', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    const pageEnter = vi.fn();
    const field = getByLabelText('field');
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') pageEnter();
    });
    const fast = type(field, ['8', '9', '6', '1', 'Enter'], 15);
    expect(onScan).toHaveBeenCalledWith('8961');
    expect(fast.at(-1)?.defaultPrevented).toBe(true);
    expect(pageEnter).not.toHaveBeenCalled();
    type(field, ['1', '2', '3', 'Enter'], 300);
    expect(onScan).toHaveBeenCalledTimes(1);
    expect(pageEnter).toHaveBeenCalledTimes(1);
  });

  it('ignores a scan inside a dialog but still tracks its burst', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    type(getByLabelText('inner'), ['1', '2', '3', '4', '5', '6'], 10);
    expect(isScanBurst(6)).toBe(true);
    type(getByLabelText('inner'), ['Enter'], 10);
    expect(onScan).not.toHaveBeenCalled();
  });

  it('reports a scan inside a dialog that hands its keys to the page (a line of the page in a dialog of its own)', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    type(getByLabelText('line'), ['8', '9', '6', '1', 'Enter'], 10);
    expect(onScan).toHaveBeenCalledWith('8961');
  });

  it('still reports the burst to a field that handles the Enter ending it', () => {
    let burstAtEnter: boolean | null = null;
    const { getByLabelText } = render(<Probe onScan={vi.fn()} />);
    const inner = getByLabelText('inner');
    inner.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') burstAtEnter = isScanBurst(6);
    });
    type(inner, ['1', '2', '3', '4', '5', '6', 'Enter'], 10);
    expect(burstAtEnter).toBe(true);
  });

  it('ends a burst at a press of the pointer: the key after a click is the user’s, however soon it comes', () => {
    const { getByLabelText } = render(<Probe onScan={vi.fn()} />);
    const field = getByLabelText('field');
    // Cash typed fast, a click into the total 150 ms later, then its tender key: no scanner clicks.
    type(field, ['2', '0', '0', '0'], 5);
    now += 150;
    field.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    let burstAtKey: boolean | null = null;
    field.addEventListener('keydown', () => {
      burstAtKey = isScanBurst();
    });
    type(field, ['w'], 0);
    expect(burstAtKey).toBe(false);
    // Without the click the same keys are one burst.
    pageBurst.reset();
    type(field, ['2', '0', '0', '0'], 5);
    now += 150;
    type(field, ['w'], 0);
    expect(burstAtKey).toBe(true);
  });

  it('takes no keys from before a press of the pointer into a scan: an Enter soon after a click and a key is the user’s', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    const field = getByLabelText('field');
    const pageEnter = vi.fn();
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') pageEnter();
    });
    // Cash typed fast, the total clicked, its tender key, then the next sale's search taken with Enter.
    type(field, ['2', '0', '0', '0'], 5);
    now += 100;
    field.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    type(field, ['w'], 0);
    type(field, ['Enter'], 600);
    expect(onScan).not.toHaveBeenCalled();
    expect(pageEnter).toHaveBeenCalledTimes(1);
    // Without the click the keys and the Enter read as one scan, as a scanner's would.
    type(field, ['2', '0', '0', '0'], 5);
    now += 100;
    type(field, ['w'], 0);
    type(field, ['Enter'], 600);
    expect(onScan).toHaveBeenCalledWith('2000w');
  });

  it('takes the keys typed while a dialog fades out as the page’s: a scan that starts as a picker closes comes whole', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    type(getByLabelText('fading'), '89700'.split(''), 7);
    type(getByLabelText('field'), [...'00000312'.split(''), 'Enter'], 7);
    expect(onScan.mock.calls).toEqual([['8970000000312']]);
  });

  it('ends the page’s keys at a key typed in an open dialog: they never join the next scan', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    // A scan's first keys on the page, the rest and its Enter in a dialog that opened meanwhile (the dialog's own).
    type(getByLabelText('field'), '897000'.split(''), 7);
    type(getByLabelText('inner'), [...'0000312'.split(''), 'Enter'], 7);
    now += 200;
    type(getByLabelText('field'), [...'4006381333931'.split(''), 'Enter'], 7);
    expect(onScan.mock.calls).toEqual([['4006381333931']]);
  });

  it('times a key by when the browser took it in, so a page that hands a scanner’s keys over late still reads them as a scan', () => {
    const onScan = vi.fn();
    // The page's clocks are the test's; the detector reads each key's own time stamp, taken as it was pressed.
    setScannerClocks();
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    const { getByLabelText } = render(<Probe onScan={onScan} />);
    const field = getByLabelText('field');
    const pressed = now;
    [...'8970000000312'.split(''), 'Enter'].forEach((key, i) => {
      const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      Object.defineProperty(e, 'timeStamp', { value: pressed + i * 7 });
      // The page stalls 1.5 s drawing after the fifth key; the keys behind it wait and come all at once.
      if (i === 5) now += 1_500;
      field.dispatchEvent(e);
    });
    expect(onScan.mock.calls).toEqual([['8970000000312']]);
  });

  it('reports each of 1,000 scans in every state whole at a scanner’s speed, whatever the focus, a fading dialog or a stalled page', () => {
    const onScan = vi.fn();
    const { getByLabelText, getByRole } = render(<Probe onScan={onScan} />);
    const field = getByLabelText('field');
    const box = getByLabelText('cart box');
    const button = getByRole('button', { name: 'Cash' });
    const fading = getByLabelText('fading');
    const dialog = getByLabelText('inner');
    // A fixed sequence of gaps: the same run every time, spread over the speeds a wedge scanner types at.
    let seed = 110;
    const between = (low: number, high: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return low + (seed % (high - low + 1));
    };
    const states = ['search box', 'cart box', 'button', 'fading dialog', 'stall', 'after a dialog key'] as const;
    // Two clocks: the page's, and the one the browser stamps each key with as it is pressed. They part when the page
    // stalls: the keys pressed meanwhile wait and are handed over together, still stamped with when they were pressed.
    let pressed = now;
    setScannerClocks(
      () => now,
      () => pressed,
    );
    const press = (target: Element, key: string, gap: number) => {
      now += gap;
      pressed += gap;
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    };
    const sent: string[] = [];
    for (let i = 0; i < 1_000 * states.length; i += 1) {
      const state = states[i % states.length];
      const code = `8970${String(i).padStart(9, '0')}`;
      const pause = between(150, 400);
      now += pause;
      pressed += pause;
      // A key typed in an open dialog just before (its Enter pressed there): the dialog's, and no part of the scan.
      if (state === 'after a dialog key') press(dialog, 'Enter', 0);
      const target = state === 'cart box' ? box : state === 'button' ? button : field;
      code.split('').forEach((key, k) => {
        // The product list redraws for a second and a half after the sixth key: the keys behind it come late, all at once.
        if (state === 'stall' && k === 6) now += 1_500;
        press(state === 'fading dialog' && k < 4 ? fading : target, key, between(5, 10));
      });
      press(target, 'Enter', between(5, 10));
      sent.push(code);
    }
    expect(onScan.mock.calls.map(([code]) => code as string)).toEqual(sent);
  });

  it('listens only while enabled', () => {
    const onScan = vi.fn();
    const { getByLabelText } = render(<Probe onScan={onScan} enabled={false} />);
    type(getByLabelText('field'), ['1', '2', '3', 'Enter'], 10);
    expect(onScan).not.toHaveBeenCalled();
  });
});

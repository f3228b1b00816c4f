/**
 * The scale link against the real native reader, with a pseudo-terminal
 * standing in for the serial scale.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFileNativeServer } from '../../../test/database';
import { startFakeScale, type FakeScale } from '../../../test/fake-scale';
import type * as ScaleModule from './scale';

startFileNativeServer();

// Loaded after the test storage is in place, so the persisted settings land in it.
let SCALE_KEY = '';
let setScaleHostCheck: typeof ScaleModule.setScaleHostCheck;
let useScaleStore: typeof ScaleModule.useScaleStore;

let fake: FakeScale | undefined;
let portName = '';

beforeAll(async () => {
  ({ SCALE_KEY, setScaleHostCheck, useScaleStore } = await import('./scale'));
  setScaleHostCheck(() => true);
  fake = await startFakeScale();
  portName = fake.port;
});

afterAll(async () => {
  await useScaleStore.getState().disconnect();
  fake?.stop();
  setScaleHostCheck();
});

async function until(check: () => boolean, ms = 5_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 25));
  }
}

describe('the scale link', () => {
  it('keeps a failed port open as an error, not as connected', async () => {
    await useScaleStore.getState().setPort('/dev/ttyNOPE9');
    await useScaleStore.getState().setEnabled(true);
    const s = useScaleStore.getState();
    expect(s.connected).toBe(false);
    expect(s.connecting).toBe(false);
    expect(s.error).toBeTruthy();
    await useScaleStore.getState().setEnabled(false);
  });

  it('connects, follows the readings and keeps only the settings on the device', async () => {
    await useScaleStore.getState().init();
    await useScaleStore.getState().setPort(portName);
    await useScaleStore.getState().setEnabled(true);
    expect(useScaleStore.getState()).toMatchObject({ connected: true, error: null });
    await until(() => useScaleStore.getState().reading !== null);
    expect(useScaleStore.getState().reading).toMatchObject({ weight: 1.25, unit: 'kg', stable: true });
    expect(JSON.parse(localStorage.getItem(SCALE_KEY) ?? '{}')).toEqual({ state: { enabled: true, port: portName, baud: 9600 }, version: 0 });
  });

  it('adopts the connection the native side still holds after a reload', async () => {
    useScaleStore.setState({ connected: false, port: '', reading: null });
    await useScaleStore.getState().init();
    expect(useScaleStore.getState()).toMatchObject({ connected: true, port: portName });
  });

  it('drops the reading on disconnect', async () => {
    await useScaleStore.getState().setEnabled(false);
    expect(useScaleStore.getState()).toMatchObject({ connected: false, reading: null, enabled: false });
  });
});

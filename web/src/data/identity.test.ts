import { existsSync, readFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../host';
import { FIXTURE_MIGRATIONS } from '../../test/data-fixture';
import { switchToFreshDatabase, startFileNativeServer } from '../../test/database';
import { deviceIdForWorkspace } from '../workspace/workspaces';
import { getRawDbConnection, resetDbConnection } from './database';
import {
  buildDeviceId,
  clearDeviceCache,
  detectPlatform,
  ensureDefaultLocation,
  getBusinessId,
  getDeviceId,
  getDeviceMeta,
  persistDeviceMeta,
} from './identity';
import { runMigrations } from './migrate';

startFileNativeServer();

const linux = detectPlatform('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
const windows = detectPlatform('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');

describe('device id forms', () => {
  it.each([
    [{ uuid: '4c4c4544-0031-3510-8052-b4c04f4d3732' }, windows, /^HW-W-4c4c4544003135108052b4c04f4d3732$/],
    [{ android_id: 'a1b2-c3' }, detectPlatform('Linux; Android 14'), /^HW-A-a1b2c3$/],
    [{ android_id: 'unknown', manufacturer: 'Lenovo', model: 'M70q' }, detectPlatform('android'), /^HW-A-F[0-9A-F]{16}$/],
    [{ manufacturer: 'Dell', serial: 'X1' }, windows, /^HW-W-F[0-9A-F]{16}$/],
    [{ manufacturer: 'Dell', model: 'OptiPlex 7010', uuid: '4c4c4544-0031-3510-8052-b4c04f4d3732' }, linux, /^GEN-L-[0-9a-f]{32}$/],
    [{}, linux, /^GEN-L-[0-9a-f]{32}$/],
    [undefined, detectPlatform(undefined), /^GEN-U-[0-9a-f]{32}$/],
    [{ manufacturer: 'Dell', model: 'OptiPlex 7010' }, detectPlatform(undefined), /^GEN-U-[0-9a-f]{32}$/],
  ])('%j on %j', async (info, platform, form) => {
    expect(await buildDeviceId(info, platform)).toMatch(form);
  });

  it('two data folders on one Linux computer never share an id, whatever its hardware says', async () => {
    const facts = { manufacturer: 'LENOVO', model: 'ThinkPad T14', board: '21AH', hardware: 'Intel i5' };
    const [a, b] = await Promise.all([buildDeviceId(facts, linux), buildDeviceId(facts, linux)]);
    expect(a).not.toBe(b);
  });

  it('two machines the hardware says nothing about never share an id', async () => {
    const [a, b] = await Promise.all([buildDeviceId(undefined, linux), buildDeviceId(undefined, linux)]);
    expect(a).not.toBe(b);
  });

  it('a branch suffixes the id and keeps it within 64 characters', () => {
    const long = 'D'.repeat(70);
    const branch = deviceIdForWorkspace(long, 'branch-1');
    expect(branch).toMatch(/^D{54}-w[0-9a-f]{8}$/);
    expect(deviceIdForWorkspace(long, 'own')).toBe(long);
  });
});

describe('stored ids', () => {
  const BIZ = 'c0ffee00-0000-4000-8000-000000000003';

  beforeAll(async () => {
    switchToFreshDatabase();
    resetDbConnection();
    await runMigrations(FIXTURE_MIGRATIONS);
    const raw = await getRawDbConnection();
    await raw.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [BIZ, 'Shop']);
  });

  beforeEach(() => {
    clearDeviceCache();
    localStorage.removeItem('device_id');
  });

  it('a stored device id is answered unchanged; a new one is made once and kept', async () => {
    localStorage.setItem('device_id', 'legacy-form-id');
    expect(await getDeviceId()).toBe('legacy-form-id');
    clearDeviceCache();
    localStorage.removeItem('device_id');
    const made = await getDeviceId();
    // The host has no hardware facts here: a random id, with this branch's suffix.
    expect(made).toMatch(/^GEN-U-[0-9a-f]{32}-w[0-9a-f]{8}$/);
    clearDeviceCache();
    expect(await getDeviceId()).toBe(made);
    expect(localStorage.getItem('device_id')).toBe(made);
  });

  it('persistDeviceMeta writes devices and meta rows, and the business id comes from meta when storage lost it', async () => {
    localStorage.setItem('device_id', 'dev-1');
    await persistDeviceMeta({ deviceId: 'dev-1', businessId: BIZ });
    await persistDeviceMeta({ deviceId: 'dev-1', businessId: BIZ });
    const raw = await getRawDbConnection();
    expect(await raw.select('SELECT device_id, business_id FROM meta', [])).toEqual([{ device_id: 'dev-1', business_id: BIZ }]);
    expect(await raw.select('SELECT id FROM devices', [])).toEqual([{ id: 'dev-1' }]);
    clearDeviceCache();
    // An entry that exists but is empty means: ask the meta row, not the old copy.
    localStorage.setItem('quillmer-local-business-id', '');
    localStorage.setItem('business_id', 'stale-copy');
    expect(await getBusinessId()).toBe(BIZ);
    expect(localStorage.getItem('quillmer-local-business-id')).toBe(BIZ);
  });

  it('no business yet answers "" and is not cached', async () => {
    localStorage.setItem('device_id', 'dev-without-meta');
    expect(await getBusinessId()).toBe('');
    localStorage.setItem('quillmer-local-business-id', BIZ);
    expect(await getBusinessId()).toBe(BIZ);
  });

  it('the default location is written once, and not without a business', async () => {
    await ensureDefaultLocation('', 'dev-1');
    await ensureDefaultLocation(BIZ, 'dev-1');
    await ensureDefaultLocation(BIZ, 'dev-2');
    const raw = await getRawDbConnection();
    expect(await raw.select('SELECT id, device_id, name, type FROM locations', [])).toEqual([
      { id: 'default', device_id: 'dev-1', name: 'Main Store', type: 'store' },
    ]);
  });
});

describe('the device facts of this computer, from the program', () => {
  const fileLine = (path: string): string | null => {
    if (!existsSync(path)) return null;
    const line = readFileSync(path, 'utf8').split('\n')[0]?.trim() ?? '';
    return line || null;
  };

  it('names the computer, its system and memory as Linux keeps them, and nothing that would name the device', async () => {
    const info = await invoke<Record<string, unknown>>('plugin:device-info|get_device_info');
    expect(info.device_name).toBe(hostname());
    expect(info.kernel).toBe(fileLine('/proc/sys/kernel/osrelease'));
    expect(info.manufacturer ?? null).toBe(fileLine('/sys/class/dmi/id/sys_vendor'));
    expect(typeof info.memory_bytes).toBe('number');
    expect(info.uuid).toBeNull();
    expect(info.serial).toBeNull();
    // The screens and the diagnostics file read the same facts.
    const meta = await getDeviceMeta();
    expect(meta.deviceName?.startsWith(hostname())).toBe(true);
  });

  it('answers the battery, the screens, the interfaces and the data folder\'s disk', async () => {
    const battery = await invoke<Record<string, unknown>>('plugin:device-info|get_battery_info');
    expect(typeof battery.present).toBe('boolean');
    const display = await invoke<{ displays: unknown[] }>('plugin:device-info|get_display_info');
    expect(Array.isArray(display.displays)).toBe(true);
    const network = await invoke<{ interfaces: { name: string; addresses: string[] }[] }>('plugin:device-info|get_network_info');
    expect(network.interfaces.map((i) => i.name)).not.toContain('lo');
    const storage = await invoke<{ total_bytes: number; available_bytes: number }>('plugin:device-info|get_storage_info');
    expect(storage.total_bytes).toBeGreaterThan(0);
    expect(storage.available_bytes).toBeLessThanOrEqual(storage.total_bytes);
  });
});

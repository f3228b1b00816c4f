/**
 * Two devices on one local network, each its own `quillmer --serve` on a
 * data folder of its own with its own browser: the server device, set up
 * through its screens, serves its shop on a free port (never the shop's
 * 7420, so copies of this file run side by side); the counter device is
 * switched to counter mode, connects by the address and the PIN the
 * network page shows, signs in as the server's user, and each device's
 * customer list shows what the other one adds without a reload. Then what
 * a counter may change: its expense is written on the server, its wrong
 * PINs count in the server's own lockout, and its staff page says plainly
 * that staff and roles are changed on the server device, refusing a role's
 * change with that message. A third fresh device shows the connect screen
 * in Urdu, right to left, and, after a flood of wrong PINs, how long pairing
 * of new devices is paused. Last, the server's port held by another program:
 * the network page names it, in Urdu, and serves on another port it shows.
 */
import { request } from 'node:http';
import { createServer } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ur } from '../web/src/messages/ur/index.ts';
import { freePort } from '../web/test/ports.ts';
import {
  addCustomer,
  callNativeOk,
  openOwnDevice,
  reload,
  screenshot,
  setDeviceKey,
  setUpDeviceThroughScreens,
  signInThroughPinPad,
  signOutThroughUserMenu,
  sql,
  typePin,
  type OwnDevice,
} from './browser.ts';

const ADMIN = { businessName: 'Noor Traders', name: 'Ayesha Malik', pin: '24680' };

let serverDevice: OwnDevice;
let counterDevice: OwnDevice;
let lanPort = 0;

beforeAll(async () => {
  [serverDevice, counterDevice] = await Promise.all([openOwnDevice(), openOwnDevice()]);
  await setUpDeviceThroughScreens(serverDevice.page, serverDevice.server.launchUrl, ADMIN);
  lanPort = await freePort();
  await callNativeOk(serverDevice.page, 'start_lan_server', { port: lanPort });
}, 120_000);

afterAll(async () => {
  await Promise.all([serverDevice.close(), counterDevice.close()]);
});

async function openCustomers(page: Page, baseUrl: string): Promise<void> {
  await page.goto(`${baseUrl}/#/customers/list`);
  await page.locator('[data-page="customer-list"]').waitFor();
}

const customerRow = (page: Page, name: string) => page.locator('[data-page="customer-list"] tr', { has: page.getByText(name, { exact: true }) });

describe('a counter on the server\'s data', () => {
  it('connects by the PIN the network page shows, signs in as a server user, and each side sees the other\'s new customer', async () => {
    const server = serverDevice.page;
    const counter = counterDevice.page;

    // The device is the network's server: the page finds its server running and keeps it.
    await setDeviceKey(server, 'quillmer-lan-mode', 'server');
    await reload(server);
    await server.goto(`${serverDevice.server.baseUrl}/#/network`);
    await server.locator('[data-network-page="server"]').waitFor();
    const pin = (await callNativeOk(server, 'get_server_pin')) as string;
    await expect.poll(() => server.locator('[data-server-pin]').textContent()).toBe(pin);
    await server.locator('[data-lan-badge="server"]').waitFor();

    // The counter: a fresh device switched to counter mode, at the connect screen.
    await counter.goto(counterDevice.server.launchUrl);
    await counter.locator('[data-app-root]').waitFor();
    await setDeviceKey(counter, 'quillmer-lan-mode', 'client');
    await reload(counter);
    await counter.locator('[data-lan-login="discover"]').waitFor();
    await counter.locator('[data-lan-address]').fill(`127.0.0.1:${lanPort}`);
    await counter.locator('[data-lan-go]').click();
    await counter.locator('[data-lan-login="pin"]').waitFor();
    await typePin(counter, pin);
    // Paired, the page reloads onto the server's data and offers the server's users.
    await signInThroughPinPad(counter, ADMIN.pin);
    await counter.locator('[data-lan-badge="up"]').waitFor();
    await screenshot(counter, 'lan-counter-signed-in.png');

    // The server lists the counter among its connected devices.
    await server.locator('[data-refresh-clients]').click();
    await expect.poll(() => server.locator('[data-client-row]').count()).toBe(1);
    await screenshot(server, 'lan-server-network.png');

    await Promise.all([openCustomers(server, serverDevice.server.baseUrl), openCustomers(counter, counterDevice.server.baseUrl)]);
    await counter.getByText('No customers yet').waitFor();

    // Added on the server: the counter's open list shows it.
    await addCustomer(server, 'Bilal Kiryana Store');
    await customerRow(counter, 'Bilal Kiryana Store').waitFor();

    // Added on the counter: written to the server's database, by the counter's device, and shown there.
    await addCustomer(counter, 'Hamza Wholesale');
    await customerRow(server, 'Hamza Wholesale').waitFor();
    const counterDeviceId = await counter.evaluate(() => localStorage.getItem('device_id'));
    const serverDeviceId = await server.evaluate(() => localStorage.getItem('device_id'));
    expect(counterDeviceId).not.toBe(serverDeviceId);
    expect(await sql(server, 'SELECT name, device_id FROM customers ORDER BY name')).toEqual([
      { name: 'Bilal Kiryana Store', device_id: serverDeviceId },
      { name: 'Hamza Wholesale', device_id: counterDeviceId },
    ]);
    // Nothing went into the counter's own database.
    expect(await sql(counter, 'SELECT COUNT(*) AS n FROM customers')).toEqual([{ n: 0 }]);
    // Two devices, each a binary and a browser: a loaded machine takes several times the idle 17 s.
  }, 180_000);
});

describe('what a counter may change', () => {
  it('records an expense on the server, counts a wrong PIN in the server\'s lockout, and refuses a change of roles with a plain message', async () => {
    const server = serverDevice.page;
    const counter = counterDevice.page;

    // An expense made at the counter is written on the server.
    await counter.goto(`${counterDevice.server.baseUrl}/#/expenses/list?dialog=expense-add`);
    const form = counter.locator('[data-expense-form]');
    await form.waitFor();
    await form.locator('#expense-amount').fill('250');
    await form.locator('#expense-category').click();
    await form.locator('#expense-category').fill('Fuel');
    await counter.getByRole('option', { name: 'Fuel' }).first().click();
    await form.locator('[data-expense-save]').click();
    await form.waitFor({ state: 'detached' });
    const counterDeviceId = await counter.evaluate(() => localStorage.getItem('device_id'));
    expect(await sql(server, 'SELECT amount_cents, device_id FROM expenses WHERE deleted_at IS NULL')).toEqual([{ amount_cents: 25_000, device_id: counterDeviceId }]);

    // The staff page says where staff and roles are changed, and a role's change is refused with that message.
    const rolesBefore = await sql(server, 'SELECT key, permissions, full_access FROM roles ORDER BY key');
    await counter.goto(`${counterDevice.server.baseUrl}/#/users`);
    await counter.locator('[data-page="users"]').waitFor();
    const message = 'Staff and roles are changed on the server device. This counter can only use them.';
    expect(await counter.locator('[data-server-device-only]').textContent()).toBe(message);
    // Nor does it offer what it says is done elsewhere.
    await counter.locator('[data-staff-list] [data-user]').first().waitFor();
    expect(await counter.locator('[data-add-staff]').count()).toBe(0);
    expect(await counter.locator('[data-staff-list] [data-user]').first().getByRole('button', { name: 'Edit' }).count()).toBe(0);
    await counter.locator('[data-tab="roles"]').click();
    // The roles tab offers no change either, as the staff tab does not.
    await counter.locator('[data-role-card="cashier"]').waitFor();
    expect(await counter.locator('[data-new-role]').count()).toBe(0);
    expect(await counter.locator('[data-role-card]').getByRole('button', { name: 'Edit' }).count()).toBe(0);
    expect(await counter.locator('[data-role-card]').getByRole('button', { name: 'Delete' }).count()).toBe(0);
    // A role's form reached by its address is still refused at its save, with the same message.
    const [cashier] = await sql<{ id: string }>(server, "SELECT id FROM roles WHERE key = 'cashier' AND business_id = (SELECT id FROM businesses)");
    await counter.evaluate((id) => {
      window.location.hash = `#/users?dialog=role-edit&dialog_id=${encodeURIComponent(id)}`;
    }, cashier?.id ?? '');
    const roleForm = counter.locator('[data-dialog="role-form"]');
    await roleForm.waitFor();
    await roleForm.locator('[data-permission-group="products"] label').first().click();
    await roleForm.locator('[data-save-role]').click();
    expect(await roleForm.getByRole('alert').textContent()).toBe(message);
    await screenshot(counter, 'lan-counter-roles-refused.png');
    expect(await sql(server, 'SELECT key, permissions, full_access FROM roles ORDER BY key')).toEqual(rolesBefore);
    await counter.keyboard.press('Escape');
    await roleForm.waitFor({ state: 'detached' });

    // Signed out at the counter: a wrong PIN is counted by the server, in the same record its own screen keeps.
    await signOutThroughUserMenu(counter);
    await typePin(counter, '13579');
    await counter.getByText('Incorrect PIN. 2 attempt(s) left before lockout.').waitFor();
    const [meta] = await sql<{ pin_lockouts: string }>(server, 'SELECT pin_lockouts FROM meta');
    expect(Object.values(JSON.parse(meta?.pin_lockouts ?? '{}') as Record<string, { attempts: number }>).map((r) => r.attempts)).toEqual([1]);
    await signInThroughPinPad(counter, ADMIN.pin);
    expect(await sql(server, 'SELECT pin_lockouts FROM meta')).toEqual([{ pin_lockouts: '{}' }]);
  }, 120_000);
});

describe('the connect screen', () => {
  it('in Urdu runs right to left and says in Urdu that an address does not answer', async () => {
    const device = await openOwnDevice();
    try {
      const { page } = device;
      await page.goto(device.server.launchUrl);
      await page.locator('[data-app-root]').waitFor();
      await setDeviceKey(page, 'quillmer-locale', 'ur');
      await setDeviceKey(page, 'quillmer-lan-mode', 'client');
      await reload(page);
      await page.locator('[data-lan-login="discover"]').waitFor();
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe('rtl');
      expect(await page.locator('[data-lan-login="discover"]').textContent()).toContain('سرور سے جوڑیں');
      // A port nobody listens on: the screen's own check fails at once.
      const closed = await freePort();
      await page.locator('[data-lan-address]').fill(`127.0.0.1:${closed}`);
      await page.locator('[data-lan-go]').click();
      await expect
        .poll(() => page.locator('[data-lan-error]').textContent())
        .toBe(`127.0.0.1:${closed} تک رسائی نہیں ہو سکی۔ یقینی بنائیں کہ سرور چل رہا ہے اور اسی نیٹ ورک پر ہے۔`);
      await screenshot(page, 'lan-connect-ur.png');
    } finally {
      await device.close();
    }
  }, 120_000);

  it('tells a new device in Urdu how long pairing is paused after a flood of wrong PINs', async () => {
    const pin = (await callNativeOk(serverDevice.page, 'get_server_pin')) as string;
    const wrong = pin === '00000' ? '00001' : '00000';
    // 100 wrong PINs from 20 addresses, as one device on the shop's network can send in a moment.
    for (let i = 0; i < 100; i += 1) await postFrom(`127.0.1.${1 + (i % 20)}`, { server_pin: wrong, device_id: `stranger-${i}` });
    const device = await openOwnDevice();
    try {
      const { page } = device;
      await page.goto(device.server.launchUrl);
      await page.locator('[data-app-root]').waitFor();
      await setDeviceKey(page, 'quillmer-locale', 'ur');
      await setDeviceKey(page, 'quillmer-lan-mode', 'client');
      await reload(page);
      await page.locator('[data-lan-login="discover"]').waitFor();
      await page.locator('[data-lan-address]').fill(`127.0.0.1:${lanPort}`);
      await page.locator('[data-lan-go]').click();
      await page.locator('[data-lan-login="pin"]').waitFor();
      await typePin(page, pin);
      await expect
        .poll(() => page.locator('[data-pin-error]').textContent())
        // The number and its unit stay on one line: a no-break space joins them.
        .toBe('بہت سے غلط پن کے بعد سرور سے جوڑنا روک دیا گیا ہے۔ 5\u00A0منٹ انتظار کر کے دوبارہ کوشش کریں۔');
    } finally {
      await device.close();
      // A fresh start forgets the pause.
      await callNativeOk(serverDevice.page, 'stop_lan_server');
      await callNativeOk(serverDevice.page, 'start_lan_server', { port: lanPort });
    }
  }, 120_000);
});

describe('a port another program holds', () => {
  it('is named on the network page in Urdu, and the server device then serves on the other port it shows', async () => {
    const server = serverDevice.page;
    await callNativeOk(server, 'stop_lan_server');
    // Another program on the port, which drops whatever connects: the paired counter goes on reaching for its server
    // there, and a connection left open would keep the holder from closing at the end.
    const holder = createServer((socket) => socket.destroy());
    await new Promise<void>((done, fail) => {
      holder.once('error', fail);
      holder.listen(lanPort, '0.0.0.0', done);
    });
    try {
      await setDeviceKey(server, 'quillmer-locale', 'ur');
      await setDeviceKey(server, 'quillmer-lan-mode', 'server');
      await reload(server);
      await server.goto(`${serverDevice.server.baseUrl}/#/network`);
      const taken = server.locator(`[data-port-taken="${String(lanPort)}"]`);
      await taken.waitFor();
      expect(await taken.locator('[data-port-taken-text]').textContent()).toBe(ur.settings.network.portTaken.replace('{port}', String(lanPort)));
      expect(await server.evaluate(() => document.documentElement.dir)).toBe('rtl');
      await screenshot(server, 'lan-port-taken-ur.png');
      const other = await freePort();
      await taken.locator('[data-other-port]').fill(String(other));
      await taken.locator('[data-serve-on-port]').click();
      await server.locator('[data-network-page="server"]').waitFor();
      await expect.poll(() => server.locator('[data-server-address]').textContent()).toMatch(new RegExp(`:${String(other)}$`));
      expect(await callNativeOk(server, 'get_lan_server_port')).toBe(other);
      expect(await server.locator('[data-port-taken]').count()).toBe(0);
    } finally {
      await callNativeOk(server, 'stop_lan_server');
      await new Promise((done) => holder.close(done));
      await setDeviceKey(server, 'quillmer-locale', 'en');
      await callNativeOk(server, 'start_lan_server', { port: lanPort });
    }
  }, 120_000);
});

/** One pairing request to the server's LAN port from a loopback address of its own; answers the status. */
function postFrom(from: string, body: unknown): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port: lanPort, path: '/api/auth', method: 'POST', localAddress: from, agent: false, headers: { 'content-type': 'application/json' } },
      (res) => {
        res.resume();
        res.on('end', () => {
          resolve(res.statusCode ?? 0);
        });
      },
    );
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

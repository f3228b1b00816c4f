/**
 * The staff and role screens' rules: badge colours, role card counts and
 * the limits of the staff form.
 */
import { describe, expect, it } from 'vitest';
import { ACCESS_ERRORS } from '../access/errors';
import { PERMISSION_GROUPS, visiblePermissionGroups } from '../access/permissions';
import { accessErrorKeyOf, accessErrorText, roleBadgeColor, rolePermissionCounts, roleFormProblems, salaryCentsOf, staffFormProblems, type StaffForm } from './staff';

describe('role badge colours', () => {
  it.each([
    ['admin', 'purple'],
    ['manager', 'blue'],
    ['salesman', 'amber'],
    ['cashier', 'slate'],
    // h = 0, then h = h x 31 + code: "a" is 97 (97 mod 6 = 1), "packer" hashes to 3,299,101,830 (mod 6 = 0).
    ['a', 'rose'],
    ['packer', 'teal'],
  ])('gives %s %s', (key, colour) => {
    expect(roleBadgeColor(key)).toBe(colour);
  });
});

describe('role card counts', () => {
  const ledgerKeys = ['view_accounts', 'manage_accounts', 'post_voucher'];
  const all = PERMISSION_GROUPS.flatMap((g) => g.permissions.map((p) => p.key));

  it('leaves the ledger keys out of both numbers while the accounts capability is off', () => {
    const role = { full_access: false, permissions: ['make_sale', ...ledgerKeys] };
    const withoutAccounts = visiblePermissionGroups((c) => c !== 'accounts');
    expect(rolePermissionCounts(role, withoutAccounts)).toEqual({ chosen: 1, total: all.length - 3 });
    expect(rolePermissionCounts(role, visiblePermissionGroups(() => true))).toEqual({ chosen: 4, total: all.length });
  });

  it('counts a full-access role as every visible key', () => {
    expect(rolePermissionCounts({ full_access: true, permissions: [] }, visiblePermissionGroups((c) => c !== 'accounts'))).toEqual({
      chosen: all.length - 3,
      total: all.length - 3,
    });
  });
});

const VALID: StaffForm = {
  name: 'Bilal Khan',
  jobTitle: '',
  phone: '',
  email: '',
  joinedOn: '',
  salary: '',
  periodDays: '30',
  canLogin: true,
  role: 'cashier',
  pin: '12345',
  confirmPin: '12345',
  notes: '',
};

describe('staff form', () => {
  it.each<[string, Partial<StaffForm>, boolean, Record<string, string>]>([
    ['a valid new person', {}, true, {}],
    ['a one-letter name', { name: ' B ' }, true, { name: 'users.nameMinLength' }],
    ['a 61-letter name', { name: 'x'.repeat(61) }, true, { name: 'users.nameTooLong' }],
    ['an incomplete phone', { phone: '+92300' }, true, { phone: 'users.phoneInvalid' }],
    ['an e-mail without a dotted domain', { email: 'a@b' }, true, { email: 'users.emailInvalid' }],
    ['a salary above the limit', { salary: '1000000000' }, true, { salary: 'users.salaryTooLarge' }],
    ['a salary that is no number', { salary: '12a' }, true, { salary: 'users.salaryInvalid' }],
    ['a period of 0 days', { periodDays: '0' }, true, { periodDays: 'users.periodInvalid' }],
    ['a period of 366 days', { periodDays: '366' }, true, { periodDays: 'users.periodInvalid' }],
    ['no PIN for a new person who signs in', { pin: '', confirmPin: '' }, true, { pin: 'users.pinRequired' }],
    ['no PIN when editing someone who already signs in', { pin: '', confirmPin: '' }, false, {}],
    ['a four-digit PIN', { pin: '1234', confirmPin: '1234' }, true, { pin: 'users.pinLength' }],
    ['a PIN unlike its confirmation', { confirmPin: '54321' }, true, { confirmPin: 'users.pinMismatch' }],
    ['no role and no PIN for staff without login', { canLogin: false, role: '', pin: '' }, true, {}],
    ['501 characters of notes', { notes: 'n'.repeat(501) }, true, { notes: 'users.textTooLong' }],
  ])('judges %s', (_name, patch, pinNeeded, problems) => {
    expect(staffFormProblems({ ...VALID, ...patch }, pinNeeded)).toEqual(problems);
  });

  it('stores the salary in cents, empty as 0', () => {
    expect([salaryCentsOf(''), salaryCentsOf('1500.5'), salaryCentsOf('0.015')]).toEqual([0, 150050, 2]);
  });

  it('limits role names to 2..40 and descriptions to 160 characters', () => {
    expect(roleFormProblems(' a ', '')).toEqual({ name: 'roles.nameMin' });
    expect(roleFormProblems('x'.repeat(41), 'd'.repeat(161))).toEqual({ name: 'roles.nameMax', description: 'roles.descMax' });
    expect(roleFormProblems('Packer', '')).toEqual({});
  });
});

describe('the texts of the administration services\' refusals', () => {
  it.each([
    { err: new Error(ACCESS_ERRORS.serverDeviceOnly), key: 'users.errors.serverDeviceOnly' },
    { err: new Error(ACCESS_ERRORS.businessOnServerDevice), key: 'settings.serverDeviceOnly' },
    { err: ACCESS_ERRORS.pinRequired, key: 'users.pinRequired' },
    { err: new Error(`${ACCESS_ERRORS.roleInUsePrefix}3`), key: 'roles.inUseToast' },
    { err: new Error('LAN query failed: 500 disk I/O error'), key: null },
    { err: undefined, key: null },
  ])('a refusal $key is told in the catalogue\'s words', ({ err, key }) => {
    expect(accessErrorKeyOf(err)).toBe(key);
    const t = (k: string) => `<${k}>`;
    expect(accessErrorText(err, t)).toBe(key ? `<${key}>` : err instanceof Error ? err.message : '<common.somethingWentWrong>');
  });
});

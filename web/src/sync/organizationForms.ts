/**
 * What the organisation tab's forms accept, as pure checks: each answers the
 * values to send, or the message key of the first thing it refuses. Names
 * are trimmed; a join code is sent trimmed and in capitals, since codes are
 * printed in capitals and people type them as they like.
 */
import type { MessageKey } from '../messages/types';

export const MAX_NAME_LENGTH = 200;
export const MIN_PASSWORD_LENGTH = 10;
export const MAX_PASSWORD_LENGTH = 200;
export const MAX_CODE_LENGTH = 40;

export type FormCheck<T> = { ok: true; value: T } | { ok: false; error: MessageKey };

// One "@", something on each side and a dot in the domain: the service checks the rest.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(email: string): boolean {
  return email.length <= MAX_NAME_LENGTH && EMAIL.test(email);
}

export interface CreateOrganizationForm {
  name: string;
  fullName: string;
  email: string;
  password: string;
}

export function checkCreateOrganization(form: CreateOrganizationForm): FormCheck<CreateOrganizationForm> {
  const name = form.name.trim();
  const fullName = form.fullName.trim();
  const email = form.email.trim();
  if (name.length < 1 || name.length > MAX_NAME_LENGTH) return { ok: false, error: 'settings.organization.nameRequired' };
  if (fullName.length > MAX_NAME_LENGTH) return { ok: false, error: 'settings.organization.nameTooLong' };
  if (!isValidEmail(email)) return { ok: false, error: 'settings.organization.emailInvalid' };
  if (form.password.length < MIN_PASSWORD_LENGTH) return { ok: false, error: 'settings.organization.passwordTooShort' };
  if (form.password.length > MAX_PASSWORD_LENGTH) return { ok: false, error: 'settings.organization.passwordTooLong' };
  return { ok: true, value: { name, fullName, email, password: form.password } };
}

export function checkJoinCode(code: string): FormCheck<string> {
  const trimmed = code.trim();
  if (trimmed.length < 1 || trimmed.length > MAX_CODE_LENGTH) return { ok: false, error: 'settings.organization.codeRequired' };
  return { ok: true, value: trimmed.toUpperCase() };
}

export function checkSignIn(email: string, password: string): FormCheck<{ email: string; password: string }> {
  const trimmed = email.trim();
  if (!isValidEmail(trimmed)) return { ok: false, error: 'settings.organization.emailInvalid' };
  if (password.length < 1 || password.length > MAX_PASSWORD_LENGTH) return { ok: false, error: 'settings.organization.passwordRequired' };
  return { ok: true, value: { email: trimmed, password } };
}

import { describe, expect, it } from 'vitest';
import { lookupIn } from '../../../i18n';
import { MESSAGE_CATALOGUES } from '../../../messages/all';
import { elapsedText } from './elapsed';

const NOW = new Date('2026-12-24T10:00:00Z');
const ago = (minutes: number) => NOW.getTime() - minutes * 60_000;

describe('how long a shift has run', () => {
  it.each([
    ['en', 6, '6m'],
    ['en', 125, '2h 5m'],
    ['ar', 6, '6 دقيقة'],
    ['ar', 125, '2 ساعة 5 دقيقة'],
    ['ur', 125, '2 گھنٹے 5 منٹ'],
    ['ur-Latn', 125, '2 ghante 5 minute'],
  ] as const)('in %s, %d minutes read "%s"', (locale, minutes, text) => {
    const t = (key: string) => lookupIn(MESSAGE_CATALOGUES, key, locale);
    expect(elapsedText(t, ago(minutes), NOW)).toBe(text);
  });

  it('reads "-" for a start that is no time', () => {
    expect(elapsedText((key: string) => key, 'never', NOW)).toBe('-');
  });
});

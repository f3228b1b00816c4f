import { describe, expect, it } from 'vitest';
import { serialProblem, typedSerial, typedUnitCost, type EnteredSerial } from './serialEntry';

const list: EnteredSerial[] = [
  { serial_no: 'IMEI-35001', condition: 'new' },
  { serial_no: 'AB12', condition: 'used', locked: true },
];

describe('serial entry rules', () => {
  it.each([
    ['an empty box', '', null, [], 'serialRequired'],
    ['only signs', ' -/ ', null, [], 'serialRequired'],
    ['the same serial written another way', 'imei35001', null, [], 'duplicate'],
    ['a sold unit already listed', 'ab-12', null, [], 'duplicate'],
    ['a serial on another line', 'xy9', null, ['xy9'], 'duplicateOtherLine'],
    ['the entry being edited keeps its own serial', 'IMEI-35001', 0, [], null],
    ['a new serial', 'NEW777', null, ['xy9'], null],
    ['an IMEI', '356789012345671', null, [], null],
    ['two IMEIs run together', '356789012345689356789012', null, [], 'imeiTooLong'],
  ] as const)('%s', (_name, text, skip, taken, problem) => {
    expect(serialProblem(text, list, skip, new Set(taken))).toBe(problem);
  });

  it('keeps a typed serial without blanks, in capitals', () => {
    expect(typedSerial(' ab 12 cd ')).toBe('AB12CD');
  });

  it.each([
    ['', null],
    ['abc', null],
    ['-5', 0],
    ['1,250.50', 1250.5],
    ['۱۲۰', 120],
  ] as const)('reads the unit cost %j', (text, cost) => {
    expect(typedUnitCost(text)).toBe(cost);
  });
});

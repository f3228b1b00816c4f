import { expect, it } from 'vitest';
import { mergeClassNames } from './classNames';

it.each([
  [['px-2', 'px-4'], 'px-4'],
  [['text-sm', false, null, undefined, '', 'font-medium'], 'text-sm font-medium'],
  [[['a', 'b'], { c: true, d: false }], 'a b c'],
  [['bg-primary hover:bg-primary/80', 'bg-secondary'], 'hover:bg-primary/80 bg-secondary'],
])('joins %j into %s', (values, expected) => {
  expect(mergeClassNames(...values)).toBe(expected);
});

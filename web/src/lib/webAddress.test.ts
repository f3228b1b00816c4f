import { describe, expect, it } from 'vitest';
import { webAddress } from './webAddress';

describe('a typed web address', () => {
  it.each([
    ['tapal.com', { shown: 'tapal.com', href: 'https://tapal.com' }],
    ['  https://www.tapal.com/  ', { shown: 'www.tapal.com', href: 'https://www.tapal.com/' }],
    ['HTTP://shop.pk/tea', { shown: 'shop.pk/tea', href: 'HTTP://shop.pk/tea' }],
    ['shop.pk:8443/x', { shown: 'shop.pk:8443/x', href: 'https://shop.pk:8443/x' }],
    ['javascript:alert(1)', { shown: 'javascript:alert(1)', href: null }],
    ['mailto:sales@tapal.com', { shown: 'mailto:sales@tapal.com', href: null }],
    ['not an address', { shown: 'not an address', href: null }],
  ])('%j is %j', (typed, expected) => {
    expect(webAddress(typed)).toEqual(expected);
  });

  it.each([null, undefined, '', '   '])('%j is no address', (typed) => {
    expect(webAddress(typed)).toBeNull();
  });
});

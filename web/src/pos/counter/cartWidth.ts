/** The cart column's width on wide screens: dragged, or moved with its handle's keys. */
export const CART_WIDTH_MIN = 320;
export const CART_WIDTH_MAX = 720;
/** The product area keeps at least this much of the counter. */
export const PRODUCT_AREA_MIN = 420;

export function clampCartWidth(width: number, parentWidth: number): number {
  const inRange = Math.min(CART_WIDTH_MAX, Math.max(CART_WIDTH_MIN, Math.round(width)));
  return parentWidth > 0 ? Math.min(inRange, parentWidth - PRODUCT_AREA_MIN) : inRange;
}

/**
 * The width a handle key asks for, or null for keys it does not take
 * ('reset' for Enter and Space). The cart sits at the end of the row, so the
 * arrow pointing away from it widens it.
 */
export function widthForKey(key: string, shift: boolean, width: number, rtl: boolean): number | 'reset' | null {
  const step = shift ? 64 : 16;
  const widen = rtl ? 'ArrowRight' : 'ArrowLeft';
  const narrow = rtl ? 'ArrowLeft' : 'ArrowRight';
  switch (key) {
    case widen:
    case 'ArrowUp':
      return width + step;
    case narrow:
    case 'ArrowDown':
      return width - step;
    case 'Home':
      return CART_WIDTH_MIN;
    case 'End':
      return CART_WIDTH_MAX;
    case 'Enter':
    case ' ':
      return 'reset';
    default:
      return null;
  }
}

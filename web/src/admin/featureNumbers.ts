/**
 * How the number boxes of the features panel turn typed text into stored
 * values: unparsable text counts as 0, then each value is kept in its range.
 */

/** A typed number; blank or unparsable text is 0. */
export function parseBoxNumber(text: string): number {
  const value = Number(text.trim().replace(',', '.'));
  return text.trim() !== '' && Number.isFinite(value) ? value : 0;
}

/** The percent typed in the tax box as the stored fraction, kept within 0 to 33 %. */
export function taxRateFromPercent(percent: number): number {
  const clamped = Math.min(33, Math.max(0, Number.isFinite(percent) ? percent : 0));
  return Math.round(clamped * 1000) / 100000;
}


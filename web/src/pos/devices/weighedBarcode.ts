/**
 * Label scales print EAN-13 codes that start with "2": the item's code in
 * the first seven characters and the price in cents in the five before the
 * check digit.
 */

export interface WeighedBarcode {
  itemCode: string;
  amountCents: number;
}

export function ean13CheckDigit(first12: string): number {
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(first12[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

export function parseWeighedBarcode(text: string): WeighedBarcode | null {
  if (!/^2\d{12}$/.test(text)) return null;
  if (ean13CheckDigit(text.slice(0, 12)) !== Number(text[12])) return null;
  const amountCents = Number(text.slice(7, 12));
  if (amountCents === 0) return null;
  return { itemCode: text.slice(0, 7), amountCents };
}

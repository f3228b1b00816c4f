export const itemTags = {
  narcotic: 'Controlled',
  narcoticLong: 'Controlled medicine',
  narcoticDesc: 'Each sale is recorded in the controlled items register with the buyer\'s details.',
  requiresBuyerHint: 'Buyer details are needed to sell this item.',
};

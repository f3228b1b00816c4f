export const taxation = {
  filer: 'Filer',
  nonFiler: 'Non-filer',
  extraTaxFallback: 'Further tax',
};

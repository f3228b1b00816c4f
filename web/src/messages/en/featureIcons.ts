export const featureIcons = {
  sellable: 'On sale',
  inactive: 'Hidden',
  trackQty: 'Stock tracked',
  serialized: 'Serial numbers',
  manufactured: 'Made in-house',
  fractional: 'Sold loose',
  altUnits: 'Other units',
  gst: 'GST',
};

export const businessModels = {
  retail: 'Retail',
  retailDesc: 'You sell to the public at a counter.',
  wholesale: 'Wholesale',
  wholesaleDesc: 'You sell in bulk to other shops, often on credit.',
  distribution: 'Distribution',
  distributionDesc: 'You deliver brands\' goods to shops on routes.',
  manufacturing: 'Manufacturing',
  manufacturingDesc: 'You make the goods you sell.',
  services: 'Services',
  servicesDesc: 'You sell work and time as well as goods.',
};

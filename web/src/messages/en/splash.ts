export const splash = {
  initializing: 'Starting…',
  allRightsReserved: 'All rights reserved',
};

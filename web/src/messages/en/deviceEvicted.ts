export const deviceEvicted = {
  title: 'This device was removed',
  desc: 'An admin removed this device from the business.',
  descNamed: 'This device is no longer part of "{business}". An admin removed its access.',
  dataCleared: 'The business\'s data has been removed from this device.',
  continue: 'Continue',
  failed: 'The data could not be cleared. The app will not continue until it has been. Please try again, or restart the app.',
  retry: 'Retry',
};

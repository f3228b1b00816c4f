export const deviceEvicted = {
  title: 'Removed from business',
  desc: 'This device is no longer part of the business it was connected to. An admin removed its access.',
  descNamed: 'This device is no longer part of "{business}". An admin removed its access.',
  dataCleared: 'For security, everything on this device has been cleared — the business\'s records, its files and this device\'s settings. The app will start again as a new installation.',
  continue: 'Continue',
  failed: 'The data could not be cleared. The app will not continue until it has been. Please try again, or restart the app.',
  retry: 'Try again',
  backupSaved: 'A backup of this device was saved first:',
};

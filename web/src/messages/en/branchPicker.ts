export const branchPicker = {
  title: 'Which shop are you working in?',
  subtitle: 'Pick a shop to open on this computer.',
  openNow: 'Open now',
  ready: 'Ready',
  finishSetup: 'Finish setup',
  notOnThisDevice: 'Not added yet',
  lastActivity: 'Active',
  neverSeen: 'never',
  devices: 'devices',
  continueHere: 'Stay on this shop',
  notAddedYet: '{branch} hasn\'t been added to this computer yet. Add it under Settings → Organization first.',
};

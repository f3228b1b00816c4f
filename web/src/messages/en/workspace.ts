export const workspace = {
  headOffice: 'Head Office',
  branchLabel: 'Branch',
  switchTo: 'Switch shop',
  settingUp: 'Setting up',
  viewingBranch: 'You are working in {branch}',
  backToHeadOffice: 'Back to Head Office',
  blocked: {
    unknown: 'That shop is no longer on this device.',
    'lan-client': 'This device is connected to another one as a counter. Open branches on a standalone device.',
  },
};

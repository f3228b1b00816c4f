/**
 * The page's entry. The host module takes the launch token out of the address
 * before anything renders; the storage the rest reads at import (workspace,
 * device and business ids, settings) is loaded from the data folder first,
 * then the shop's database is opened, and only then is the application itself
 * imported.
 */
import './host';
import { openDatabaseAhead } from './data/keyedOpen';
import { pageWindowLabel } from './host/launch';
import { mergeClassNames } from './lib/classNames';
import { showPinPadPicture } from './ui/pinPadEarly';
import { loadPageStorage } from './workspace/pageStorage';
import './index.css';

/** The longest the entry waits for the database to open before it runs the application's script. */
const OPENING_WAIT_MS = 500;

const storageRead = loadPageStorage();
// While the storage is on its way the page has nothing else to do: the class merger builds its tables now, on
// its first use, rather than in the first screen's render.
mergeClassNames('p-0', 'p-1');

void storageRead
  .then(() => {
    // For the start-up's measures: when the storage was in place.
    performance.mark('quillmer:page-storage');
    // The shop this page loads in is its shop until the next load, before any other module asks.
    return import('./workspace/workspaces');
  })
  .then(async ({ holdWorkspaceForPage, getActiveWorkspaceId, isOwnWorkspace, isLanClientHere, readWorkspacesAhead, workspaceDbUrl }) => {
    holdWorkspaceForPage();
    // The assistant's window runs no boot.
    if (pageWindowLabel() === 'ivra') return import('./start');
    // A signed-out start shows its sign-in screen as this device last drew it, taking digits, until the
    // application draws its own.
    showPinPadPicture();
    // What the boot asks the program first is asked before the application's script runs: each step of the
    // opening waits on the program, and the page has nothing else to do until the script runs, which would
    // hold up every answer in between. The boot's first step reads the registry; the own shop's database is
    // opened (a counter opens none, and a branch is opened once the registry shows it still exists).
    readWorkspacesAhead();
    if (isOwnWorkspace() && !isLanClientHere()) {
      const opened = openDatabaseAhead(getActiveWorkspaceId(), workspaceDbUrl());
      // An opening that takes longer goes on beside the script: the boot takes it when it comes, and its splash
      // and time limit stand as ever.
      await Promise.race([opened, new Promise((resolve) => setTimeout(resolve, OPENING_WAIT_MS))]);
    }
    return import('./start');
  });

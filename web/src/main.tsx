/**
 * The page's entry. The host module takes the launch token out of the address
 * before anything renders; the storage the rest reads at import (workspace,
 * device and business ids, settings) is loaded from the data folder first,
 * and only then is the application itself imported.
 */
import './host';
import { loadPageStorage } from './workspace/pageStorage';
import './index.css';

void loadPageStorage()
  .then(() => {
    // For the start-up's measures: when the storage was in place.
    performance.mark('quillmer:page-storage');
    // The shop this page loads in is its shop until the next load, before any other module asks.
    return import('./workspace/workspaces');
  })
  .then(({ holdWorkspaceForPage }) => {
    holdWorkspaceForPage();
    return import('./start');
  });

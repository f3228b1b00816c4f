// The host module takes the launch token out of the address before anything renders.
import './host';
import { installLinkOpener } from './host/links';
import { webviewBridge } from './host/webview';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import './index.css';

// In a browser the page's own new-tab handling is already right.
if (webviewBridge()) installLinkOpener();

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html has no #root element');
}

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

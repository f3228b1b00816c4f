// Page script of ivra_window_smoke.sh, run in the main window's page: closes
// the assistant's window and makes it again through the page's own command
// bridge, and reports each answer and the window notices it heard.
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.quillmer.postMessage(JSON.stringify({ cmd, args })));
  const report = (r) => window.webkit.messageHandlers.quillmerTestDone.postMessage(JSON.stringify(r));
  try {
    for (let i = 0; i < 300 && !window.__quillmerDispatch; i++) await sleep(100);
    const notices = [];
    const previous = window.__quillmerDispatch;
    window.__quillmerDispatch = (name, payload) => {
      if (name === 'window:created' || name === 'window:error') notices.push({ name, payload });
      if (previous) previous(name, payload);
    };
    const options = { label: 'ivra', url: location.origin + '/?ivra', title: 'IVRA', width: 320, height: 460,
      decorations: false, transparent: true, alwaysOnTop: true, resizable: false, shadow: false };
    const create = (o = options) => post('plugin:webview|create_webview_window', { options: o });
    const visible = () => post('plugin:window|is_visible', { label: 'ivra' });
    const r = {};
    r.hiddenAtStart = await visible();
    r.whileOpen = await create();
    r.destroyed = await post('plugin:window|destroy', { label: 'ivra' });
    r.afterClose = await visible();
    r.foreign = await create({ ...options, url: 'https://example.com/?ivra' });
    r.made = await create();
    r.shown = await visible();
    r.again = await create();
    for (let i = 0; i < 50 && notices.length < 3; i++) await sleep(100);
    r.notices = notices;
    report(r);
  } catch (e) {
    report({ failed: String(e) });
  }
})();

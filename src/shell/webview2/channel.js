// The page's end of the message channel, put in front of the bridge script: it gives the bridge
// a channel whose postMessage returns a promise of the reply text, over the web view's one-way
// messages. Messages out: {id, message}; in: {reply, text} settles message `reply`, and
// {listener, payload} hands an event to the bridge. Texts are read with JSON.parse, never run.
(() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.webkit) return;
  const pending = new Map();
  let nextId = 1;
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (typeof data !== 'object' || data === null) return;
    if (typeof data.reply === 'number' && typeof data.text === 'string') {
      const settle = pending.get(data.reply);
      pending.delete(data.reply);
      if (settle) settle(data.text);
    } else if (typeof data.listener === 'number' && typeof data.payload === 'string') {
      window.__BRENVALE_DELIVER__(data.listener, data.payload);
    }
  });
  const postMessage = (message) => new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    webview.postMessage(JSON.stringify({ id, message }));
  });
  const brenvale = Object.freeze({ postMessage });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: Object.freeze({ brenvale }) }) });
})();

// The page's way to the program, injected before the page's own script: window.__BRENVALE__.
// Every answer comes back as JSON text {ok, value} and is read with JSON.parse, never run.
(() => {
  'use strict';
  if (window.__BRENVALE__) return;

  const channel = window.webkit.messageHandlers.brenvale;

  const send = async (message) => {
    const reply = JSON.parse(await channel.postMessage(JSON.stringify(message)));
    if (!reply.ok) throw reply.value;
    return reply.value;
  };

  const handlers = new Map();
  let nextListener = 1;

  // Called by the shell with the listener's number and the payload as JSON text.
  const deliver = (listener, payloadText) => {
    const handler = handlers.get(listener);
    if (handler) handler(JSON.parse(payloadText));
  };

  const listen = async (event, handler) => {
    const listener = nextListener++;
    handlers.set(listener, handler);
    try {
      await send({ kind: 'listen', event, listener });
    } catch (error) {
      handlers.delete(listener);
      throw error;
    }
    return async () => {
      handlers.delete(listener);
      await send({ kind: 'unlisten', listener });
    };
  };

  const windowOperation = (operation, args) => send({ kind: 'window', operation, args: args ?? null });

  const bridge = Object.freeze({
    invoke: (command, args) => send({ kind: 'invoke', command, args: args ?? {} }),
    listen,
    window: Object.freeze({
      minimize: () => windowOperation('minimize'),
      close: () => windowOperation('close'),
      startDragging: () => windowOperation('start_dragging'),
      setSize: (width, height) => windowOperation('set_size', { width, height }),
    }),
  });
  Object.defineProperty(window, '__BRENVALE__', { value: bridge });
  Object.defineProperty(window, '__BRENVALE_DELIVER__', { value: deliver });

  // A left press directly on an element marked data-drag-region="" moves the window.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button === 0 && target instanceof Element && target.getAttribute('data-drag-region') === '') {
      windowOperation('start_dragging').catch(() => {});
    }
  }, true);
})();

// A scripted stand-in for the shell's script bridge, injected into the page before its own
// script runs. Only the page tests use it; the program embeds the shell's real bridge.
//
// The address's `answers` parameter maps a command name to {resolve: value} or {reject: value}; every other command
// stays pending until the test calls window.__fake.settle(command, ok, value).
// window.__fake.log records every call in order; window.__fake.emit(event, payload) delivers
// an event to the handlers whose subscription stands.
export function installFakeBridge() {
  const answers = JSON.parse(new URL(location.href).searchParams.get('answers') ?? '{}');
  const log = [];
  const pending = new Map();
  const listeners = new Map();
  let nextListener = 1;
  // What crosses the real bridge is JSON text, parsed on arrival.
  const overTheWire = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function invoke(command, args) {
    log.push({ kind: 'invoke', command, args: overTheWire(args) });
    return new Promise((resolve, reject) => {
      const settle = (ok, value) => {
        log.push({ kind: 'settled', command, ok });
        (ok ? resolve : reject)(overTheWire(value));
      };
      const answer = answers[command];
      if (answer) {
        setTimeout(() => settle('resolve' in answer, 'resolve' in answer ? answer.resolve : answer.reject), 0);
      } else {
        pending.set(command, settle);
      }
    });
  }

  function listen(event, handler) {
    log.push({ kind: 'listen', event });
    return new Promise((resolve) => {
      // The real subscription stands only after a round trip to the program.
      setTimeout(() => {
        const id = nextListener++;
        listeners.set(id, { event, handler });
        log.push({ kind: 'listening', event });
        resolve(() => {
          log.push({ kind: 'unlisten', event });
          listeners.delete(id);
        });
      }, 10);
    });
  }

  const windowOperation = (operation) => () => {
    log.push({ kind: 'window', operation });
    return Promise.resolve();
  };

  window.__BRENVALE__ = {
    invoke,
    listen,
    window: {
      minimize: windowOperation('minimize'),
      close: windowOperation('close'),
      startDragging: windowOperation('startDragging'),
      setSize: () => Promise.reject('window.set_size not allowed'),
    },
  };

  // The shell's drag-region marker: a left press directly on the marked element.
  document.addEventListener('mousedown', (press) => {
    if (press.button === 0 && press.target.getAttribute?.('data-drag-region') === '') {
      window.__BRENVALE__.window.startDragging();
    }
  }, true);

  document.addEventListener('securitypolicyviolation', (violation) => {
    log.push({ kind: 'violation', directive: violation.violatedDirective });
  });

  window.__fake = {
    log,
    settle(command, ok, value) {
      const settle = pending.get(command);
      if (!settle) throw new Error(`no pending ${command}`);
      pending.delete(command);
      settle(ok, value);
    },
    emit(event, payload) {
      for (const listener of listeners.values()) {
        if (listener.event === event) listener.handler(overTheWire(payload));
      }
    },
  };
}

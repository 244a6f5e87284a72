// The page's end of the WebView2 message channel with the real bridge script in front of it,
// run in Node against a scripted web view: numbered messages out, replies and events in, in
// the forms that the native side writes (tested there under Wine).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = (path) => readFileSync(new URL(path, import.meta.url), 'utf8');
const channel = source('../../../src/shell/webview2/channel.js');
const bridge = source('../../../src/shell/bridge.js');

function page() {
  const listeners = [];
  const sent = [];
  const window = {
    chrome: { webview: {
      addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
      postMessage: (text) => sent.push(JSON.parse(text)),
    } },
  };
  window.window = window;
  const document = { addEventListener: () => {} };
  const context = vm.createContext({ window, document, Element: class {}, JSON, Map, Promise, Object });
  vm.runInContext(`${channel}\n${bridge}`, context);
  const post = (data) => listeners.forEach((listener) => listener({ data }));
  return { bridge: window.__BRENVALE__, sent, post };
}

test('a command goes out numbered and its reply settles it', async () => {
  const { bridge, sent, post } = page();
  const first = bridge.invoke('install_status', {});
  const second = bridge.invoke('installer_install', { desktopShortcut: true });
  assert.deepEqual(sent.map((message) => message.id), [1, 2]);
  assert.deepEqual(JSON.parse(sent[1].message),
    { kind: 'invoke', command: 'installer_install', args: { desktopShortcut: true } });

  post({ reply: 99, text: '{"ok":true,"value":"stray"}' });  // no such message: ignored
  post({ reply: 2, text: '{"ok":false,"value":"Failed to create install folder"}' });
  post({ reply: 1, text: '{"ok":true,"value":{"mode":"install"}}' });
  await assert.rejects(second, (error) => error === 'Failed to create install folder');
  assert.deepEqual(await first, { mode: 'install' });
});

test('events reach their listener as parsed payloads until it stops listening', async () => {
  const { bridge, sent, post } = page();
  const seen = [];
  const listening = bridge.listen('install_progress', (payload) => seen.push(payload));
  const { listener } = JSON.parse(sent[0].message);
  post({ reply: sent[0].id, text: '{"ok":true,"value":null}' });
  const stop = await listening;

  post({ listener, payload: '{"pct":5,"label":"</script><b>…"}' });
  post({ listener: listener + 1, payload: '{"pct":99}' });
  post('not an object');
  assert.deepEqual(seen, [{ pct: 5, label: '</script><b>…' }]);

  const stopping = stop();
  assert.deepEqual(JSON.parse(sent[1].message), { kind: 'unlisten', listener });
  post({ reply: sent[1].id, text: '{"ok":true,"value":null}' });
  await stopping;
  post({ listener, payload: '{"pct":20}' });
  assert.equal(seen.length, 1);
});

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  PAGE_TEXT, TOP, emit, fakeLog, inlineScripts, isShown, launchBrowser, saveScreenshot,
  settle, shownScreens, textOf, waitForLog,
} from './harness.mjs';

let chromium;
before(async () => {
  chromium = await launchBrowser();
});
after(() => chromium.close());

const status = (installedVersion, version = '0.5.3', mode = 'install') =>
  ({ install_status: { resolve: { mode, version, installedVersion } } });

async function readyPage(answers) {
  const page = await chromium.open(answers);
  await page.waitForFunction(() => window.__fake.log.some((entry) => entry.kind === 'settled'));
  await page.waitForFunction(() => ['ready', 'confirm']
    .some((id) => document.getElementById(id).checkVisibility()));
  return page;
}

// Presses the call-to-action and waits until the command has been sent.
async function startCommand(page, button, command) {
  await page.click(`#${button}`);
  await waitForLog(page, { kind: 'invoke', command });
}

const FRESH = {
  tag: 'Faceless video creation, right on your PC.',
  button: 'Install Brenvale',
  sub: 'Installs just for you · no admin needed',
  link: false,
};
const updateScreen = (tag, button = 'Update Brenvale') =>
  ({ tag, button, sub: 'Updates in place · your projects & media are kept', link: true });

describe('start', () => {
  const cases = [
    ['status rejected', { install_status: { reject: 'Command install_status not found' } }, FRESH],
    ['nothing installed', status(null), FRESH],
    ['installedVersion absent', { install_status: { resolve: { mode: 'install', version: '0.5.3' } } }, FRESH],
    ['older version', status('0.5.2'), updateScreen('Version 0.5.2 is installed. Update it to 0.5.3?')],
    ['same version', status('0.5.3'),
      updateScreen('Version 0.5.3 is already installed. Reinstall it?', 'Reinstall Brenvale')],
    ['newer version, not ordered', status('0.6.0'), updateScreen('Version 0.6.0 is installed. Update it to 0.5.3?')],
    ['leading blank differs', status(' 0.5.3'), updateScreen('Version  0.5.3 is installed. Update it to 0.5.3?')],
    ['installed without a version', status(''), updateScreen('Brenvale is already installed. Update it to 0.5.3?')],
    ['own version empty', status('0.5.2', ''), updateScreen('Brenvale is already installed. Update it?')],
    ['both empty', status('', ''), updateScreen('Brenvale is already installed. Update it?')],
    ['other mode text', status('0.5.2', '0.5.3', 'Uninstall'), updateScreen('Version 0.5.2 is installed. Update it to 0.5.3?')],
    ['uninstall mode', status('0.5.2', '0.5.3', 'uninstall'), 'confirm'],
    ['uninstall mode, nothing installed', status(null, '0.5.3', 'uninstall'), 'confirm'],
  ];
  for (const [name, answers, expected] of cases) {
    it(name, async () => {
      const page = await readyPage(answers);
      if (expected === 'confirm') {
        assert.deepEqual(await shownScreens(page), ['confirm']);
      } else {
        assert.deepEqual(await shownScreens(page), ['ready']);
        assert.equal(await textOf(page, 'readyTag'), expected.tag);
        assert.equal(await textOf(page, 'installBtn'), expected.button);
        assert.equal(await textOf(page, 'readySub'), expected.sub);
        assert.equal(await isShown(page, 'uninstallLink'), expected.link);
      }
      assert.equal((await fakeLog(page)).filter((entry) => entry.command === 'installer_mode').length, 0);
    });
  }

  it('shows no screen until the status is known, and the window controls already work', async () => {
    const page = await chromium.open({});
    await waitForLog(page, { kind: 'invoke', command: 'install_status' });
    assert.deepEqual(await shownScreens(page), []);
    assert.ok(await page.locator('.logo').isVisible());
    await page.click('#min');
    await page.click('#close');
    const windowCalls = (await fakeLog(page)).filter((entry) => entry.kind === 'window');
    assert.deepEqual(windowCalls.map((entry) => entry.operation), ['minimize', 'close']);
    await settle(page, 'install_status', true, { mode: 'install', version: '0.5.3', installedVersion: null });
    await page.waitForFunction(() => document.getElementById('ready').checkVisibility());
  });
});

describe('install flow', () => {
  const flows = [
    { name: 'fresh install', installed: null, toggles: 0, title: 'Installing…', done: "You're all set", shortcut: true },
    { name: 'update, shortcut off', installed: '0.5.2', toggles: 1, title: 'Updating…', done: 'Brenvale is up to date', shortcut: false },
    { name: 'reinstall, shortcut toggled twice', installed: '0.5.3', toggles: 2, title: 'Updating…', done: 'Brenvale is up to date', shortcut: true },
  ];
  for (const flow of flows) {
    it(flow.name, async () => {
      const page = await readyPage({ ...status(flow.installed), launch_app: { reject: 'The system cannot find the file specified. (os error 2)' } });
      for (let i = 0; i < flow.toggles; i++) await page.click('#optShortcut');
      const screenshots = flow.installed === null;
      if (screenshots) await saveScreenshot(page, 'ready');
      await startCommand(page, 'installBtn', 'installer_install');
      assert.deepEqual(await shownScreens(page), ['working']);
      assert.equal(await textOf(page, 'workTitle'), flow.title);
      assert.equal(await textOf(page, 'status'), 'Preparing…');
      assert.equal(await textOf(page, 'pct'), '0%');

      await emit(page, 'install_progress', { pct: 20, label: 'Extracting files…' });
      assert.equal(await textOf(page, 'status'), 'Extracting files…');
      assert.equal(await textOf(page, 'pct'), '20%');
      if (screenshots) await saveScreenshot(page, 'working');

      await settle(page, 'installer_install', true, 'C:\\Users\\me\\AppData\\Local\\Brenvale\\brenvale.exe');
      await page.waitForFunction(() => document.getElementById('done').checkVisibility());
      assert.deepEqual(await shownScreens(page), ['done']);
      assert.equal(await textOf(page, 'doneTitle'), flow.done);
      assert.equal(await textOf(page, 'doneTag'), 'Brenvale is installed and ready.');
      assert.equal(await textOf(page, 'doneBtn'), 'Launch Brenvale');
      if (screenshots) await saveScreenshot(page, 'done');

      // Events after the command has settled change nothing.
      await emit(page, 'install_progress', { pct: 85, label: 'Late…' });
      assert.equal(await textOf(page, 'pct'), '20%');

      await page.click('#doneBtn');
      await waitForLog(page, { kind: 'window', operation: 'close' });
      const log = (await fakeLog(page)).filter((entry) => entry.command !== 'install_status');
      assert.deepEqual(log, [
        { kind: 'listen', event: 'install_progress' },
        { kind: 'listening', event: 'install_progress' },
        { kind: 'invoke', command: 'installer_install', args: { desktopShortcut: flow.shortcut } },
        { kind: 'settled', command: 'installer_install', ok: true },
        { kind: 'unlisten', event: 'install_progress' },
        { kind: 'invoke', command: 'launch_app', args: null },
        { kind: 'settled', command: 'launch_app', ok: false },
        { kind: 'window', operation: 'close' },
      ]);
    });
  }
});

describe('uninstall flow', () => {
  const choices = [
    { clicks: [], removeModels: false, eraseData: false },
    { clicks: ['optModels'], removeModels: true, eraseData: false },
    { clicks: ['optErase', 'optModels'], removeModels: true, eraseData: true },
    { clicks: ['optErase', 'optErase', 'optModels'], removeModels: true, eraseData: false },
  ];
  for (const choice of choices) {
    it(`sends removeModels ${choice.removeModels}, eraseData ${choice.eraseData} after ${choice.clicks.length} clicks`, async () => {
      const page = await readyPage(status('0.5.3', '0.5.3', 'uninstall'));
      for (const id of choice.clicks) await page.click(`#${id}`);
      await startCommand(page, 'uninstallBtn', 'installer_uninstall');
      assert.equal(await textOf(page, 'workTitle'), 'Removing Brenvale…');
      await emit(page, 'uninstall_progress', { pct: 45, label: 'Removing shortcuts…' });
      assert.equal(await textOf(page, 'status'), 'Removing shortcuts…');
      await settle(page, 'installer_uninstall', true, null);
      await page.waitForFunction(() => document.getElementById('done').checkVisibility());
      assert.equal(await textOf(page, 'doneTitle'), 'Brenvale has been removed');
      assert.equal(await textOf(page, 'doneTag'), 'Thanks for giving it a try.');
      assert.equal(await textOf(page, 'doneBtn'), 'Close');
      await page.click('#doneBtn');
      await waitForLog(page, { kind: 'window', operation: 'close' });
      const log = (await fakeLog(page)).filter((entry) => entry.command !== 'install_status');
      assert.deepEqual(log, [
        { kind: 'listen', event: 'uninstall_progress' },
        { kind: 'listening', event: 'uninstall_progress' },
        { kind: 'invoke', command: 'installer_uninstall',
          args: { removeModels: choice.removeModels, eraseData: choice.eraseData } },
        { kind: 'settled', command: 'installer_uninstall', ok: true },
        { kind: 'unlisten', event: 'uninstall_progress' },
        { kind: 'window', operation: 'close' },
      ]);
    });
  }

  it('the uninstall link replaces the ready screen for good', async () => {
    const page = await readyPage(status('0.5.2'));
    await page.click('#uninstallLink');
    assert.deepEqual(await shownScreens(page), ['confirm']);
    await startCommand(page, 'uninstallBtn', 'installer_uninstall');
    assert.deepEqual(await shownScreens(page), ['working']);
    await settle(page, 'installer_uninstall', true, null);
    await page.waitForFunction(() => document.getElementById('done').checkVisibility());
    assert.deepEqual(await shownScreens(page), ['done']);
    assert.equal(await textOf(page, 'doneBtn'), 'Close');
    const commands = (await fakeLog(page)).filter((entry) => entry.kind === 'invoke').map((entry) => entry.command);
    assert.deepEqual(commands, ['install_status', 'installer_uninstall']);
  });
});

describe('progress and failure', () => {
  it('shows each progress step as bar, percentage and status line', async () => {
    const page = await readyPage(status(null));
    await startCommand(page, 'installBtn', 'installer_install');
    const steps = [
      // pct, label, fill width, percentage text, status line
      [-5, 'Closing Brenvale…', '0%', '0%', 'Closing Brenvale…'],
      [12.5, '', '12.5%', '13%', 'Closing Brenvale…'],
      [0.5, undefined, '0.5%', '1%', 'Closing Brenvale…'],
      [150, 'Done', '150%', '150%', 'Done'],
    ];
    for (const [pct, label, width, text, line] of steps) {
      await emit(page, 'install_progress', label === undefined ? { pct } : { pct, label });
      const fill = await page.evaluate(() => document.getElementById('fill').style.width);
      assert.deepEqual([fill, await textOf(page, 'pct'), await textOf(page, 'status')], [width, text, line], `pct ${pct}`);
    }
    // Above 100 the fill overflows and the bar clips it, so the bar shows full.
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.bar')).overflow), 'hidden');
  });

  const failures = [
    ['installBtn', 'installer_install', 'install_progress', status(null), 'Access is denied. (os error 5)', 'Access is denied. (os error 5)'],
    ['installBtn', 'installer_install', 'install_progress', status(null), '', 'Something went wrong.'],
    ['installBtn', 'installer_install', 'install_progress', status(null), '<b id="markup">bold</b>', '<b id="markup">bold</b>'],
    ['uninstallBtn', 'installer_uninstall', 'uninstall_progress', status('0.5.3', '0.5.3', 'uninstall'),
      'missing boolean argument removeModels', 'missing boolean argument removeModels'],
  ];
  for (const [button, command, event, answers, rejection, shown] of failures) {
    it(`${command} rejected with ${JSON.stringify(rejection)}`, async () => {
      const page = await readyPage(answers);
      await startCommand(page, button, command);
      await emit(page, event, { pct: 20, label: 'Extracting…' });
      const title = await textOf(page, 'workTitle');
      await settle(page, command, false, rejection);
      await waitForLog(page, { kind: 'unlisten', event });
      assert.deepEqual(await shownScreens(page), ['working']);
      assert.equal(await textOf(page, 'err'), shown);
      assert.equal(await isShown(page, 'err'), true);
      assert.equal(await textOf(page, 'status'), 'Failed');
      assert.equal(await textOf(page, 'workTitle'), title);
      assert.equal(await textOf(page, 'pct'), '20%');
      assert.equal(await page.locator('#markup').count(), 0);
      assert.equal(await page.locator('button:visible').count(), 2, 'only the window controls');
      if (rejection.startsWith('Access')) await saveScreenshot(page, 'failed');
    });
  }
});

describe('presses', () => {
  it('one press starts one command', async () => {
    const page = await readyPage({ ...status(null), installer_install: { resolve: 'C:\\Brenvale\\brenvale.exe' }, launch_app: { resolve: null } });
    await page.dblclick('#installBtn');
    await page.waitForFunction(() => document.getElementById('done').checkVisibility());
    await page.dblclick('#doneBtn');
    await waitForLog(page, { kind: 'window', operation: 'close' });
    const commands = (await fakeLog(page)).filter((entry) => entry.kind === 'invoke').map((entry) => entry.command);
    assert.deepEqual(commands, ['install_status', 'installer_install', 'launch_app']);
  });

  it('a press on the drag strip moves the window, a press on a window control does not', async () => {
    const page = await readyPage(status(null));
    const dragCalls = async () => (await fakeLog(page)).filter((entry) => entry.operation === 'startDragging').length;
    const control = await page.locator('#min').boundingBox();
    await page.mouse.click(control.x + control.width / 2, control.y + control.height / 2);
    assert.equal(await dragCalls(), 0);
    for (const [x, y] of [[20, 10], [230, 40], [control.x - 3, 20]]) {
      const before = await dragCalls();
      await page.mouse.click(x, y);
      assert.equal(await dragCalls(), before + 1, `press at ${x},${y}`);
    }
  });

  it('no text can be selected, the error text included', async () => {
    const page = await readyPage(status('0.5.2'));
    await page.keyboard.press('Control+A');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    await startCommand(page, 'installBtn', 'installer_install');
    await settle(page, 'installer_install', false, 'Access is denied. (os error 5)');
    await page.waitForFunction(() => document.getElementById('err').checkVisibility());
    const box = await page.locator('#err').boundingBox();
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press('Control+A');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
  });
});

describe('document', () => {
  it('runs under the policy with no violation, applies its own style and loads nothing else', async () => {
    const page = await readyPage(status(null));
    const log = await fakeLog(page);
    assert.deepEqual(log.filter((entry) => entry.kind === 'violation'), []);
    assert.deepEqual(page.otherRequests, []);
    assert.deepEqual(page.errors, []);
    const look = await page.evaluate(() => {
      const win = getComputedStyle(document.querySelector('.win'));
      return { radius: win.borderTopLeftRadius, select: getComputedStyle(document.getElementById('status')).userSelect };
    });
    assert.deepEqual(look, { radius: '8px', select: 'none' });
    assert.equal(await page.title(), 'Brenvale Setup');
  });

  it('is one document with one nonce-carrying style element, one module script and no style attribute', () => {
    assert.equal(PAGE_TEXT.match(/<style\b[^>]*>/g).join(), '<style nonce="__BRENVALE_STYLE_NONCE__">');
    assert.equal(PAGE_TEXT.match(/<script\b[^>]*>/g).join(), '<script type="module">');
    assert.equal(inlineScripts(PAGE_TEXT).length, 1);
    assert.doesNotMatch(PAGE_TEXT, /\sstyle=|<link\b|\bsrc=|\bhref=|url\((?!#)|@import|import\s*\(|\beval\(|innerHTML/);
  });

  it('draws the same logo as icons/logo.svg', () => {
    const drawing = (text) => text.slice(text.indexOf('<defs>'), text.lastIndexOf('</svg>')).replace(/\s+/g, ' ').trim();
    assert.equal(drawing(PAGE_TEXT), drawing(readFileSync(join(TOP, 'icons', 'logo.svg'), 'utf8')));
  });
});

// Opens the installer page in Debian's Chromium, served as the shell serves it: the style
// nonce filled in and the content-security policy completed with that nonce and the hash
// of the inline script. The bridge is the scripted fake of fake_bridge.mjs.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installFakeBridge } from './fake_bridge.mjs';

export const TOP = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PAGE_TEXT = readFileSync(join(TOP, 'ui', 'index.html'), 'utf8');
const PAGE_URL = 'http://installer.test/index.html';
const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'unsafe-inline'";

export function inlineScripts(html) {
  return [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
}

function servedPage() {
  const nonce = randomBytes(8).readBigUInt64LE().toString();
  const hashes = inlineScripts(PAGE_TEXT)
    .map((text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`);
  const policy = POLICY
    .replace("style-src 'self' 'unsafe-inline'", `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`)
    .replace("script-src 'self' 'unsafe-inline'", `script-src 'self' 'unsafe-inline' ${hashes.join(' ')}`);
  return { body: PAGE_TEXT.replaceAll('__BRENVALE_STYLE_NONCE__', nonce), policy };
}

// One browser and one tab serve every test; each opening of the page is a fresh document
// whose command answers ride in the address, where the fake bridge reads them.
// Chromium writes caches and key stores under HOME: keep them in a scratch folder.
export async function launchBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'brenvale-page-'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'), XDG_DATA_HOME: join(home, 'data') },
  });
  const context = await browser.newContext({ viewport: { width: 460, height: 500 } });
  const page = await context.newPage();
  // Every request that is not the page itself (the page must make none), and script errors.
  page.otherRequests = [];
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.addInitScript(installFakeBridge);
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (`${url.origin}${url.pathname}` !== PAGE_URL) {
      page.otherRequests.push(url.href);
      return route.abort();
    }
    const { body, policy } = servedPage();
    return route.fulfill({
      status: 200,
      contentType: 'text/html; charset=utf-8',
      headers: { 'Content-Security-Policy': policy },
      body,
    });
  });
  return {
    async open(answers = {}) {
      page.otherRequests.length = 0;
      page.errors.length = 0;
      await page.goto(`${PAGE_URL}?answers=${encodeURIComponent(JSON.stringify(answers))}`);
      return page;
    },
    async close() {
      await browser.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export const fakeLog = (page) => page.evaluate(() => window.__fake.log);
export const settle = (page, command, ok, value) =>
  page.evaluate(([c, o, v]) => window.__fake.settle(c, o, v), [command, ok, value]);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);

export const SCREENS = ['ready', 'confirm', 'working', 'done'];
export const shownScreens = (page) =>
  page.evaluate((ids) => ids.filter((id) => document.getElementById(id).checkVisibility()), SCREENS);
export const textOf = (page, id) => page.locator(`#${id}`).textContent();
export const isShown = (page, id) => page.evaluate((i) => document.getElementById(i).checkVisibility(), id);

// Waits until the fake bridge has logged an entry matching `entry`'s fields.
export async function waitForLog(page, entry) {
  await page.waitForFunction((wanted) => window.__fake.log.some(
    (logged) => Object.entries(wanted).every(([key, value]) => logged[key] === value)), entry);
}

export function saveScreenshot(page, name) {
  const folder = join(TOP, 'tests', 'artifacts', 'page');
  mkdirSync(folder, { recursive: true });
  return page.screenshot({ path: join(folder, `${name}.png`) });
}

// Headless Chromium over the DevTools protocol, one profile per test, and the
// frameset of zorim2 as a person sees it: the menu frame on top, the content
// frame below. Every console line, script error and dialog is recorded; a
// failed test keeps a screenshot and that record in its artifact directory.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const puppeteer = require('puppeteer-core');

const { Zorim2, ADMIN_PASSWORD, USER_PASSWORD, sleep } = require('./zorim2');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = process.env.BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'browser-artifacts');

// As root on a machine without network: no sandbox, and nothing that calls out.
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-extensions',
  '--disable-dev-shm-usage',
  '--ignore-certificate-errors',
  '--window-size=1100,900',
];

class Session {
  constructor(daemon) {
    this.daemon = daemon;
    this.console = [];
    this.errors = [];
    this.dialogs = [];
    this.requests = [];
    this.dialogAnswer = () => true;
  }

  async open() {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorim2-chromium-'));
    // No speculative connections: each idle one would only wait on the daemon.
    fs.mkdirSync(path.join(this.profile, 'Default'));
    fs.writeFileSync(
      path.join(this.profile, 'Default', 'Preferences'),
      JSON.stringify({ net: { network_prediction_options: 2 } }),
    );
    this.browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      acceptInsecureCerts: true,
      userDataDir: this.profile,
      args: CHROMIUM_FLAGS,
      defaultViewport: { width: 1100, height: 900 },
    });
    this.page = await this.browser.newPage();
    this.page.setDefaultTimeout(150000);
    this.page.on('console', (m) => {
      const where = m.location() && m.location().url ? ` (${m.location().url})` : '';
      this.console.push(`${m.type()}: ${m.text()}${where}`);
    });
    this.page.on('pageerror', (e) => {
      this.errors.push(String(e && e.message ? e.message : e));
      this.console.push(`pageerror: ${e && e.stack ? e.stack : e}`);
    });
    this.page.on('request', (r) => this.requests.push(r.url()));
    this.page.on('requestfailed', (r) => this.console.push(`requestfailed: ${r.url()} ${r.failure()?.errorText}`));
    this.page.on('response', (r) => {
      if (r.status() >= 400) this.console.push(`http ${r.status()}: ${r.url()}`);
    });
    this.page.on('dialog', async (d) => {
      this.dialogs.push({ type: d.type(), message: d.message() });
      this.console.push(`dialog ${d.type()}: ${d.message()}`);
      if (d.type() === 'alert' || this.dialogAnswer(d)) await d.accept();
      else await d.dismiss();
    });
    return this;
  }

  // Script errors, and console errors other than a missing favicon.
  scriptErrors() {
    const consoleErrors = this.console.filter((line) => line.startsWith('error: ') && !/favicon\.ico/.test(line));
    return [...this.errors.map((e) => `pageerror: ${e}`), ...consoleErrors];
  }

  frame(name) {
    return this.page.frames().find((f) => f.name() === name);
  }

  get menu() {
    return this.frame('menu');
  }

  get content() {
    return this.frame('content');
  }

  // Loads the frameset and waits for its first content page; a frame that
  // could not be loaded (a daemon too busy to answer in time) is loaded once more.
  async home() {
    for (let attempt = 0; ; ++attempt) {
      await this.page.goto(`${this.daemon.url}/index.html`, { waitUntil: 'load' });
      await this.page.waitForFunction(() => {
        try {
          const { menu, content } = window.frames;
          return content.location.pathname !== '/blank.html' && content.document.readyState === 'complete' &&
            menu.location.pathname === '/menu.html' && menu.document.readyState === 'complete';
        } catch {
          return true; // an error page in a frame
        }
      });
      const failed = this.page.frames().some((f) => f.url().startsWith('chrome-error:'));
      if (!failed) break;
      if (attempt > 0) throw new Error('the frameset could not be loaded');
      this.console.push('(a frame did not load; loading the frameset again)');
    }
    await this.settle();
  }

  // Lets redirects and onLoad scripts run.
  async settle(ms = 300) {
    await sleep(ms);
    await this.page.waitForFunction(() => {
      try {
        return window.frames.content.document.readyState === 'complete';
      } catch {
        return true; // an error page: the next look at the frame says so
      }
    });
  }

  // Runs an action that makes the content frame load a new document, and
  // waits until the new one (and any script redirect after it) has loaded.
  async navigating(action, until = () => true) {
    const before = await this.page.evaluate(() => {
      window.frames.content.__stale = true;
      return window.frames.content.location.href;
    });
    await action();
    await this.page.waitForFunction(() => {
      try {
        return !window.frames.content.__stale && window.frames.content.document.readyState === 'complete';
      } catch {
        return true; // an error page in the frame
      }
    });
    if (this.content.url().startsWith('chrome-error:')) throw new Error('the content frame could not be loaded');
    await this.settle();
    await this.waitRedirects(until);
    return before;
  }

  // Message pages redirect after a short delay; waits until the content
  // frame is on a page that is not a redirect and passes the test.
  async waitRedirects(until = () => true) {
    const deadline = Date.now() + this.page.getDefaultTimeout();
    while (Date.now() < deadline) {
      const state = await this.page
        .evaluate(() => {
          const f = window.frames.content;
          return {
            ready: f.document.readyState === 'complete',
            redirect: typeof f.redirect_page === 'function' || typeof f.go_home === 'function',
            path: f.location.pathname,
            search: f.location.search,
          };
        })
        .catch(() => null); // a document being replaced
      if (state && state.ready && !state.redirect && until(state.path, state.search)) {
        await sleep(200);
        return;
      }
      await sleep(100);
    }
    throw new Error('the content frame did not settle on a page');
  }

  // Opens a page from the menu bar: a bar cell, or a drop-down cell reached
  // by moving the mouse over its bar cell first.
  async menuClick(cell) {
    const menu = this.menu;
    const dropDown = /^itemCell(\d)_\d$/.exec(cell);
    if (dropDown) {
      await menu.hover(`#itemCell${dropDown[1]}`);
      await menu.waitForFunction((id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return box.width > 0 && getComputedStyle(document.getElementById(id).closest('div')).visibility === 'visible';
      }, {}, cell);
    }
    await this.navigating(() => menu.click(`#${cell}`));
  }

  async selectController(index) {
    await this.navigating(() => this.menu.select('#selctlr', String(index)));
  }

  async login(who, password) {
    await this.fillLogin(who, password);
    await this.submitLogin();
  }

  // Opens the login form and fills it in without sending it.
  async fillLogin(who, password) {
    await this.gotoContent('/login.html');
    const content = this.content;
    await content.select('select[name=whopwd]', who === 'admin' ? 'a' : 'u');
    await content.type('input[name=thepwd]', password ?? (who === 'admin' ? ADMIN_PASSWORD : USER_PASSWORD));
  }

  // Sends the filled login form and waits for the page that follows.
  async submitLogin() {
    await this.navigating(() => this.content.click('input[type=submit]'));
  }

  // Loads an address into the content frame as the menu's scripts do.
  async gotoContent(address) {
    await this.navigating(() =>
      this.page.evaluate((a) => window.frames.content.document.location.replace(a), address),
    );
  }

  async loginState() {
    return this.menu.evaluate(() => ({
      text: document.getElementById('whos_loggedin').innerText.trim(),
      logoutDisabled: document.getElementById('logoutbutton').disabled,
      who: parent.who,
    }));
  }

  async message() {
    return this.menu.evaluate(() => ({
      visible: getComputedStyle(document.getElementById('messagetable')).visibility === 'visible',
      text: document.getElementById('lastmessage').innerText.trim(),
    }));
  }

  async title() {
    return this.menu.evaluate(() => document.getElementById('menutitle').innerText.replace(/\u00a0/g, ' ').trim());
  }

  async keep(dir) {
    fs.mkdirSync(dir, { recursive: true });
    try {
      await this.page.screenshot({ path: path.join(dir, 'screenshot.png'), fullPage: true });
      for (const f of this.page.frames()) {
        if (!f.name()) continue;
        fs.writeFileSync(path.join(dir, `frame-${f.name()}.html`), await f.content());
      }
    } catch (e) {
      this.console.push(`(no screenshot: ${e.message})`);
    }
    fs.writeFileSync(path.join(dir, 'console.log'), this.console.join('\n') + '\n');
  }

  async close() {
    if (this.browser) await this.browser.close().catch(() => {});
    if (this.profile) fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// The daemons and browsers of tests still running. A test that ran out of
// time leaves its body behind: they are closed once every test has ended,
// and the daemons are stopped at the latest when the process exits.
const live = new Set();
test.after(async () => {
  for (const entry of live) {
    const { session, daemon, name, dir } = entry;
    entry.abandoned = true;
    await keepArtifacts(session, daemon, dir);
    console.log(`# ${name}: ran out of time; screenshot, frames and console log kept in ${dir}`);
    await session.close();
    await daemon.stop();
    daemon.remove();
  }
});
process.on('exit', () => {
  for (const { daemon } of live) {
    try {
      if (daemon.pid > 0) process.kill(daemon.pid, 'SIGTERM');
    } catch {
      // already ended
    }
  }
});

async function keepArtifacts(session, daemon, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  await session.keep(dir);
  fs.writeFileSync(path.join(dir, 'daemon.log'), daemon.daemonLog());
  fs.writeFileSync(path.join(dir, 'kv_mgmt.log'), daemon.actionLog());
  try {
    fs.copyFileSync(daemon.scenario, path.join(dir, 'scenario.json'));
  } catch {
    // the daemon never got its lab copy
  }
}

// Registers one test that gets a started daemon and a browser session on it.
// On a failure the screenshot, the frames, the console record, the daemon's
// output and its configuration and action log are kept under
// ARTIFACTS/<suite>/<test>/, and the failure message names the directory.
function browserTest(name, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  const suite = path.basename(process.argv[1] || 'browser', '.test.js');
  test(name, { skip: options.skip, timeout: options.timeout || 840000 }, async () => {
    // options.daemon: the daemon's lab edit and settings, or a function
    // that makes them once the test runs.
    const daemonOptions = typeof options.daemon === 'function' ? await options.daemon() : options.daemon;
    const daemon = new Zorim2(daemonOptions || {});
    const session = new Session(daemon);
    const dir = path.join(ARTIFACTS, suite, name.replace(/[^A-Za-z0-9_-]+/g, '_'));
    const entry = { session, daemon, name, dir };
    live.add(entry);
    let failure = null;
    try {
      await daemon.start();
      await session.open();
      await body(session, daemon);
    } catch (e) {
      failure = e;
    }
    if (entry.abandoned) return; // ran out of time: the after hook has kept and closed everything
    if (failure) {
      await keepArtifacts(session, daemon, dir);
      const kept = `screenshot, frames and console log kept in ${dir}`;
      console.log(`# ${name}: ${kept}`);
      const wrapped = new Error(`${failure.message}\n(${kept})`, { cause: failure });
      wrapped.stack = `${wrapped.message}\n${failure.stack}`;
      failure = wrapped;
    }
    await session.close();
    await daemon.stop();
    live.delete(entry);
    const sanitizer = /ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:/.exec(daemon.daemonLog());
    if (!failure && sanitizer) failure = new Error(`zorim2 reported a sanitizer error:\n${daemon.daemonLog()}`);
    daemon.remove();
    if (failure) throw failure;
  });
}

module.exports = { browserTest, Session, ADMIN_PASSWORD, USER_PASSWORD, sleep };

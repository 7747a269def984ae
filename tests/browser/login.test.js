// Logging in and out through the login form and the menu's logout button, as
// a person does, and what the menu then says about who is logged in.
'use strict';

const assert = require('node:assert/strict');
const https = require('node:https');
const { browserTest, ADMIN_PASSWORD, USER_PASSWORD, sleep } = require('./lib/browser');
const { onlyControllers } = require('./lib/lab');

const daemon = { edit: onlyControllers('older') };

const NO_ONE = { text: 'No one logged in', logoutDisabled: true, who: 1 };

browserTest('before any login the content is the login form and no one is logged in', { daemon }, async (s) => {
  await s.home();
  assert.equal(await s.title(), 'Login');
  assert.deepEqual(await s.loginState(), NO_ONE);
  assert.ok(await s.content.$('input[type=password][name=thepwd]'));
  // Every page behind the login answers with the form until someone logs in.
  await s.gotoContent('/page2_2.html?c=0');
  assert.equal(await s.title(), 'Login');
  assert.deepEqual(s.scriptErrors(), []);
});

const logins = [
  {
    who: 'user',
    password: USER_PASSWORD,
    state: { text: 'User logged in', logoutDisabled: false, who: 2 },
    message: 'User now logged in',
  },
  {
    who: 'admin',
    password: ADMIN_PASSWORD,
    state: { text: 'Administrator logged in', logoutDisabled: false, who: 3 },
    message: 'Administrator now logged in',
  },
  { who: 'admin', password: 'wrong', state: NO_ONE, message: 'Invalid Administrator password entered' },
  { who: 'user', password: ADMIN_PASSWORD, state: NO_ONE, message: 'Invalid User password entered' },
];

browserTest('a login shows who is logged in, a wrong password logs no one in, logout ends it', { daemon }, async (s) => {
  await s.home();
  for (const c of logins) {
    const label = `${c.who} with ${c.password === 'wrong' ? 'a wrong password' : c.password}`;
    await s.login(c.who, c.password);
    const message = await s.message();
    assert.ok(message.visible && message.text.endsWith(c.message), `${label}: message ${JSON.stringify(message)}`);
    assert.deepEqual(await s.loginState(), c.state, label);
    if (c.state.who === 1) {
      assert.equal(await s.title(), 'Login', label);
      continue;
    }
    assert.equal(await s.title(), 'Summary', `${label}: the summary follows the login`);
    // The menu's button asks first; declining keeps the login.
    s.dialogAnswer = () => false;
    await s.menu.click('#logoutbutton');
    await s.settle();
    assert.deepEqual(await s.loginState(), c.state, `${label}: logout declined`);
    assert.match(s.dialogs.at(-1).message, /log ?out/i);
    s.dialogAnswer = () => true;
    await s.navigating(() => s.menu.click('#logoutbutton'), (path) => path !== '/logout.html');
    assert.deepEqual(await s.loginState(), NO_ONE, `${label}: after logout`);
    await s.gotoContent('/page1_0.html?c=0');
    assert.equal(await s.title(), 'Login', `${label}: pages are behind the login again`);
  }
  assert.deepEqual(s.scriptErrors(), []);
});

// A wrong password posted by another local client, its answer held back for
// the penalty; resolves when the answer comes.
function guessFrom(port) {
  return new Promise((resolve) => {
    const body = 'whopwd=a&thepwd=guess';
    const request = https.request(
      {
        host: '127.0.0.1',
        port,
        path: '/login.html',
        method: 'POST',
        rejectUnauthorized: false,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length },
      },
      (res) => {
        res.resume();
        res.on('end', resolve);
      },
    );
    request.on('error', resolve);
    request.end(body);
  });
}

// Resolves once the condition holds; a generous deadline only ends a test
// whose condition never comes.
async function until(condition, what, deadlineMs = 120000) {
  const deadline = Date.now() + deadlineMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`${what} did not happen`);
    await sleep(50);
  }
}

browserTest('a login while a local guesser is slowed is told to wait, not that its password is wrong', { daemon }, async (s) => {
  await s.home();
  await s.fillLogin('admin', ADMIN_PASSWORD);
  // Three wrong guesses in a row, each sent when the answer to the one before
  // came: the penalties are 1 s, 2 s, then 4 s. The daemon logs a failure
  // just after its penalty starts; once the third is in the action log, the
  // 4-s penalty runs and only the click on the filled form is left to make,
  // however slowly the guesses came.
  const guesser = (async () => {
    for (let i = 0; i < 3; ++i) await guessFrom(s.daemon.port);
  })();
  const failures = () => (s.daemon.actionLog().match(/Failed attempt at Administrator login/g) || []).length;
  await until(() => failures() >= 3, "the guesser's third failed login");
  await s.submitLogin();
  const message = await s.message();
  assert.ok(message.visible, JSON.stringify(message));
  assert.match(message.text, /Too many failed logins from this address: wait \d+ seconds?, then log in again$/);
  assert.doesNotMatch(message.text, /Invalid/);
  assert.deepEqual(await s.loginState(), NO_ONE);
  await guesser;
  // Refused unchecked: the login added no line of its own.
  assert.equal(failures(), 3);
  assert.doesNotMatch(s.daemon.actionLog(), /Administrator successfully logged in/);
  assert.deepEqual(s.scriptErrors(), []);
});

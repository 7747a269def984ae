// The daemon's own settings page: mail settings saved through the form (the
// server password never shown back), a test mail that reaches a small SMTP
// server on 127.0.0.1, and the page refresh.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers } = require('./lib/lab');
const { SmtpSink } = require('./lib/smtp_sink');

const sink = new SmtpSink();
const MAIL = {
  Sender: 'zorim@storage.example',
  Recipient: 'admin@storage.example',
  Server: '127.0.0.1',
  ServerLogin: 'mailer',
};
const MAIL_PASSWORD = 'M41lSecret';

browserTest(
  'mail settings are saved without showing the password, a test mail reaches the server, the refresh changes',
  {
    daemon: async () => {
      await sink.listen();
      return { edit: onlyControllers('older'), settings: { EmailServerPort: sink.port } };
    },
  },
  async (s, d) => {
    await s.home();
    await s.login('admin');
    await s.menuClick('itemCell4');
    const field = (name) => s.content.$eval(`input[name=${name}]`, (e) => e.value);

    for (const [name, value] of Object.entries(MAIL)) {
      await s.content.$eval(`input[name=${name}]`, (e) => (e.value = ''));
      await s.content.type(`input[name=${name}]`, value);
    }
    await s.content.type('input[name=ServerPasswd]', MAIL_PASSWORD);
    await s.navigating(() => s.content.click('input[value="Save E-mail Settings"]'), (path) => path === '/page4.html');
    for (const [name, value] of Object.entries(MAIL)) assert.equal(await field(name), value, `${name} shown back`);
    assert.equal(await field('ServerPasswd'), '', 'the password field stays empty');
    for (const frame of [s.content, s.menu])
      assert.ok(!(await frame.content()).includes(MAIL_PASSWORD), `the password is nowhere in the ${frame.name()} frame`);
    const conf = d.conf();
    assert.match(conf, /\nEmailServer 127\.0\.0\.1\n/);
    assert.match(conf, /\nEmailSender zorim@storage\.example\n/);
    assert.ok(!conf.includes(MAIL_PASSWORD), 'the password is not stored in the clear');
    assert.ok(!d.actionLog().includes(MAIL_PASSWORD), 'nor written to the action log');

    await s.navigating(() => s.content.click(`input[name=EmailEnable][value="1"]`));
    assert.match(d.conf(), /\nEmailEnable 1\n/);
    await s.navigating(() => s.content.click('input[value="Send Test Message"]'), (path) => path === '/page4.html');
    assert.equal(sink.sessions.length, 1, 'one SMTP session');
    const mail = sink.sessions[0];
    assert.ok(mail.commands.some((c) => /^MAIL FROM: ?<zorim@storage\.example>/i.test(c)), JSON.stringify(mail.commands));
    assert.ok(mail.commands.some((c) => /^RCPT TO: ?<admin@storage\.example>/i.test(c)), JSON.stringify(mail.commands));
    assert.match(mail.data, /\r\n\r\n[^]+/, 'a message with a body');
    assert.deepEqual(mail.auth, ['mailer', MAIL_PASSWORD], 'the saved login and password reach the server');
    assert.doesNotMatch((await s.message()).text, /fail|error/i);

    await s.navigating(() => s.content.select('select[name=refresh]', '10'), (path) => path === '/page4.html');
    assert.match(d.conf(), /\nRefresh 10\n/);
    assert.equal(await s.content.$eval('select[name=refresh]', (e) => e.value), '10');
    assert.match(await s.content.evaluate(() => document.body.innerText), /refresh every 10 minute/);
    assert.equal(await s.content.evaluate(() => TimeOut), 600000, 'the page reloads itself after ten minutes');
    assert.deepEqual(s.scriptErrors(), []);
    await sink.close();
  },
);

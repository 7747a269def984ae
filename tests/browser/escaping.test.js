// Texts from outside the pages (unit names, controller texts, event texts,
// mail settings and the mail server's reply) holding markup and script: on
// every page they show as text, no dialog opens and no element is injected.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers, edits, freeDrives, portCount } = require('./lib/lab');
const { SmtpSink } = require('./lib/smtp_sink');

// Each probe fits a unit name (20 characters). Any that escapes its place
// either opens a dialog or adds an element whose id begins with "pr0".
const PROBES = [
  '<b id=pr0a>x</b>',
  '<svg/onload=alert()>',
  '"><i id=pr0c>',
  "');alert();//",
  '");alert();//',
  '</script><i id=pr0f>',
];

// Elements the probes would add, in a frame and the frames inside it.
async function injected(frame) {
  const here = await frame.evaluate(() =>
    [...document.querySelectorAll('[id^=pr0], svg[onload]')].map((e) => e.outerHTML),
  );
  const inner = await Promise.all(frame.childFrames().map(injected));
  return [...here, ...inner.flat()];
}

// What the probes did on the page now shown: the injected elements by frame,
// the dialogs opened and the script errors since the last look.
async function probeEffects(s, where) {
  const found = [];
  for (const frame of [s.content, s.menu])
    for (const element of await injected(frame)) found.push(`${where}: ${frame.name()} frame: ${element}`);
  for (const d of s.dialogs.splice(0)) found.push(`${where}: dialog ${d.type} "${d.message}"`);
  for (const e of s.scriptErrors()) found.push(`${where}: ${e}`);
  s.errors.length = 0;
  s.console.push(...found.map((f) => `probe: ${f}`));
  return found;
}

async function noProbeRan(s, where) {
  assert.deepEqual(await probeEffects(s, where), []);
}

// The family-4 controller with a unit named by each probe, and markup in its
// model, serial and event texts.
const probedLab = edits(onlyControllers('nessa'), portCount('nessa', 12), freeDrives('nessa', [5, 6, 7, 8]), (lab) => {
  const c = lab.controllers.find((x) => x.name === 'nessa');
  c.units.push(...[5, 6, 7, 8].map((port, i) => ({ number: 2 + i, type: 11, drives: [port] })));
  c.units.forEach((u, i) => (u.name = PROBES[i]));
  c.model = 'KX<b id=pr0m>';
  c.serial = 'N"><i id=pr0s>';
  c.events = [
    { seq: 1, time: 1765500000, code: 0x29, severity: 3, parameter: 'unit=<b id=pr0e>', message: '<svg/onload=alert()>' },
  ];
});

const PAGES = ['itemCell0', 'itemCell1_0', 'itemCell1_1', 'itemCell1_2', 'itemCell2_0', 'itemCell2_1', 'itemCell2_2', 'itemCell3_0'];

browserTest(
  'unit names, controller texts and event texts holding markup never run on any page',
  {
    daemon: { edit: probedLab },
  },
  async (s) => {
    await s.home();
    await s.login('admin');
    s.dialogs.length = 0;
    const found = [];
    for (const cell of PAGES) {
      await s.menuClick(cell);
      found.push(...(await probeEffects(s, cell)));
    }
    // Each unit's own page shows its name as text.
    for (let unit = 0; unit < PROBES.length; ++unit) {
      await s.gotoContent(`/page1_1.html?c=0&u=${unit}`);
      found.push(...(await probeEffects(s, `unit ${unit}`)));
      if (!(await s.content.evaluate(() => document.body.innerText)).includes(PROBES[unit]))
        found.push(`unit ${unit}: the name is not shown as text`);
    }
    assert.deepEqual(found, []);
  },
);

const mailDaemon = (refuse) => async () => {
  const sink = new SmtpSink({ refuse });
  await sink.listen();
  return { edit: onlyControllers('older'), settings: { EmailServerPort: sink.port, EmailEnable: 1 } };
};

async function saveMail(s, fields) {
  await s.home();
  await s.login('admin');
  await s.menuClick('itemCell4');
  for (const [name, value] of Object.entries(fields)) {
    await s.content.$eval(`input[name=${name}]`, (e) => (e.value = ''));
    await s.content.type(`input[name=${name}]`, value);
  }
  s.dialogs.length = 0;
  await s.navigating(() => s.content.click('input[value="Save E-mail Settings"]'), (path) => path === '/page4.html');
}

browserTest('mail settings holding markup are shown back as typed and never run', { daemon: mailDaemon() }, async (s) => {
  for (let i = 0; i < PROBES.length; i += 3) {
    const fields = { Sender: PROBES[i], Recipient: PROBES[i + 1], Server: '127.0.0.1', ServerLogin: PROBES[i + 2] };
    await saveMail(s, fields);
    await noProbeRan(s, `saved mail settings ${JSON.stringify(fields)}`);
    for (const [name, value] of Object.entries(fields))
      assert.equal(await s.content.$eval(`input[name=${name}]`, (e) => e.value), value, `${name} shown back as typed`);
  }
});

browserTest(
  "the mail server's refusal holding markup is shown as text",
  {
    daemon: mailDaemon('550 <svg/onload=alert()> "><b id=pr0r>'),
  },
  async (s) => {
    await saveMail(s, { Sender: 'zorim@storage.example', Recipient: 'admin@storage.example', Server: '127.0.0.1' });
    await s.navigating(() => s.content.click('input[value="Send Test Message"]'), (path) => path === '/page4.html');
    await noProbeRan(s, "the mail server's refusal");
    assert.match((await s.message()).text, /550 <svg\/onload=alert\(\)> "><b id=pr0r>/);
  },
);

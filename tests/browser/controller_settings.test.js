// The controller settings and scheduling pages: what an administrator
// changes through their forms lands on the simulated controller and shows on
// the page again.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers } = require('./lib/lab');

const daemon = { edit: onlyControllers('nessa') };
const nessa = (d) => d.controller('nessa');

browserTest('a rate, a unit policy and a unit name changed through the form reach the controller', { daemon }, async (s, d) => {
  await s.home();
  await s.login('admin');
  await s.menuClick('itemCell2_0');

  await s.navigating(() => s.content.click('form[name=rebuildrate] input[value="1"]'));
  assert.match((await s.message()).text, /Changed Background Rebuild Rate to 1/);
  assert.equal(nessa(d).params['0x040C']?.['5'], 220, 'the rebuild rate parameter');
  assert.equal(await s.content.$eval('form[name=rebuildrate] input:checked', (e) => e.value), '1');

  await s.navigating(() => s.content.click('form[name=upolicy] input[onclick="set_auto_verify(0, 1)"]'));
  assert.match((await s.message()).text, /Enabled auto verify on Unit 0/);
  assert.equal(nessa(d).units.find((u) => u.number === 0).autoVerify, 1);
  assert.equal(await s.content.$eval('form[name=upolicy] input[onclick^="set_auto_verify(0, "]', (e) => e.checked), true);

  await s.content.$eval('input[name=unitname0]', (e) => (e.value = ''));
  await s.content.type('input[name=unitname0]', 'fastdata');
  await s.navigating(() => s.content.click('input[value="Save Names"]'));
  assert.match((await s.message()).text, /Saved unit name\(s\)/);
  assert.equal(nessa(d).units.find((u) => u.number === 0).name, 'fastdata');
  assert.equal(nessa(d).units.find((u) => u.number === 1).name, 'system', 'the other unit keeps its name');
  assert.equal(await s.content.$eval('input[name=unitname0]', (e) => e.value), 'fastdata');

  // A name the page refuses never leaves the browser.
  const sent = s.requests.length;
  await s.content.$eval('input[name=unitname1]', (e) => (e.value = ''));
  await s.content.type('input[name=unitname1]', 'two words');
  await s.content.click('input[value="Save Names"]');
  await s.settle();
  assert.match(s.dialogs.at(-1).message, /name/i);
  assert.equal(nessa(d).units.find((u) => u.number === 1).name, 'system');
  assert.deepEqual(s.requests.slice(sent), [], 'nothing was sent');
  assert.deepEqual(s.scriptErrors(), []);
});

// A slot is the start in minutes from Sunday 0:00 in the low half and the
// duration in minutes in the high half.
const slot = (day, hour, hours) => day * 1440 + hour * 60 + hours * 60 * 65536;

browserTest('rebuild schedule slots are added and removed through the scheduling page', { daemon }, async (s, d) => {
  await s.home();
  await s.login('admin');
  await s.menuClick('itemCell2_1');
  const form = 'form[name=rebuildsched]';
  const add = async (day, hour, hours) => {
    await s.content.select(`${form} select[name=day]`, String(day));
    await s.content.select(`${form} select[name=hour]`, String(hour));
    await s.content.select(`${form} select[name=duration]`, String(hours));
    await s.navigating(() => s.content.click(`${form} input[value="Add New Slot"]`));
    assert.match((await s.message()).text, /Successfully added Rebuild Schedule slot/);
  };
  // Slot i is parameter 3 of table 0x410 + i.
  const slots = () =>
    Object.entries(nessa(d).params)
      .filter(([table]) => Number(table) >= 0x410 && Number(table) <= 0x416)
      .map(([, values]) => values['3'])
      .filter((v) => v !== undefined && v !== 0);
  const rows = () => s.content.$$eval(`${form} tr`, (rs) => rs.map((r) => r.innerText.replace(/\s+/g, ' ').trim()));

  await add(2, 3, 4);
  assert.deepEqual(slots(), [slot(2, 3, 4)], 'the first slot on the controller');
  await add(5, 22, 2);
  assert.ok(slots().includes(slot(5, 22, 2)), `the second slot on the controller: ${slots()}`);
  assert.ok((await rows()).includes('1. Tuesday 3:00am 4'), JSON.stringify(await rows()));
  assert.ok((await rows()).includes('2. Friday 10:00pm 2'), JSON.stringify(await rows()));

  await s.content.click(`${form} input[name=sched][value="0"]`);
  await s.navigating(() => s.content.click(`${form} input[value="Remove Checked"]`));
  assert.ok(!slots().includes(slot(2, 3, 4)), `the removed slot is gone from the controller: ${slots()}`);
  assert.ok(slots().includes(slot(5, 22, 2)), `the other slot stays: ${slots()}`);
  assert.ok(!(await rows()).some((r) => r.includes('Tuesday 3:00am')), JSON.stringify(await rows()));
  assert.ok((await rows()).some((r) => r.includes('Friday 10:00pm 2')), JSON.stringify(await rows()));

  // The last slot stays: the page says why.
  await s.content.click(`${form} input[name=sched]`);
  await s.content.click(`${form} input[value="Remove Checked"]`);
  await s.settle();
  assert.match(s.dialogs.at(-1).message, /Cannot delete last scheduled task/);
  assert.ok(slots().includes(slot(5, 22, 2)));
  assert.deepEqual(s.scriptErrors(), []);
});

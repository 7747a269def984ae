// The maintenance page as an administrator uses it: check drives and units,
// open the create, rebuild and migrate pop-ups, pick a RAID type, and see
// the simulated controller carry out what the page sent.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers, edits, freeDrives, withoutBay, portCount, range } = require('./lib/lab');

const unitBox = (n) => `form#unitmaint input[name=unit][value="${n}"]`;

async function openMaintenance(s, controllerIndex = 0) {
  await s.home();
  await s.login('admin');
  if (controllerIndex !== 0) await s.selectController(controllerIndex);
  await s.menuClick('itemCell2_2');
  assert.equal(await s.title(), 'Maintenance');
}

// The layers' state: which one is shown, and the choices of the create and
// migrate type lists ("*" marks the selected one).
async function layers(s) {
  return s.content.evaluate(() => {
    const shown = (id) => getComputedStyle(document.getElementById(id)).visibility === 'visible';
    const choices = (select) => (select ? [...select.options].map((o) => (o.selected ? '*' : '') + o.text) : []);
    return {
      rebuild: shown('rebuildpopup'),
      create: shown('createpopup'),
      modify: !!document.getElementById('modifypopup') && shown('modifypopup'),
      raidtypes: choices(document.forms.createform.raidtype),
      modraidtypes: document.forms.modifyform ? choices(document.forms.modifyform.modraidtype) : [],
      subunits: choices(document.forms.createform.DperS),
    };
  });
}

async function click(s, selector) {
  await s.content.click(selector);
  await s.settle(100);
}

// The RAID types a new unit of N drives may have on a family-8 controller
// with the RAID-6 capability, the preselected one marked.
const CREATE_TYPES = [
  [1, ['*Single Disk', 'Spare Disk']],
  [2, ['RAID 0', '*RAID 1']],
  [3, ['RAID 0', '*RAID 5']],
  [4, ['RAID 0', '*RAID 5', 'RAID 10']],
  [5, ['RAID 0', '*RAID 5', 'RAID 6']],
  [6, ['RAID 0', '*RAID 5', 'RAID 6', 'RAID 10', 'RAID 50']],
  [7, ['RAID 0', '*RAID 5', 'RAID 6']],
  [8, ['RAID 0', '*RAID 5', 'RAID 6', 'RAID 10', 'RAID 50']],
  [9, ['RAID 0', '*RAID 5', 'RAID 6', 'RAID 50']],
  [10, ['RAID 0', '*RAID 5', 'RAID 6', 'RAID 10', 'RAID 50']],
  [11, ['RAID 0', '*RAID 5', 'RAID 6']],
  [12, ['RAID 0', '*RAID 5', 'RAID 6', 'RAID 10', 'RAID 50']],
];

browserTest(
  'the pop-ups open one at a time and offer the RAID types for 1 to 12 drives',
  { daemon: { edit: edits(onlyControllers('yelva'), withoutBay('yelva'), freeDrives('yelva', range(1, 12))) } },
  async (s) => {
    await openMaintenance(s);
    const closed = { rebuild: false, create: false, modify: false };
    const drives = await s.content.$$('form#createmaint input[name=drive]');
    assert.equal(drives.length, 12, 'the twelve free drives are listed');

    // Without a choice each button says what to check, and no layer opens.
    for (const [button, alert] of [
      ['Create Unit', /check at least one available drive/],
      ['Rebuild Unit', /check a unit to rebuild/],
      ['Migrate Unit', /check a unit to migrate/],
    ]) {
      await click(s, `input[value="${button}"]`);
      assert.match(s.dialogs.at(-1)?.message ?? '', alert, button);
      assert.deepEqual(await layers(s).then(({ rebuild, create, modify }) => ({ rebuild, create, modify })), closed);
    }

    for (const [n, expected] of CREATE_TYPES) {
      await drives[n - 1].click();
      await click(s, 'input[value="Create Unit"]');
      const shown = await layers(s);
      assert.ok(shown.create && !shown.rebuild && !shown.modify, `${n} drives: the create layer alone is open`);
      assert.deepEqual(shown.raidtypes, expected, `${n} drives`);
      if (n === 12) {
        await s.content.select('select[name=raidtype]', 'RAID 50');
        assert.deepEqual((await layers(s)).subunits, ['3', '*4', '6'], 'RAID 50 of 12 drives: drives per subunit');
      }
      // A second layer does not open over the first.
      await click(s, 'input[value="Rebuild Unit"]');
      assert.equal((await layers(s)).rebuild, false, `${n} drives: no second layer`);
      await click(s, '#createpopup input[value="Cancel"]');
      assert.equal((await layers(s)).create, false, `${n} drives: Cancel closes the layer`);
    }

    // The single-drive unit: rebuilding offers the free drives, migrating
    // offers what its drive count allows.
    await click(s, unitBox(0));
    await click(s, 'input[value="Rebuild Unit"]');
    assert.equal((await layers(s)).rebuild, true, 'the rebuild layer opens for a checked unit');
    const rebuildRows = await s.content.$$eval('#rebuildpopup input[name=drive]', (boxes) => boxes.length);
    assert.equal(rebuildRows, 12, 'the rebuild layer lists the free drives');
    await click(s, '#rebuildpopup input[value="Cancel"]');
    await click(s, 'input[value="Migrate Unit"]');
    let shown = await layers(s);
    assert.equal(shown.modify, true, 'the migrate layer opens for a checked unit');
    assert.deepEqual(shown.modraidtypes, ['*--------'], 'a single drive alone can become nothing else');
    await click(s, '#modifypopup input[name=drive]');
    shown = await layers(s);
    assert.deepEqual(shown.modraidtypes, ['RAID 0', '*RAID 1'], 'with one drive added');
    await click(s, '#modifypopup input[value="Cancel"]');
    assert.deepEqual(s.scriptErrors(), []);
  },
);

// The unit is made on the page's own controller (the second in the list),
// with the name typed, and deleted again from the same page. A name holding
// '#' must reach the controller whole: cut at the '#', the request would
// lose its controller number and act on the first controller.
const NAMES = [
  { name: 'dbvol' },
  { name: 'db#1' },
];

for (const { name, skip } of NAMES) {
  browserTest(
    `a unit created from the page as "${name}" is made on its controller with that name, deleted, and a unit migrated`,
    { daemon: { edit: onlyControllers('older', 'yelva') }, skip },
    async (s, daemon) => {
      await openMaintenance(s, 1);
      const drives = await s.content.$$('form#createmaint input[name=drive]');
      assert.equal(drives.length, 2);
      for (const d of drives) await d.click();
      await click(s, 'input[value="Create Unit"]');
      assert.deepEqual((await layers(s)).raidtypes, ['RAID 0', '*RAID 1']);
      await s.content.type('#createpopup input[name=unitname]', name);
      await s.navigating(() => s.content.click('#createpopup input[value="OK"]'));
      // Unit 1 is "scratch", which the daemon's start-up rescan brought back
      // from the drive on port 3: the new unit is 2.
      assert.match((await s.message()).text, /Successfully created unit\(s\): 2 as RAID 1/);

      const yelva = daemon.controller('yelva');
      const made = yelva.units.find((u) => u.number === 2);
      assert.ok(made, `unit 2 on the family-8 controller: ${JSON.stringify(yelva.units)}`);
      assert.deepEqual(made.drives, [1, 2]);
      assert.equal(made.name, name);
      assert.deepEqual(daemon.controller('older').units ?? [], [], 'nothing was created on the first controller');
      // A new mirror initialises in the background (status 247) and is usable meanwhile.
      assert.match(daemon.show(), /host 4: yelva[^]*unit 2: type 2, status 247, drives 1 2/);

      // The new unit is listed; deleting it asks first.
      await s.navigating(() => click(s, unitBox(2)).then(() => s.content.click('input[value="Delete Unit"]')));
      assert.match(s.dialogs.at(-1).message, /2$/, 'the confirmation names the unit');
      assert.deepEqual(
        daemon.controller('yelva').units.map((u) => u.number).sort((a, b) => a - b),
        [0, 1, 5, 6, 7],
        'only the lab\'s units and the one the rescan brought back are left',
      );
      assert.equal(await s.content.$(unitBox(2)), null, 'the page no longer lists the unit');

      // The single-drive unit migrates to a mirror with one free drive added.
      await click(s, unitBox(0));
      await click(s, 'input[value="Migrate Unit"]');
      await click(s, '#modifypopup input[name=drive][value="1"]');
      assert.deepEqual((await layers(s)).modraidtypes, ['RAID 0', '*RAID 1']);
      await s.navigating(() => s.content.click('#modifypopup input[value="OK"]'));
      const migrated = daemon.controller('yelva').units.find((u) => u.number === 0);
      assert.deepEqual(migrated.drives, [0, 1], `the migration took drive 1: ${JSON.stringify(migrated)}`);
      assert.deepEqual(s.scriptErrors(), []);
    },
  );
}

browserTest(
  'a degraded unit is rebuilt onto the drive chosen in the rebuild pop-up',
  { daemon: { edit: edits(onlyControllers('vantor'), portCount('vantor', 16), freeDrives('vantor', [8])) } },
  async (s, daemon) => {
    await openMaintenance(s);
    await click(s, unitBox(1));
    await click(s, 'input[value="Rebuild Unit"]');
    await click(s, '#rebuildpopup input[name=drive][value="8"]');
    await s.navigating(() => s.content.click('#rebuildpopup input[value="OK"]'));
    const unit = daemon.controller('vantor').units.find((u) => u.number === 1);
    assert.ok(unit.drives.includes(8), `the rebuild took drive 8: ${JSON.stringify(unit)}`);
    assert.deepEqual(s.scriptErrors(), []);
  },
);

// The alarms page lists the controller's events, each with its code prefix
// once, in the order the monitor stored them.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers, edits } = require('./lib/lab');

const EVENTS = [
  { seq: 1, time: 1765500000, code: 0x14, severity: 2, parameter: '', message: '' },
  { seq: 2, time: 1765500060, code: 0x29, severity: 3, parameter: 'unit=0', message: '' },
  { seq: 3, time: 1765500120, code: 0x02, severity: 1, parameter: 'unit=1', message: '' },
];

const withEvents = (lab) => {
  lab.controllers.find((c) => c.name === 'nessa').events = EVENTS;
};

browserTest(
  "the alarms page shows each event's code prefix once",
  {
    daemon: { edit: edits(onlyControllers('nessa'), withEvents) },
  },
  async (s) => {
    await s.home();
    await s.login('admin');
    await s.menuClick('itemCell3_0');
    // The rows are in the page's inner frame.
    const [list] = s.content.childFrames();
    assert.ok(list, 'the alarm list frame');
    await list.waitForFunction(() => document.readyState === 'complete');
    const rows = await list.evaluate(() =>
      [...document.querySelectorAll('tr')]
        .map((r) => r.innerText.replace(/\s+/g, ' ').trim())
        .filter((t) => /\(0x04:0x[0-9A-F]{4}\)/.test(t)),
    );
    assert.equal(rows.length, EVENTS.length, JSON.stringify(rows));
    for (const e of EVENTS) {
      const prefix = `(0x04:0x${e.code.toString(16).toUpperCase().padStart(4, '0')}):`;
      const row = rows.find((r) => r.includes(prefix));
      assert.ok(row, `a row for code ${prefix} in ${JSON.stringify(rows)}`);
      assert.equal(row.split(prefix).length - 1, 1, `the prefix once: ${row}`);
    }
    assert.deepEqual(s.scriptErrors(), []);
  },
);

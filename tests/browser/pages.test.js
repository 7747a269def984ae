// Every page the menu reaches, for the lab's controller of one family (the
// controller's lab name is the argument: older, nessa, vantor, yelva or
// latest): the menu's title, the page's main table, the controller selector,
// and no script error on the way.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers } = require('./lib/lab');

const controller = process.argv[2] || 'yelva';
const LAB = {
  older: { number: 0, model: 'KX-3004' },
  nessa: { number: 2, model: 'KX-4008' },
  vantor: { number: 3, model: 'KX-6016' },
  yelva: { number: 4, model: 'KX-8024' },
  latest: { number: 6, model: 'KX-9016' },
};
const { number, model } = LAB[controller];

// The menu cell, the title the page gives the menu, and the heading of its
// main table (null: a notice that the family has no such function).
const PAGES = [
  { cell: 'itemCell0', title: 'Summary', table: /^Controller Summary$/ },
  { cell: 'itemCell1_0', title: 'Controller Details', table: new RegExp(`^Controller Details \\(Controller ID ${number}\\)$`) },
  { cell: 'itemCell1_1', title: 'Unit Information', table: new RegExp(`^Unit Information \\(Controller ID ${number}\\)$`) },
  { cell: 'itemCell1_2', title: 'Drive Information', table: new RegExp(`^Drive Information \\(Controller ID ${number}\\)$`) },
  { cell: 'itemCell2_0', title: 'Controller Settings', table: new RegExp(`^Background Task Rate \\(Controller ID ${number}\\)$`) },
  {
    cell: 'itemCell2_1',
    title: 'Scheduling',
    table: controller === 'older' ? null : new RegExp(`^Schedule Rebuild/Migrate Tasks \\(Controller ID ${number}\\)$`),
    notice: /Scheduling is not supported on this controller model/,
  },
  { cell: 'itemCell2_2', title: 'Maintenance', table: new RegExp(`^Unit Maintenance \\(Controller ID ${number}\\)$`) },
  { cell: 'itemCell3_0', title: 'Alarms', table: /^Sev$/ },
  {
    cell: 'itemCell3_1',
    title: 'Battery Backup',
    table: controller === 'older' ? null : new RegExp(`^Battery Backup Information \\(Controller ID ${number}\\)$`),
    notice: /Battery Backup is not supported on this controller model/,
  },
  { cell: 'itemCell3_2', title: 'Enclosure Support', table: /^Enclosure Summary$/ },
  { cell: 'itemCell4', title: 'Zorim 2 Settings', table: /^E-mail notification$/ },
];

browserTest(`every menu page of the ${controller} controller (${model})`, { daemon: { edit: onlyControllers(controller) } }, async (s) => {
  await s.home();
  await s.login('admin');
  for (const p of PAGES) {
    await s.menuClick(p.cell);
    assert.equal(await s.title(), p.title, `${p.cell}: the menu's title`);
    const page = await s.content.evaluate(() => ({
      title: document.title,
      headings: [...document.querySelectorAll('td.tabletitle14, td.tabletitle12, td.tableheader, td.tableheadercenter')]
        .map((t) => t.innerText.replace(/\u00a0/g, ' ').trim()),
      text: document.body.innerText,
      tableRows: [...document.querySelectorAll('table tr')].length,
    }));
    assert.equal(page.title, `Kavex Zorim2 - ${p.title}`, `${p.cell}: the document's title`);
    if (p.table) {
      assert.ok(page.headings.some((h) => p.table.test(h)), `${p.cell}: no heading ${p.table} in ${JSON.stringify(page.headings)}`);
      assert.ok(page.tableRows > 1, `${p.cell}: the main table has rows`);
    } else {
      assert.match(page.text, p.notice, `${p.cell}: the notice`);
    }
    // Pages of a controller show the selector with this controller chosen;
    // the summary and the settings page hide it.
    const selector = await s.menu.evaluate(() => ({
      visible: getComputedStyle(document.getElementById('selB')).visibility === 'visible',
      chosen: document.getElementById('selctlr').selectedOptions[0].text,
    }));
    const hidden = ['Summary', 'Zorim 2 Settings'].includes(p.title);
    assert.equal(selector.visible, !hidden, `${p.cell}: the controller selector's visibility`);
    assert.equal(selector.chosen, `Controller ID ${number} (${model})`, `${p.cell}: the chosen controller`);
    assert.deepEqual(s.scriptErrors(), [], `${p.cell}: script errors`);
  }
});

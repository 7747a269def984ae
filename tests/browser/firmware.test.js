// A firmware image chosen in the controller settings page's upload form is
// checked, and after the administrator's go-ahead flashed: the simulated
// controller then holds it as its pending image.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./lib/browser');
const { onlyControllers } = require('./lib/lab');

browserTest(
  'an image uploaded through the form is checked, then flashed and pending on the controller',
  { daemon: { edit: onlyControllers('nessa') } },
  async (s, d) => {
    const image = d.makeImage(['--version', 'KXFW 4.12.00.001']);
    await s.home();
    await s.login('admin');
    await s.menuClick('itemCell2_0');
    const [chooser] = await Promise.all([
      s.page.waitForFileChooser(),
      s.content.click('input[type=file][name=fwimagefile]'),
    ]);
    await chooser.accept([image]);
    await s.navigating(() => s.content.click('input[value="Begin Update"]'), (path) => path === '/fwcheck.html');
    assert.match(s.dialogs.at(-1).message, /./, 'the upload asks first');
    const popup = await s.content.evaluate(() => {
      const layer = document.getElementById('fwcheckpopup');
      return { visible: !!layer && getComputedStyle(layer).visibility === 'visible', text: layer ? layer.innerText : '' };
    });
    assert.ok(popup.visible, `the check result is shown: ${popup.text}`);
    assert.match(popup.text, /4\.12\.00\.001/, 'the check names the image version');
    assert.match(d.show(), /nessa[^]*firmware running "FW 4\.06\.00\.004", pending none/, 'nothing flashed before the go-ahead');

    const update = await s.content.$$eval('#fwcheckpopup input[type=button]', (buttons) =>
      buttons.map((b) => ({ value: b.value, click: b.getAttribute('onclick') })),
    );
    const go = update.find((b) => /submit_upgrade/.test(b.click));
    assert.ok(go, `an update button: ${JSON.stringify(update)}`);
    await s.navigating(() => s.content.click(`#fwcheckpopup input[value="${go.value}"]`), (path) => path !== '/fwcheck.html');
    assert.match(d.show(), /nessa[^]*firmware running "FW 4\.06\.00\.004", pending "KXFW 4\.12\.00\.001"/);
    assert.deepEqual(s.scriptErrors(), []);
  },
);

// Edits of a test's lab copy.
'use strict';

// Keeps only the named controllers: the daemon's start-up scan and the menu's
// collection then cover only what the test looks at.
function onlyControllers(...names) {
  return (lab) => {
    lab.controllers = lab.controllers.filter((c) => names.includes(c.name));
  };
}

// Applies several edits in order.
function edits(...list) {
  return (lab) => list.forEach((edit) => edit(lab));
}

// Gives a newer-family controller free drives on the given ports, drives that
// can go into a new unit.
function freeDrives(name, ports) {
  return (lab) => {
    const c = lab.controllers.find((x) => x.name === name);
    for (const port of ports) {
      let drive = c.drives.find((d) => d.port === port);
      if (!drive) {
        drive = { port, model: 'SIM-DISK 2000GB', serial: `SDF${String(port).padStart(5, '0')}`, firmware: 'SD1.04', capacity: 3907029168 };
        c.drives.push(drive);
      }
      drive.flags = 0;
    }
    c.drives.sort((a, b) => a.port - b.port);
  };
}

// Takes the drives of ports 12 and up out of a controller, with the units
// and parameters that use them (the lab's family-8 enclosure bay), so that a
// test can lay out its own drives there.
function withoutBay(name) {
  return (lab) => {
    const c = lab.controllers.find((x) => x.name === name);
    const bay = new Set(c.drives.filter((d) => d.port >= 12).map((d) => d.port));
    c.drives = c.drives.filter((d) => !bay.has(d.port));
    c.units = (c.units || []).filter((u) => !(u.drives || []).some((p) => bay.has(p)));
    for (const port of bay) delete c.params['0x' + (0x200 + port).toString(16).toUpperCase().padStart(4, '0')];
  };
}

// Sets the number of ports a newer-family controller has.
function portCount(name, count) {
  return (lab) => {
    const c = lab.controllers.find((x) => x.name === name);
    c.params = c.params || {};
    c.params['0x0403'] = { ...(c.params['0x0403'] || {}), 3: count };
  };
}

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

module.exports = { onlyControllers, edits, freeDrives, withoutBay, portCount, range };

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

module.exports = { onlyControllers, edits };

// zorim2 started through `kvsim run` on a private copy of the lab (its clock
// held), with its own port, configuration and files directory, and stopped
// with SIGTERM.
'use strict';

const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const KVSIM = process.env.KVSIM_PROGRAM;
const ZORIM2 = process.env.ZORIM2_PROGRAM;
const LAB = process.env.KVSIM_LAB_SCENARIO;

const ADMIN_PASSWORD = 'Adm1nPw9';
const USER_PASSWORD = 'Us3rPw42';

function desHash(password) {
  // The configuration keeps the traditional crypt(3) hash; perl's crypt is that function.
  return execFileSync('perl', ['-e', 'print crypt($ARGV[0], "qp")', password]).toString();
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One GET over HTTPS to the daemon; resolves with { status, body } or null when no connection is made.
function get(port, url, cookie, timeoutMs = 10000) {
  return new Promise((resolve) => {
    const request = https.get(
      { host: '127.0.0.1', port, path: url, rejectUnauthorized: false, headers: cookie ? { Cookie: cookie } : {} },
      (res) => {
        let body = '';
        res.setEncoding('latin1');
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      },
    );
    request.on('error', () => resolve(null));
    request.setTimeout(timeoutMs, () => request.destroy());
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The daemon: the process whose environment names this instance's files directory.
function findDaemon(files) {
  const marker = `KVSIM_FILES=${files}\0`;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${name}/environ`, 'latin1');
      if (!(environ + '\0').includes(marker)) continue;
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      if (stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) === 'zorim2') return Number(name);
    } catch {
      // the process ended meanwhile, or is not ours to read
    }
  }
  return -1;
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

class Zorim2 {
  // edit(scenario) may change the lab copy before the daemon starts; settings
  // are further configuration lines.
  constructor({ edit, settings } = {}) {
    this.edit = edit;
    this.settings = settings || {};
    this.pid = -1;
  }

  async start() {
    if (!KVSIM || !ZORIM2 || !LAB) throw new Error('KVSIM_PROGRAM, ZORIM2_PROGRAM and KVSIM_LAB_SCENARIO must be set');
    this.scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorim2-browser-'));
    this.files = path.join(this.scratch, 'files');
    this.scenario = path.join(this.scratch, 'lab.json');
    const lab = JSON.parse(fs.readFileSync(LAB, 'utf8'));
    delete lab.sample;
    if (this.edit) this.edit(lab);
    // The simulated clock is held (unless the edit set one): a task started
    // from a page stays where it started and the history keeps its times,
    // however long the browser and the daemon take.
    if (!lab.clock) lab.clock = { heldAtMs: Date.now() };
    fs.writeFileSync(this.scenario, JSON.stringify(lab, null, 1));
    fs.mkdirSync(path.join(this.files, 'etc/zorim2'), { recursive: true });
    fs.mkdirSync(path.join(this.files, 'var/log'), { recursive: true });
    this.port = await freePort();
    const lines = [`Port ${this.port}`, `ROpwd ${desHash(USER_PASSWORD)}`, `ADMINpwd ${desHash(ADMIN_PASSWORD)}`];
    // The enclosure monitor's periodic reads of every enclosure are not what
    // these tests look at; without them the daemon answers the pages sooner.
    // Pages do not reload themselves: a test on a slow machine may stay on a
    // page longer than the refresh and must not find it replaced mid-test.
    const settings = { EnclosureMonitor: 0, Refresh: 0, ...this.settings };
    for (const [key, value] of Object.entries(settings)) lines.push(`${key} ${value}`);
    fs.writeFileSync(this.confPath(), lines.join('\n') + '\n');

    this.logPath = path.join(this.scratch, 'daemon.log');
    const log = fs.openSync(this.logPath, 'w');
    const started = spawnSync(KVSIM, ['run', '--scenario', this.scenario, '--files', this.files, '--', ZORIM2], {
      stdio: ['ignore', log, log],
    });
    fs.closeSync(log);
    if (started.status !== 0) throw new Error(`kvsim run ended with ${started.status}: ${this.daemonLog()}`);
    for (let i = 0; i < 600; ++i) {
      if (this.pid < 0) this.pid = findDaemon(this.files);
      const answer = await get(this.port, '/login.html');
      if (answer && answer.status === 200) break;
      if (this.pid > 0 && !alive(this.pid)) throw new Error(`zorim2 ended while starting: ${this.daemonLog()}`);
      await sleep(100);
    }
    if (this.pid < 0) this.pid = findDaemon(this.files);
    if (this.pid < 0) throw new Error(`zorim2 did not start: ${this.daemonLog()}`);
    // The first menu reads every controller; once it is answered the daemon
    // has done its start-up work and answers the browser in its usual time.
    await get(this.port, '/menu.html', null, 300000);
    return this;
  }

  get url() {
    return `https://127.0.0.1:${this.port}`;
  }

  confPath() {
    return path.join(this.files, 'etc/zorim2/zorim2.conf');
  }

  conf() {
    return fs.readFileSync(this.confPath(), 'utf8');
  }

  actionLog() {
    try {
      return fs.readFileSync(path.join(this.files, 'var/log/kv_mgmt.log'), 'utf8');
    } catch {
      return '';
    }
  }

  daemonLog() {
    try {
      return fs.readFileSync(this.logPath, 'utf8');
    } catch {
      return '';
    }
  }

  // The simulated machine's state as `kvsim show` prints it.
  show() {
    return execFileSync(KVSIM, ['show', '--scenario', this.scenario], { encoding: 'utf8' });
  }

  // The scenario state itself (controllers with their units, drives, driver lock); the
  // request log lies beside it and `kvsim show` prints it.
  state() {
    return JSON.parse(fs.readFileSync(this.scenario, 'utf8'));
  }

  controller(name) {
    return this.state().controllers.find((c) => c.name === name);
  }

  // Writes a firmware image with `kvsim make-image` and returns its path.
  makeImage(args, name = 'image.bin') {
    const file = path.join(this.scratch, name);
    execFileSync(KVSIM, ['make-image', ...args, '-o', file]);
    return file;
  }

  async stop() {
    if (this.pid > 0 && alive(this.pid)) {
      process.kill(this.pid, 'SIGTERM');
      for (let i = 0; i < 300 && alive(this.pid); ++i) await sleep(50);
      if (alive(this.pid)) process.kill(this.pid, 'SIGKILL');
    }
    this.pid = -1;
  }

  // Removes the scratch directory; a failed test keeps it for its artifacts.
  remove() {
    if (this.scratch) fs.rmSync(this.scratch, { recursive: true, force: true });
  }
}

module.exports = { Zorim2, ADMIN_PASSWORD, USER_PASSWORD, get, sleep };

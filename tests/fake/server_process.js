'use strict';
// Real servers (nginx, squid, tinyproxy) run by the whole-program tests: each
// one a child process in the foreground with its own configuration, stopped by
// its process id. Every wait here is bounded in time, and a server started
// here is killed by the kernel should the test process die first.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');

// Ports that were free on 127.0.0.1 a moment ago.
async function freePorts(count) {
  const servers = [];
  for (let i = 0; i < count; i++) {
    const server = net.createServer();
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', resolve);
    });
    servers.push(server);
  }
  const ports = servers.map((server) => server.address().port);
  await Promise.all(servers.map((server) => new Promise((done) => server.close(done))));
  return ports;
}

// Whether setpriv can tie a child's life to ours (util-linux 2.33 and later).
let canTie;
function lifeTie(user) {
  if (canTie === undefined) {
    canTie = spawnSync('setpriv', ['--pdeathsig', 'KILL', 'true'], { timeout: 10000 }).status === 0;
  }
  if (!canTie) return [];
  // A process that changes its own user loses the tie; so the server starts
  // as that user, and the tie is made after the change.
  const as = user ? ['--reuid', user.name, '--regid', user.group, '--clear-groups'] : [];
  return ['setpriv', ...as, '--pdeathsig', 'KILL'];
}

// The path of an installed server program: system programs live in sbin
// directories, which an ordinary user's PATH may lack.
function locate(program) {
  const directories = [...(process.env.PATH || '').split(':'), '/usr/sbin', '/sbin', '/usr/bin', '/bin'];
  for (const directory of directories.filter(Boolean)) {
    const candidate = `${directory}/${program}`;
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (_) {}
  }
  throw new Error(`${program} is not installed (scripts/setup-deps.sh --tests installs it)`);
}

// Starts command with args after prefix (a namespace entry, say), as user
// ({ name, group }) when one is given. The server must stay in the
// foreground: the process id is the server's own.
function startProcess(name, command, args, { prefix = [], user, env = process.env, cwd } = {}) {
  const line = [...prefix, ...lifeTie(user), command, ...args];
  const child = spawn(line[0], line.slice(1), { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  child.stdout.on('data', (chunk) => output.push(chunk));
  child.stderr.on('data', (chunk) => output.push(chunk));
  let exitStatus = null;
  const exited = new Promise((resolve) => {
    child.on('close', (status, signal) => {
      exitStatus = signal || status;
      resolve(exitStatus);
    });
    child.on('error', (error) => {
      exitStatus = error.message;
      resolve(exitStatus);
    });
  });
  return {
    name,
    pid: child.pid,
    exited,
    get running() {
      return exitStatus === null;
    },
    output: () => Buffer.concat(output).toString('utf8'),
    // Asks the server to end, and kills it if it has not within graceMs.
    async stop(graceMs = 5000) {
      if (exitStatus !== null) return;
      try {
        process.kill(child.pid, 'SIGTERM');
      } catch (_) {}
      let timer;
      const late = new Promise((resolve) => {
        timer = setTimeout(resolve, graceMs);
      });
      await Promise.race([exited, late]);
      clearTimeout(timer);
      if (exitStatus === null) {
        try {
          process.kill(child.pid, 'SIGKILL');
        } catch (_) {}
        await exited;
      }
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() until it returns a true value, at most timeoutMs.
async function waitFor(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what} after ${timeoutMs} ms`);
    await sleep(50);
  }
}

// Waits until something accepts connections on 127.0.0.1:port, as seen from
// inside prefix (a network namespace) when one is given.
async function waitForPort(server, port, { prefix = [], timeoutMs = 10000 } = {}) {
  const probe = 'until (: <>/dev/tcp/127.0.0.1/"$0") 2>/dev/null; do sleep 0.05; done';
  const seconds = String(Math.ceil(timeoutMs / 1000));
  const line = [...prefix, 'timeout', seconds, 'bash', '-c', probe, String(port)];
  const ready = await new Promise((resolve) => {
    const child = spawn(line[0], line.slice(1), { stdio: 'ignore' });
    child.on('close', (status) => resolve(status === 0));
    child.on('error', () => resolve(false));
  });
  if (!ready) {
    await server.stop();
    throw new Error(`${server.name} does not listen on port ${port}:\n${server.output()}`);
  }
}

// The lines of a log file from line `from` on, once there are at least
// `count` of them that pass `keep`; bounded by timeoutMs.
async function logLines(file, { from = 0, count = 0, keep = () => true, timeoutMs = 10000 } = {}) {
  const read = () => {
    let text = '';
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (_) {}
    return text.split('\n').filter((line) => line !== '').slice(from).filter(keep);
  };
  if (count > 0) {
    await waitFor(`${count} lines in ${file}`, () => read().length >= count, timeoutMs).catch(() => {});
    await sleep(100);  // a line more than expected shows up too
  }
  return read();
}

module.exports = { freePorts, locate, startProcess, waitFor, waitForPort, logLines, sleep };

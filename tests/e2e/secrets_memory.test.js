'use strict';
// Once the command line is read, a run's memory holds the password and the
// API key: no other process of the same user may read it. Shown with an
// unprivileged user (nobody) running the program and a second process of that
// user trying to open the run's /proc/PID/mem while the sign-in waits for its
// answer; the same attempt on another process of that user must succeed, or
// the refusal would show nothing.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { SIGN_IN, SIGNED_IN, NO_CASHBOX } = require('./report');
const { BIN, header, collect, freshDir, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');

const NOBODY = 65534;
const AS_NOBODY = ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--'];
const ENV = { PATH: process.env.PATH || '/usr/bin:/bin', TZ: 'TST-5', LANG: 'C.UTF-8' };

function whyNot() {
  if (process.platform !== 'linux') return 'Linux only';
  if (process.getuid() !== 0) return 'needs root, to run the program and the reader as the unprivileged user nobody';
  return null;
}

// Whether a process of the user nobody can open the memory of process pid.
async function nobodyOpensMemory(pid) {
  const probe = await collect(AS_NOBODY[0], [...AS_NOBODY.slice(1), 'sh', '-c', 'exec 3<"/proc/$1/mem"', 'reader',
    String(pid)], { env: ENV, timeoutMs: 10000 });
  return { opened: probe.status === 0, said: probe.stderr.toString('utf8') };
}

// Polls until check() returns something, for at most timeoutMs.
async function waitFor(check, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value || Date.now() >= deadline) return value;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('no other process of the same user can read a run\'s memory', async (t) => {
  const reason = whyNot();
  if (reason) return t.skip(reason);
  // A directory of nobody's own, with a copy of the program: the build tree
  // need not be open to other users, and the run writes tavrolin.log here.
  const dir = freshDir();
  const program = path.join(dir, 'tavrolin');
  fs.copyFileSync(BIN, program);
  fs.chmodSync(program, 0o755);
  fs.chownSync(dir, NOBODY, NOBODY);

  // The control: an ordinary process of the same user, whose memory opens.
  let sleeperProcess = null;
  const sleeper = collect(AS_NOBODY[0], [...AS_NOBODY.slice(1), 'sleep', '30'], { env: ENV, timeoutMs: 40000,
    onStart: (child) => { sleeperProcess = child; } });
  const service = await startService({
    '/api/Authorize': { status: 200, body: JSON.stringify({ Data: { Token: 'tok-held-7' } }), delayMs: 3000 },
  });
  try {
    const control = await nobodyOpensMemory(sleeperProcess.pid);
    if (!control.opened) {
      return t.skip(`this system keeps a user's processes apart already (${control.said.trim()})`);
    }
    let probe = null;
    const args = ['-addr', service.addr, '-login', 'shop@example.kz', '-password', 'Pw-In-Memory-1'];
    const result = await collect(AS_NOBODY[0], [...AS_NOBODY.slice(1), program, ...args], {
      cwd: dir, argv0: 'tavrolin', env: ENV, timeoutMs: 30000,
      onStart: async (child) => {
        // The sign-in request has arrived: the run is past its command line.
        if (await waitFor(() => service.requests.length > 0, 10000)) probe = await nobodyOpensMemory(child.pid);
      },
    });
    result.log = fs.readFileSync(path.join(dir, 'tavrolin.log'));
    assert.ok(probe, 'the run was not probed while it waited');
    assert.strictEqual(probe.opened, false, 'another process of the same user opened the run\'s memory');
    assert.match(probe.said, /Permission denied/);
    assertRun(result, {
      status: 0,
      report: header({ addr: service.addr, login: 'shop@example.kz' }) + SIGN_IN + '  HTTP 200 OK\n' +
        '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + NO_CASHBOX,
    });
  } finally {
    sleeperProcess.kill('SIGKILL');
    await sleeper;
    await service.close();
  }
});

'use strict';
// tavrolin.exe under Wine against the Linux tavrolin: with standard output and
// standard error on pipes both must write the same bytes, apart from the time
// stamp and the socket layer's wording of a refused connection. Whole runs
// over https are in tls_chain.test.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startService, demoRoutes } = require('../fake/webkassa');
const { EXE, windowsPath, runWindows, runLinux, withoutStamp, assertSameBytes } = require('./wine');

async function both(args, options = {}) {
  const windows = await runWindows(EXE, args, options);
  const linux = await runLinux(args, { ...options, env: options.linuxEnv });
  assert.strictEqual(windows.signal, null, 'tavrolin.exe ended by a signal');
  return { windows, linux };
}

// The report on standard output and in the log file, the same in both, time stamp aside.
function assertSameReport(windows, linux) {
  const report = withoutStamp(windows.stdout, windows, 'tavrolin.exe stdout');
  assertSameBytes(withoutStamp(windows.log, windows, 'tavrolin.exe log'), report, 'tavrolin.exe: log file and stdout');
  assertSameBytes(report, withoutStamp(linux.stdout, linux, 'Linux stdout'), 'tavrolin.exe and Linux reports');
  return report.toString('utf8');
}

test('help: the usage text on stderr, status 0, as on Linux', async () => {
  const { windows, linux } = await both(['-h']);
  assert.strictEqual(windows.status, 0);
  assert.strictEqual(windows.stdout.length, 0);
  assert.strictEqual(windows.log, null, 'a log file was created');
  assert.ok(windows.stderr.toString('utf8').startsWith(`Usage of ${windowsPath(EXE)}:\n  -addr string\n`));
  assertSameBytes(windows.stderr, linux.stderr, 'usage text');
});

test('no password: header and complaint, usage on stderr, status 2, as on Linux', async () => {
  const args = ['-login', 'Магазин №1', '-cashbox', 'SWK00031', '-addr', 'http://user:pw@127.0.0.1:1/'];
  const { windows, linux } = await both(args);
  assert.strictEqual(windows.status, 2);
  assert.strictEqual(linux.status, 2);
  const report = assertSameReport(windows, linux);
  assert.ok(report.includes('Логин:  Магазин №1\n'), report);
  assert.ok(report.endsWith('Нужны -login и -password. Без них спросить нечего.\n'), report);
  assertSameBytes(windows.stderr, linux.stderr, 'usage text');
});

test('a directory named tavrolin.log: one line on stdout, status 1, as on Linux', async () => {
  const prepare = (dir) => fs.mkdirSync(path.join(dir, 'tavrolin.log'));
  const { windows, linux } = await both(['-login', 'a', '-password', 'b'], { prepare });
  assert.strictEqual(windows.status, 1);
  assert.strictEqual(windows.stdout.toString('utf8'), 'не могу создать tavrolin.log: open tavrolin.log: is a directory\n');
  assertSameBytes(windows.stdout, linux.stdout, 'failure line');
  assert.strictEqual(windows.stderr.length, 0);
});

// A port on 127.0.0.1 that nothing listens on.
function closedPort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whole runs need the sign-in; without it in the build there is nothing to compare.
function signsIn(linux) {
  return linux.stdout.toString('utf8').includes('— вход (/api/Authorize)');
}

test('refused connection: "connectex" and the system text, the rest as on Linux', async (t) => {
  const port = await closedPort();
  const { windows, linux } = await both(['-addr', `http://127.0.0.1:${port}`, '-login', 'a', '-password', 'b']);
  if (!signsIn(linux)) {
    t.skip('this build does not sign in yet: no exchange to compare');
    return;
  }
  assert.strictEqual(windows.status, 0);
  const cause = new RegExp(`dial tcp 127\\.0\\.0\\.1:${port}: connectex: ([^\\r\\n]*\\S)\\n`);
  const found = cause.exec(windows.stdout.toString('utf8'));
  assert.ok(found, `no connectex cause in:\n${windows.stdout}`);
  const linuxText = linux.stdout.toString('utf8').replace(
    `dial tcp 127.0.0.1:${port}: connect: connection refused`,
    `dial tcp 127.0.0.1:${port}: connectex: ${found[1]}`,
  );
  linux.stdout = Buffer.from(linuxText, 'utf8');
  assertSameReport(windows, linux);
});

test('full run against the fake service over HTTP, as on Linux', async (t) => {
  const service = await startService(demoRoutes());
  try {
    const args = ['-addr', service.addr, '-login', 'shop@example.kz', '-password', 'secret', '-cashbox', 'SWK00031'];
    const { windows, linux } = await both(args);
    if (!signsIn(linux)) {
      t.skip('this build does not sign in yet: no exchange to compare');
      return;
    }
    assert.strictEqual(windows.status, 0);
    assert.strictEqual(linux.status, 0);
    const report = assertSameReport(windows, linux);
    assert.ok(!report.includes('secret'), 'the password reached the report');
    // Both runs asked the same questions with the same bodies, one run after the other.
    const asked = service.requests.map((request) => `${request.method} ${request.url} ${request.body}`);
    const half = asked.length / 2;
    assert.ok(half >= 2, asked.join('\n'));
    assert.deepStrictEqual(asked.slice(0, half), asked.slice(half));
    assertSameBytes(windows.stderr, linux.stderr, 'stderr');
  } finally {
    await service.close();
  }
});

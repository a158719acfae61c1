'use strict';
// Whole runs against services that misbehave: the report must say what
// happened, the log must hold the whole report, and the run ends with 0.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { SIGN_IN, ADVICE, NOT_JSON_FAILURE, SUMMARY } = require('./report');
const { header, run, collect, freshDir, assertRun } = require('./harness');
const { startRawServer } = require('../fake/raw_server');
const { startProxy } = require('../fake/proxy');
const { startService } = require('../fake/webkassa');

const sanitized = process.env.TAVROLIN_SANITIZED === '1';

// Other programs around the tool, with a small environment of their own.
function runCommand(command, args, { cwd } = {}) {
  return collect(command, args, { cwd, env: { PATH: process.env.PATH, TZ: 'UTC' }, timeoutMs: 120000 });
}

async function signInAgainst(replies, { scheme = 'http', env = {}, host } = {}) {
  const server = await startRawServer({ replies });
  try {
    const addr = `${scheme}://${host || `127.0.0.1:${server.port}`}`;
    const result = await run({ args: ['-addr', addr, '-login', 'l', '-password', 'pw-Secret'], env });
    return { result, server, addr };
  } finally {
    await server.close();
  }
}

function failedSignIn(addr, lines) {
  return header({ addr, login: 'l' }) + SIGN_IN + lines + ADVICE;
}

test('the server closes the connection before, during and after the header section', async () => {
  const cases = [
    ['before replying', { data: '', end: true }, (addr) => `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": EOF\n` + NOT_JSON_FAILURE],
    ['inside the header section', { data: 'HTTP/1.1 200 OK\r\nContent-Ty', end: true },
      (addr) => `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": unexpected EOF\n` + NOT_JSON_FAILURE],
    ['in the middle of the body', { data: 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"Data":{"Tok', end: true },
      () => '  HTTP 200 OK\n  ответ: {"Data":{"Tok\n  разобрать ответ не удалось: unexpected end of JSON input\n'],
  ];
  for (const [title, reply, lines] of cases) {
    const { result, addr } = await signInAgainst([reply]);
    assertRun(result, { status: 0, report: failedSignIn(addr, lines(addr)) }, title);
  }
});

test('a redirect loop stops after 10 requests', async () => {
  const { result, addr, server } = await signInAgainst(['HTTP/1.1 302 Found\r\nLocation: /api/Authorize\r\nContent-Length: 0\r\n\r\n']);
  assertRun(result, {
    status: 0,
    report: failedSignIn(addr, '  HTTP —\n  ответ: связи нет: Post "/api/Authorize": stopped after 10 redirects\n' + NOT_JSON_FAILURE),
  });
  assert.strictEqual(server.requests.length, 10);
});

test('a header section above the client limit', async () => {
  const filler = Array.from({ length: 5000 }, (_, i) => `X-Filler-${i}: ${'f'.repeat(60)}\r\n`).join('');
  const { result, addr } = await signInAgainst([`HTTP/1.1 200 OK\r\n${filler}Content-Length: 2\r\n\r\n{}`]);
  assertRun(result, {
    status: 0,
    report: failedSignIn(addr,
      `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": net/http: server response headers exceeded 307200 bytes; aborted\n` +
      NOT_JSON_FAILURE),
  });
});

test('a gzip body that would decode to a gigabyte stops at 65536 bytes', async (t) => {
  // About a megabyte of gzip that inflates to 2^30 letters.
  const gzip = zlib.createGzip({ level: 9 });
  const parts = [];
  gzip.on('data', (chunk) => parts.push(chunk));
  const done = new Promise((resolve) => gzip.on('end', resolve));
  const block = Buffer.alloc(1 << 20, 'a');
  for (let i = 0; i < 1024; i++) {
    if (!gzip.write(block)) await new Promise((resolve) => gzip.once('drain', resolve));
  }
  gzip.end();
  await done;
  const bomb = Buffer.concat(parts);
  const head = `HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: ${bomb.length}\r\n\r\n`;
  const server = await startRawServer({ replies: [Buffer.concat([Buffer.from(head), bomb])] });
  try {
    const addr = `http://127.0.0.1:${server.port}`;
    const dir = freshDir();
    // Memory stays small: the run gets far less address space than the body
    // would need (not under the sanitizers, which reserve a lot up front).
    const limit = sanitized ? '' : 'ulimit -v 300000; ';
    const r = await runCommand('/bin/bash', ['-c', `${limit}exec "$0" "$@"`, process.env.TAVROLIN_BIN,
      '-addr', addr, '-login', 'l', '-password', 'pw-Secret'], { cwd: dir });
    assert.strictEqual(r.status, 0, r.stderr.toString());
    const expected = `  HTTP 200 OK\n  ответ: ${'a'.repeat(65536)}\n  разобрать ответ не удалось: invalid character 'a' looking for beginning of value\n` + ADVICE;
    const out = r.stdout.toString();
    assert.ok(out.endsWith(SIGN_IN + expected), out.slice(-400));
    assert.strictEqual(fs.readFileSync(path.join(dir, 'tavrolin.log'), 'utf8'), out);
    if (sanitized) t.diagnostic('memory limit not applied under the sanitizers');
  } finally {
    await server.close();
  }
});

test('a proxy that refuses the tunnel', async () => {
  const proxy = await startProxy({ refuseConnect: '403 Forbidden' });
  try {
    const addr = 'https://kkm.service.test';
    const result = await run({
      args: ['-addr', addr, '-login', 'l', '-password', 'pw-Secret'],
      env: { HTTPS_PROXY: `127.0.0.1:${proxy.port}` },
    });
    assertRun(result, {
      status: 0,
      report: failedSignIn(addr, `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": Forbidden\n` + NOT_JSON_FAILURE),
    });
    assert.ok(proxy.heads[0].startsWith('CONNECT kkm.service.test:443 HTTP/1.1\r\n'), proxy.heads[0]);
  } finally {
    await proxy.close();
  }
});

test('a full run with standard output a closed pipe still writes the whole log', async () => {
  const service = await startService({
    '/api/Authorize': { status: 200, body: '{"Data":{"Token":"t"}}' },
    '/api/Cashbox/State': { status: 200, body: JSON.stringify({ Data: { Text: 'x'.repeat(50000) } }) },
  });
  try {
    const result = await run({ stdout: 'broken', args: ['-addr', service.addr, '-login', 'l', '-password', 'pw-Secret', '-cashbox', 'K'] });
    assert.strictEqual(result.signal, null);
    assert.strictEqual(result.status, 0);
    const log = result.log.toString();
    assert.ok(log.includes('x'.repeat(50000)));
    assert.ok(log.endsWith(SUMMARY));
  } finally {
    await service.close();
  }
});

test('a full disk under the log file: the report goes on to its end on the console', async (t) => {
  const probe = spawnSync('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs -o size=4k tmpfs /mnt'], { timeout: 10000 });
  if (probe.status !== 0) return t.skip('cannot mount a small tmpfs here (needs root and mount namespaces)');
  const service = await startService({
    '/api/Authorize': { status: 200, body: '{"Data":{"Token":"t"}}' },
    '/api/Cashbox/State': { status: 200, body: JSON.stringify({ Data: { Text: 'y'.repeat(20000) } }) },
  });
  try {
    const script = 'mount -t tmpfs -o size=4k tmpfs /mnt && cd /mnt && "$0" "$@"; status=$?; cat tavrolin.log >&2; exit $status';
    const r = await runCommand('unshare', ['-m', 'sh', '-c', script, process.env.TAVROLIN_BIN,
      '-addr', service.addr, '-login', 'l', '-password', 'pw-Secret', '-cashbox', 'K']);
    assert.strictEqual(r.status, 0);
    const out = r.stdout.toString();
    assert.ok(out.endsWith(SUMMARY));
    const log = r.stderr;  // what fit on the small disk
    assert.ok(log.length > 0 && log.length <= 4096, `log of ${log.length} bytes`);
    assert.ok(r.stdout.subarray(0, log.length).equals(log), 'the log is not a prefix of the report');
  } finally {
    await service.close();
  }
});

test('no leaks of the program\'s own on a full successful run', async (t) => {
  if (sanitized) return t.skip('the sanitizer build checks leaks itself');
  if (spawnSync('valgrind', ['--version']).status !== 0) return t.skip('valgrind is not installed');
  const service = await startService({
    '/api/Authorize': { status: 200, body: '{"Data":{"Token":"t"},"Errors":[{"Code":1,"Text":"x"}]}' },
    '/api/Cashbox/State': { status: 200, body: '{"Data":{"Sum":[1,2,{"Token":"t"}]}}' },
  });
  try {
    const dir = freshDir();
    const r = await runCommand('valgrind', ['--leak-check=full', '--errors-for-leak-kinds=definite,indirect',
      '--error-exitcode=99', process.env.TAVROLIN_BIN, '-addr', service.addr, '-login', 'l', '-password', 'pw-Secret',
      '-cashbox', 'K'], { cwd: dir });
    assert.strictEqual(r.status, 0, r.stderr.toString());
    assert.match(r.stderr.toString(), /ERROR SUMMARY: 0 errors/);
    assert.ok(r.stdout.toString().includes('Готово.'));
  } finally {
    await service.close();
  }
});

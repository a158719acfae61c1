'use strict';
// Runs the built tavrolin in a fresh directory with a clean environment and
// compares what it wrote byte for byte.
const { spawn } = require('node:child_process');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = process.env.TAVROLIN_BIN;
if (!BIN) throw new Error('TAVROLIN_BIN is not set');

const DEFAULT_ADDR = 'https://kkm.webkassa.kz';
// A POSIX time zone five hours east of UTC: the header must show local time.
const TZ = 'TST-5';
const TZ_OFFSET_MS = 5 * 3600 * 1000;

const USAGE_BODY =
  '  -addr string\n' +
  '    \tадрес службы; https://devkkm.webkassa.kz — тестовая (default "https://kkm.webkassa.kz")\n' +
  '  -apikey string\n' +
  '    \tAPI-ключ из кабинета интегратора\n' +
  '  -cashbox string\n' +
  '    \tуникальный номер кассы\n' +
  '  -login string\n' +
  '    \tлогин Webkassa\n' +
  '  -password string\n' +
  '    \tпароль\n';

function usage(argv0) {
  return `Usage of ${argv0}:\n` + USAGE_BODY;
}

function freshDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-e2e-'));
}

// The seven header lines; TIME stands for the time stamp.
function header({ addr = DEFAULT_ADDR, cashbox = '', login = '' } = {}) {
  return (
    'Проба связи с ККМ — TIME\n' +
    `Служба: ${addr}\n` +
    `Касса:  ${cashbox || 'не указана'}\n` +
    `Логин:  ${login || 'не указана'}\n` +
    '\n' +
    'Эта программа ничего не пробивает: она только спрашивает.\n' +
    '\n'
  );
}

function baseEnv(extra) {
  return { PATH: process.env.PATH || '/usr/bin:/bin', TZ, LANG: 'C.UTF-8', ...extra };
}

// The secrets a run was given on its command line.
function secretArguments(args) {
  const secrets = [];
  for (let i = 0; i < args.length; i++) {
    const match = /^--?(password|apikey)(=(.*))?$/.exec(args[i]);
    if (!match) continue;
    if (match[2] !== undefined) secrets.push(match[3]);
    else if (i + 1 < args.length) secrets.push(args[++i]);
  }
  return secrets;
}

// No password, API key or issued token may reach the console or the log.
// Secrets of fewer than six characters are masked only as whole words, and
// never in the program's own words (a password "HTTP" and the line "  HTTP
// 200 OK"): the tests that use them check every line exactly instead.
function assertNoSecrets(result, args) {
  const { issuedTokens } = require('../fake/webkassa');
  const secrets = [...secretArguments(args), ...issuedTokens].filter((s) => [...s.trim()].length >= 6);
  for (const secret of secrets) {
    for (const [name, bytes] of [['stdout', result.stdout], ['tavrolin.log', result.log]]) {
      if (bytes && bytes.includes(secret)) {
        throw new assert.AssertionError({ message: `${name} shows the secret ${JSON.stringify(secret)}` });
      }
    }
  }
}

// Runs a command without blocking the fake services of this process and
// collects what it wrote.
function collect(command, args, { cwd, argv0, env, stdout = 'pipe', timeoutMs = 60000, onStart } = {}) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(command, args, { cwd, argv0, env, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    if (stdout === 'broken') child.stdout.destroy();
    else child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    if (onStart) onStart(child);
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err), started, finished: Date.now() });
    });
  });
}

// Runs the tool. options: args, argv0, dir, env (added to a clean one),
// stdout ('pipe' | 'closed' | 'broken'), timeoutMs, onStart(child),
// prefix (a command line that runs the tool, such as a namespace entry).
async function run({ args = [], argv0 = 'tavrolin', dir, env = {}, stdout = 'pipe', timeoutMs = 60000, onStart,
  prefix = [] } = {}) {
  dir = dir || freshDir();
  let command = BIN;
  let commandArgs = args;
  let spawnArgv0 = argv0;
  if (prefix.length > 0) {
    command = prefix[0];
    commandArgs = [...prefix.slice(1), BIN, ...args];
    spawnArgv0 = undefined;
  }
  if (stdout === 'closed') {
    // Start the program with descriptor 1 closed.
    command = '/bin/bash';
    commandArgs = ['-c', 'exec -a "$0" "$TAVROLIN_RUN" "$@" >&-', argv0, ...args];
    spawnArgv0 = undefined;
    env = { ...env, TAVROLIN_RUN: BIN };
  }
  const result = await collect(command, commandArgs, {
    cwd: dir, argv0: spawnArgv0, env: baseEnv(env), stdout, timeoutMs, onStart,
  });
  result.dir = dir;
  result.log = null;
  try {
    const logPath = path.join(dir, 'tavrolin.log');
    if (fs.statSync(logPath).isFile()) result.log = fs.readFileSync(logPath);
  } catch (_) {}
  assertNoSecrets(result, args);
  return result;
}

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

function localStamp(ms) {
  const d = new Date(ms + TZ_OFFSET_MS);
  return (
    `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
    `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`
  );
}

// Checks a report against the expected text: the time stamp must be the local
// time of the run; every other byte must match.
function assertReport(actual, expected, result, what = 'report') {
  assert.ok(Buffer.isBuffer(actual), `${what}: nothing was written`);
  const text = actual.toString('latin1');
  const match = /^Проба связи с ККМ — (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\n/.exec(actual.toString('utf8'));
  let expectedBytes = Buffer.isBuffer(expected) ? expected : Buffer.from(expected, 'utf8');
  if (expectedBytes.includes('TIME')) {
    assert.ok(match, `${what}: no header line with a time stamp:\n${actual.toString('utf8')}`);
    const stamp = match[1];
    const earliest = localStamp(Math.floor(result.started / 1000) * 1000);
    const latest = localStamp(result.finished);
    assert.ok(stamp >= earliest && stamp <= latest, `${what}: time stamp ${stamp} not within ${earliest}..${latest}`);
    const at = expectedBytes.indexOf('TIME');
    expectedBytes = Buffer.concat([expectedBytes.subarray(0, at), Buffer.from(stamp), expectedBytes.subarray(at + 4)]);
  }
  if (!actual.equals(expectedBytes)) {
    assert.strictEqual(actual.toString('utf8'), expectedBytes.toString('utf8'), `${what} differs`);
    assert.strictEqual(text, expectedBytes.toString('latin1'), `${what} differs in bytes`);
  }
}

// The common shape of a run that opened the log: stdout and the log file hold
// the same report, stderr holds what is expected there.
function assertRun(result, { status, report, stderr = '' }) {
  assert.strictEqual(result.signal, null, 'ended by a signal');
  assertReport(result.stdout, report, result, 'stdout');
  assertReport(result.log, report, result, 'tavrolin.log');
  assert.strictEqual(result.stderr.toString('utf8'), stderr, 'stderr');
  assert.strictEqual(result.status, status, 'exit status');
}

module.exports = { BIN, DEFAULT_ADDR, usage, header, run, collect, freshDir, assertReport, assertRun };

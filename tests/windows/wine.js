'use strict';
// Runs tavrolin.exe under Wine and the Linux tavrolin side by side, each in a
// fresh directory, so that their output can be compared byte for byte.
const { spawn } = require('node:child_process');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run scripts/test-windows.sh`);
  return value;
}

const EXE = required('TAVROLIN_EXE');
const LINUX_BIN = required('TAVROLIN_LINUX_BIN');
const PROBE = required('TAVROLIN_PROBE');

// How Wine names a Unix path to a Windows program: drive Z: is the root.
function windowsPath(unixPath) {
  return 'Z:' + path.resolve(unixPath).replace(/\//g, '\\');
}

function freshDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-wine-'));
}

// Spawns one program and collects what it wrote; killed after timeoutMs.
function collect(command, args, { dir, argv0, env = {}, timeoutMs = 60000 }) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(command, args, {
      cwd: dir,
      argv0,
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      let log = null;
      try {
        const logPath = path.join(dir, 'tavrolin.log');
        if (fs.statSync(logPath).isFile()) log = fs.readFileSync(logPath);
      } catch (_) {}
      resolve({ status, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err), log, started, finished: Date.now() });
    });
  });
}

// A Windows program under Wine; prepare(dir) sets up the directory first.
function runWindows(exe, args, { prepare, env, timeoutMs } = {}) {
  const dir = freshDir();
  if (prepare) prepare(dir);
  return collect('wine', [exe, ...args], { dir, env, timeoutMs });
}

// The Linux tavrolin with the program name that Wine gives the .exe, so that
// the usage texts can match.
function runLinux(args, { prepare, env, timeoutMs } = {}) {
  const dir = freshDir();
  if (prepare) prepare(dir);
  return collect(LINUX_BIN, args, { dir, argv0: windowsPath(EXE), env, timeoutMs });
}

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

function localStamp(ms) {
  const d = new Date(ms);
  return (
    `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  );
}

const HEADER_LINE = /^(Проба связи с ККМ — )(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\n/;

// The report with its one time stamp checked against the local time of the
// run and then replaced by TIME, so that two runs can be compared.
function withoutStamp(bytes, result, what) {
  assert.ok(Buffer.isBuffer(bytes), `${what}: nothing was written`);
  const text = bytes.toString('utf8');
  const match = HEADER_LINE.exec(text);
  assert.ok(match, `${what}: no header line with a time stamp:\n${text}`);
  const earliest = localStamp(Math.floor(result.started / 1000) * 1000);
  const latest = localStamp(result.finished);
  assert.ok(match[2] >= earliest && match[2] <= latest, `${what}: time stamp ${match[2]} not within ${earliest}..${latest}`);
  const at = bytes.indexOf(match[2]);
  return Buffer.concat([bytes.subarray(0, at), Buffer.from('TIME'), bytes.subarray(at + match[2].length)]);
}

function assertSameBytes(actual, expected, what) {
  if (!actual.equals(expected)) {
    assert.strictEqual(actual.toString('utf8'), expected.toString('utf8'), what);
    assert.deepStrictEqual([...actual], [...expected], `${what}: bytes`);
  }
}

module.exports = { EXE, PROBE, windowsPath, runWindows, runLinux, withoutStamp, assertSameBytes, freshDir };

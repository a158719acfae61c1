'use strict';
// tavrolin.exe as a shop's user meets it, under Wine in a prefix of its own:
// a run with status 2 keeps the last report, a window of its own waits for
// Enter (one shared with a shell does not), and after a failure to reach the
// service the proxy of the Internet settings is named.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { underResolver, resolverUnavailable } = require('../fake/dns');
const { freshPrefix, inTerminal, wineLoader, within } = require('./shop_wine');

const EXE = process.env.TAVROLIN_EXE;
const PROBE = process.env.TAVROLIN_PROBE;
if (!EXE || !PROBE) throw new Error('TAVROLIN_EXE and TAVROLIN_PROBE are not set: run scripts/test-windows.sh');

const HEADER_START = 'Проба связи с ККМ — ';
const COMPLAINT = 'Нужны -login и -password. Без них спросить нечего.\n';
const PROMPT = 'Нажмите Enter, чтобы закрыть окно.';
const SETTINGS = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings';

function windowsPath(unixPath) {
  return 'Z:' + path.resolve(unixPath).replace(/\//g, '\\');
}

function freshDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-shop-'));
}

function readLog(dir) {
  try {
    return fs.readFileSync(path.join(dir, 'tavrolin.log'));
  } catch (_) {
    return null;
  }
}

let prefix;
test.before(() => {
  prefix = freshPrefix('shop');
});
test.after(() => prefix && prefix.close());

test('status 2: an existing log stays byte for byte, a new one gets the header and the complaint', () => {
  const old = Buffer.concat([Buffer.from(`${HEADER_START}2024-05-06 07:08:09\r\nполный отчёт\n`), Buffer.from([0xff, 0])]);
  for (const args of [[], ['-login', 'shop@example.kz'], ['/?']]) {
    for (const existing of [old, null]) {
      const dir = freshDir();
      if (existing) fs.writeFileSync(path.join(dir, 'tavrolin.log'), existing);
      const run = prefix.wine([EXE, ...args], { cwd: dir });
      const what = `${args.join(' ') || 'no options'}, ${existing ? 'an old log' : 'no log'}`;
      assert.strictEqual(run.status, 2, what);
      const stdout = run.stdout.toString('utf8');
      assert.ok(stdout.startsWith(HEADER_START) && stdout.endsWith(COMPLAINT), `${what}: ${stdout}`);
      assert.ok(!stdout.includes(PROMPT), `${what}: a prompt without a console`);
      assert.match(run.stderr.toString('utf8'), /^Usage of .*:\n  -addr string\n/, what);
      const log = readLog(dir);
      assert.ok(log, `${what}: no log`);
      assert.ok(log.equals(existing || run.stdout), `${what}: the log is\n${log}`);
    }
  }
});

test('status 2 where no log can be made: status 1 and its line come first', () => {
  const dir = freshDir();
  fs.mkdirSync(path.join(dir, 'tavrolin.log'));
  const run = prefix.wine([EXE, '-login', 'shop@example.kz'], { cwd: dir });
  assert.strictEqual(run.status, 1);
  assert.strictEqual(run.stdout.toString('utf8'), 'не могу создать tavrolin.log: open tavrolin.log: is a directory\n');
  assert.strictEqual(run.stderr.length, 0);
});

test('a console of its own: after the last line the exe asks for Enter and waits for it', async () => {
  const dir = freshDir();
  const window = inTerminal(prefix, [EXE, '-login', 'shop@example.kz'], { cwd: dir });
  try {
    assert.ok(await window.waitFor(new RegExp(PROMPT.replace('.', '\\.')), 60000), `no prompt:\n${window.text()}`);
    assert.strictEqual(await within(window.exited, 3000), null, 'it did not wait for Enter');
    const shown = window.text();
    assert.ok(shown.indexOf(COMPLAINT.trim()) < shown.indexOf('Usage of'), shown);
    assert.ok(shown.indexOf('Usage of') < shown.indexOf(PROMPT), shown);
    window.type('\r');
    const ended = await within(window.exited, 30000);
    assert.ok(ended, `Enter did not end it:\n${window.text()}`);
    assert.strictEqual(ended.status, 2);
    // The prompt is the window's, not the report's.
    const log = readLog(dir).toString('utf8');
    assert.ok(log.startsWith(HEADER_START) && log.endsWith(COMPLAINT), log);
  } finally {
    window.kill();
  }
});

test('a console shared with cmd or a batch file, or output to a file: no prompt, no wait', async () => {
  const dir = freshDir();
  fs.writeFileSync(path.join(dir, 'run.bat'), `@echo off\r\n"${windowsPath(EXE)}" -login shop@example.kz\r\n`);
  const cases = [
    { what: 'cmd /c', args: ['cmd', '/c', windowsPath(EXE), '-login', 'a'] },
    { what: 'a batch file', args: ['cmd', '/c', 'run.bat'] },
    { what: 'output to a file', args: [EXE, '-login', 'a'], redirect: path.join(dir, 'out.txt') },
    { what: 'output to a file in cmd', args: ['cmd', '/c', `${windowsPath(EXE)} -login a > out2.txt`] },
  ];
  for (const { what, args, redirect } of cases) {
    const window = inTerminal(prefix, args, { cwd: dir, redirect });
    try {
      const ended = await within(window.exited, 60000);
      assert.ok(ended, `${what}: still running, waiting for input?\n${window.text()}`);
      assert.strictEqual(ended.status, 2, `${what}:\n${window.text()}`);
      assert.ok(!window.text().includes(PROMPT), `${what}: prompted\n${window.text()}`);
    } finally {
      window.kill();
    }
  }
  for (const file of ['out.txt', 'out2.txt']) {
    const report = fs.readFileSync(path.join(dir, file), 'utf8');
    assert.ok(report.startsWith(HEADER_START) && report.endsWith(COMPLAINT), `${file}: ${report}`);
  }
});

// The Internet settings as Windows' settings page writes them: the values
// beside each other, and the binary record WinHTTP reads.
function connectionSettings({ proxy = '', bypass = '', script = '' }) {
  const text = (value) => {
    const bytes = Buffer.from(value, 'latin1');
    const length = Buffer.alloc(4);
    length.writeUInt32LE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const head = Buffer.alloc(12);
  head.writeUInt32LE(0x46, 0);
  head.writeUInt32LE(1, 4);
  head.writeUInt32LE(0x01 | (proxy ? 0x02 : 0) | (script ? 0x04 : 0), 8);
  return Buffer.concat([head, text(proxy), text(bypass), text(script), Buffer.alloc(32)]).toString('hex');
}

function setInternetSettings(settings) {
  const reg = (...args) => {
    const run = prefix.wine(['reg', ...args, '/f']);
    assert.strictEqual(run.status, 0, `reg ${args.join(' ')}: ${run.stdout}${run.stderr}`);
  };
  reg('add', SETTINGS, '/v', 'ProxyEnable', '/t', 'REG_DWORD', '/d', settings.proxy ? '1' : '0');
  reg('add', SETTINGS, '/v', 'ProxyServer', '/t', 'REG_SZ', '/d', settings.proxy || '');
  reg('add', SETTINGS, '/v', 'ProxyOverride', '/t', 'REG_SZ', '/d', settings.bypass || '');
  reg('add', SETTINGS, '/v', 'AutoConfigURL', '/t', 'REG_SZ', '/d', settings.script || '');
  reg('add', `${SETTINGS}\\Connections`, '/v', 'DefaultConnectionSettings', '/t', 'REG_BINARY',
    '/d', connectionSettings(settings));
}

function probeFacts() {
  const run = prefix.wine([PROBE, 'proxy']);
  assert.strictEqual(run.status, 0, run.stderr.toString());
  const found = {};
  for (const line of run.stdout.toString('utf8').split('\n')) {
    const at = line.indexOf(': ');
    if (at > 0) found[line.slice(0, at)] = line.slice(at + 2).replace(/\r$/, '');
    else if (line.endsWith(':')) found[line.slice(0, -1)] = '';
  }
  return found;
}

// A run with the default service address in a network where no name
// resolves: the fake resolver says every name does not exist.
function runWithoutNames(args, extraEnv = {}) {
  const resolver = underResolver({ mode: 'nxdomain' });
  return new Promise((resolve, reject) => {
    const child = spawn(resolver.prefix[0], [...resolver.prefix.slice(1), wineLoader().command, EXE, ...args], {
      cwd: freshDir(), env: { ...prefix.env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolver.remove();
      resolve({ status, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8') });
    });
  });
}

const FAILURE =
  '  ответ: связи нет: Post "https://kkm.webkassa.kz/api/Authorize": dial tcp: lookup kkm.webkassa.kz: no such host\n';

test('the Internet settings\' proxy is named after a failure with no reply, unless a variable is set', async (t) => {
  const unavailable = resolverUnavailable();
  if (unavailable) return t.skip(unavailable);
  const login = ['-login', 'shop@example.kz', '-password', 'secret'];
  const cases = [
    {
      what: 'a proxy',
      settings: { proxy: '10.0.0.5:3128', bypass: '<local>' },
      line: '  прокси в настройках Windows: 10.0.0.5:3128 (программа сама его не берёт); чтобы пойти через него, ' +
        'перед запуском: set "HTTPS_PROXY=http://10.0.0.5:3128" (cmd) или $env:HTTPS_PROXY=\'http://10.0.0.5:3128\' ' +
        '(PowerShell)\n',
    },
    {
      what: 'a script',
      settings: { script: 'http://wpad.shop.local/proxy.pac' },
      line: '  в настройках Windows задан сценарий автоматической настройки прокси: http://wpad.shop.local/proxy.pac ' +
        '(программа сама его не берёт); адрес прокси из него (или от администратора сети) задайте перед запуском: ' +
        'set "HTTPS_PROXY=http://адрес:порт" (cmd) или $env:HTTPS_PROXY=\'http://адрес:порт\' (PowerShell)\n',
    },
    { what: 'a proxy for the service\'s own names only', settings: { proxy: '10.0.0.5:3128', bypass: '*.webkassa.kz' } },
    { what: 'no proxy', settings: {} },
  ];
  for (const { what, settings, line } of cases) {
    setInternetSettings(settings);
    const facts = probeFacts();
    assert.strictEqual(facts.proxy, settings.proxy || '', `${what}: ${JSON.stringify(facts)}`);
    assert.strictEqual(facts.script, settings.script || '', `${what}: ${JSON.stringify(facts)}`);
    const run = await runWithoutNames(login);
    assert.strictEqual(run.status, 0, `${what}: ${run.stdout}${run.stderr}`);
    const at = run.stdout.indexOf(FAILURE);
    assert.ok(at > 0, `${what}: no failure line in\n${run.stdout}`);
    const next = run.stdout.slice(at + FAILURE.length);
    if (line) assert.ok(next.startsWith(line), `${what}: after the failure\n${next}`);
    else assert.ok(!/прокси/.test(next), `${what}: a proxy named\n${next}`);
  }

  // A proxy variable is the user's choice: the failure is then the proxy's, and nothing is added.
  setInternetSettings({ proxy: '10.0.0.5:3128' });
  for (const name of ['HTTPS_PROXY', 'https_proxy', 'HTTP_PROXY']) {
    const run = await runWithoutNames(login, { [name]: 'http://127.0.0.1:1' });
    assert.strictEqual(run.status, 0, run.stderr);
    assert.ok(run.stdout.includes('  ответ: связи нет: '), run.stdout);
    assert.ok(!run.stdout.includes('прокси в настройках Windows'), `${name}:\n${run.stdout}`);
  }
});

test('opening a log that must stay: created or opened as it is, refused where the run log would be', () => {
  const dir = freshDir();
  const run = prefix.wine([PROBE, 'keeping'], { cwd: dir });
  assert.strictEqual(run.status, 0, run.stderr.toString());
  const text = run.stdout.toString('utf8');
  for (const fact of ['existing: opened', 'existing content: kept', 'existing same file: yes', 'new: created',
    'directory: failed: is a directory', 'read-only content: kept']) {
    assert.ok(text.includes(`${fact}\n`), `${fact} not in\n${text}`);
  }
  // Wine keeps the read-only attribute as missing Unix write permission, which does not stop root.
  if (process.getuid() !== 0) assert.match(text, /read-only file: failed: \S/);
});

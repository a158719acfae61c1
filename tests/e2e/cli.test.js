'use strict';
// The command line, the run header, the login check and the log file, as the
// user sees them.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { usage, header, run, freshDir, assertRun, assertReport } = require('./harness');

const COMPLAINT = 'Нужны -login и -password. Без них спросить нечего.\n';

test('help requests print the usage text and touch no file', async () => {
  for (const args of [['-h'], ['--help'], ['-help=no'], ['--h', 'x'], ['-login', 'a', '-h', '-bogus']]) {
    const dir = freshDir();
    fs.writeFileSync(path.join(dir, 'tavrolin.log'), 'old content\n');
    const result = await run({ args, dir, argv0: './bin/tavrolin' });
    assert.strictEqual(result.status, 0, args.join(' '));
    assert.strictEqual(result.stdout.length, 0);
    assert.strictEqual(result.stderr.toString(), usage('./bin/tavrolin'));
    assert.strictEqual(result.log.toString(), 'old content\n');
  }
});

test('command-line errors: message and usage on stderr, status 2, no log file', async () => {
  const cases = [
    [['-login'], 'flag needs an argument: -login'],
    [['-login', 'a', '-password'], 'flag needs an argument: -password'],
    [['-Login', 'a'], 'flag provided but not defined: -Login'],
    [['--cashbox=1', '--nope=x=y'], 'flag provided but not defined: -nope'],
    [['---login', 'a'], 'bad flag syntax: ---login'],
    [['-=a'], 'bad flag syntax: -=a'],
  ];
  for (const [args, message] of cases) {
    const result = await run({ args, argv0: 'C:\\odd name\\tavrolin.exe' });
    assert.strictEqual(result.status, 2, args.join(' '));
    assert.strictEqual(result.stdout.length, 0);
    assert.strictEqual(result.stderr.toString(), `${message}\n` + usage('C:\\odd name\\tavrolin.exe'));
    assert.strictEqual(result.log, null, 'a log file was created');
  }
});

test('without login or password: header, complaint, usage, status 2', async () => {
  const cases = [
    { args: [], expect: {} },
    { args: ['-login', 'shop@example.kz'], expect: { login: 'shop@example.kz' } },
    { args: ['-login', '-password', 'y'], expect: { login: '-password' } },
    { args: ['x', '-login', 'a', '-password', 'b'], expect: {} },
    { args: ['/?', '-login', 'a'], expect: {} },
    { args: ['-login=', '-password', 'c', '-cashbox', 'SWK00001'], expect: { cashbox: 'SWK00001' } },
    { args: ['-addr=', '-password', 'c'], expect: { addr: '' } },
    { args: ['--password=p', '-addr', 'http://127.0.0.1:1/%d%s'], expect: { addr: 'http://127.0.0.1:1/%d%s' } },
    { args: ['-login', 'a', '--', '-password', 'b'], expect: { login: 'a' } },
  ];
  for (const { args, expect } of cases) {
    const result = await run({ args, argv0: 'tavrolin' });
    assertRun(result, { status: 2, report: header(expect) + COMPLAINT, stderr: usage('tavrolin') });
  }
});

test('an older, longer log is cut by a run that asks, and the file stays the same file', async () => {
  const dir = freshDir();
  const logPath = path.join(dir, 'tavrolin.log');
  fs.writeFileSync(logPath, 'x'.repeat(100000));
  fs.chmodSync(logPath, 0o640);
  const before = fs.statSync(logPath);
  // Port 1 on 127.0.0.1: refused at once, and the run reaches its end.
  const result = await run({ dir, args: ['-addr', 'http://127.0.0.1:1', '-login', 'l', '-password', 'p'] });
  assert.strictEqual(result.status, 0, result.stdout.toString());
  assert.ok(result.stdout.toString().startsWith('Проба связи с ККМ — '), result.stdout.toString());
  assert.ok(result.log.equals(result.stdout), 'the log holds the new report alone');
  const after = fs.statSync(logPath);
  assert.strictEqual(after.ino, before.ino);
  assert.strictEqual(after.mode & 0o777, 0o640);
});

// A run that ends with status 2 has nothing to report: the report of an
// earlier run, the one the integrator asked for, stays as it was. Where there
// was no log, the new one holds the header and the complaint, as the screen.
test('status 2 after the header: an existing log stays byte for byte, the screen as always', async () => {
  const old = Buffer.concat([Buffer.from('Проба связи с ККМ — 2024-05-06 07:08:09\nСлужба: x\n'),
    Buffer.from([0xff, 0x00, 0x0a]), Buffer.from('x'.repeat(70000) + '\n')]);
  const cases = [
    { args: [], expect: {} },
    { args: ['-login', 'shop@example.kz'], expect: { login: 'shop@example.kz' } },
    { args: ['-password', 'secret-pw'], expect: {} },
    { args: ['-login=', '-password', 'c', '-cashbox', 'SWK00001'], expect: { cashbox: 'SWK00001' } },
    { args: ['/?'], expect: {} },
  ];
  for (const { args, expect } of cases) {
    for (const existing of [old, Buffer.alloc(0)]) {
      const dir = freshDir();
      const logPath = path.join(dir, 'tavrolin.log');
      fs.writeFileSync(logPath, existing);
      fs.chmodSync(logPath, 0o600);
      const past = new Date('2024-05-06T07:08:09Z');
      fs.utimesSync(logPath, past, past);
      const before = fs.statSync(logPath);
      const result = await run({ dir, args });
      const what = `${args.join(' ')} over ${existing.length} bytes`;
      assert.strictEqual(result.status, 2, what);
      assertReport(result.stdout, header(expect) + COMPLAINT, result, `${what}: stdout`);
      assert.strictEqual(result.stderr.toString(), usage('tavrolin'), what);
      assert.ok(result.log.equals(existing), `${what}: the old log changed`);
      const after = fs.statSync(logPath);
      assert.strictEqual(after.ino, before.ino, what);
      assert.strictEqual(after.mode & 0o777, 0o600, what);
      assert.strictEqual(after.mtimeMs, before.mtimeMs, what);
    }
  }
});

test('status 2 where no log can be made: status 1 and its line come first', async () => {
  const dir = freshDir();
  fs.mkdirSync(path.join(dir, 'tavrolin.log'));
  const result = await run({ dir, args: ['-login', 'a'] });
  assert.strictEqual(result.status, 1);
  assert.strictEqual(result.stdout.toString(), 'не могу создать tavrolin.log: open tavrolin.log: is a directory\n');
  assert.strictEqual(result.stderr.length, 0);
});

test('a new log file is created 0666 less the umask', async () => {
  const dir = freshDir();
  const result = spawnSync('/bin/sh', ['-c', `umask 027; exec "${process.env.TAVROLIN_BIN}"`], { cwd: dir });
  assert.strictEqual(result.status, 2);
  assert.strictEqual(fs.statSync(path.join(dir, 'tavrolin.log')).mode & 0o777, 0o640);
});

test('a directory in the way: one line on stdout, status 1', async () => {
  const dir = freshDir();
  fs.mkdirSync(path.join(dir, 'tavrolin.log'));
  const result = await run({ dir, args: ['-login', 'a', '-password', 'b'] });
  assert.strictEqual(result.status, 1);
  assert.strictEqual(result.stdout.toString(), 'не могу создать tavrolin.log: open tavrolin.log: is a directory\n');
  assert.strictEqual(result.stderr.length, 0);
});

test('a read-only log file: permission denied, status 1', async (t) => {
  const dir = freshDir();
  const logPath = path.join(dir, 'tavrolin.log');
  fs.writeFileSync(logPath, 'keep\n');
  fs.chmodSync(logPath, 0o444);
  let result;
  if (process.getuid() === 0) {
    // root may write anything; run as nobody to see the refusal.
    const probe = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'true']);
    if (probe.status !== 0) return t.skip('cannot drop root privileges here (setpriv)');
    fs.chmodSync(dir, 0o755);
    fs.chmodSync(process.env.TAVROLIN_BIN, fs.statSync(process.env.TAVROLIN_BIN).mode | 0o005);
    const r = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.env.TAVROLIN_BIN], {
      cwd: dir,
    });
    result = { status: r.status, stdout: r.stdout, stderr: r.stderr };
    if (r.status === 126 || r.status === 127) return t.skip('the binary is not reachable for nobody');
  } else {
    result = await run({ dir });
  }
  assert.strictEqual(result.stdout.toString(), 'не могу создать tavrolin.log: open tavrolin.log: permission denied\n');
  assert.strictEqual(result.stderr.length, 0);
  assert.strictEqual(result.status, 1);
  assert.strictEqual(fs.readFileSync(logPath, 'utf8'), 'keep\n');
});

test('standard output closed or a broken pipe: the log is still complete', async () => {
  for (const stdout of ['closed', 'broken']) {
    const result = await run({ stdout, args: ['-login', 'l'] });
    assert.strictEqual(result.signal, null, stdout);
    assert.strictEqual(result.status, 2, stdout);
    // Exactly once: with descriptor 1 closed the log must not take its place.
    assertReport(result.log, header({ login: 'l' }) + COMPLAINT, result, `${stdout}: tavrolin.log`);
    assert.strictEqual(result.stderr.toString(), usage('tavrolin'));
  }
});

test('a password in the service address is shown as ***', async () => {
  const cases = [
    ['http://user:secret@127.0.0.1:1/base', 'http://user:***@127.0.0.1:1/base'],
    ['https://user@host.example/x', 'https://user@host.example/x'],
    ['https://u:p%40ss@h.example:8443/a//b?x=1', 'https://u:***@h.example:8443/a//b?x=1'],
    ['not a url: %zz', 'not a url: %zz'],
  ];
  for (const [addr, shown] of cases) {
    const result = await run({ args: ['-addr', addr, '-login', 'l'] });
    assertRun(result, { status: 2, report: header({ addr: shown, login: 'l' }) + COMPLAINT, stderr: usage('tavrolin') });
  }
});

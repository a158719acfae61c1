'use strict';
// The Windows platform layer under Wine, through platform_probe.exe: the log
// file's sharing and cutting, error texts, host names, blanking a secret in
// the command line, and console output through WriteConsoleW.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { PROBE, windowsPath, runWindows, freshDir } = require('./wine');

function facts(result) {
  assert.strictEqual(result.status, 0, `probe failed: ${result.stderr}`);
  const found = {};
  for (const line of result.stdout.toString('utf8').split('\n')) {
    const at = line.indexOf(': ');
    if (at > 0) found[line.slice(0, at)] = line.slice(at + 2);
  }
  return found;
}

test('log file: cut not replaced, shared for reading and writing only, never read-only', async () => {
  const f = facts(await runWindows(PROBE, ['files']));
  assert.deepStrictEqual(
    {
      open: f.open,
      same: f['same file'],
      readOnly: f['read-only'],
      reader: f['other reader'],
      writer: f['other writer'],
      content: f.content,
      fresh: f['new file'],
      freshReadOnly: f['new file read-only'],
      directory: f.directory,
    },
    {
      open: 'opened',
      same: 'yes',
      readOnly: 'no',
      reader: 'allowed',
      writer: 'allowed',
      content: 'only the new line',
      fresh: 'opened',
      freshReadOnly: 'no',
      directory: 'failed: is a directory',
    },
  );
  // 32: ERROR_SHARING_VIOLATION, the held file may not go away.
  assert.strictEqual(f.delete, 'refused 32');
  assert.strictEqual(f.rename, 'refused 32');
});

test('a read-only log file is refused with the system text', async (t) => {
  if (process.getuid && process.getuid() === 0) {
    // Wine keeps the read-only attribute as missing Unix write permission,
    // which does not stop root.
    t.skip('runs as root: Wine cannot refuse a read-only file to root');
    return;
  }
  const f = facts(await runWindows(PROBE, ['files']));
  assert.match(f['read-only file'], /^failed: [^\r\n]*\S$/);
  assert.doesNotMatch(f['read-only file'], /is a directory|winapi error/);
  assert.strictEqual(f['read-only content'], 'kept');
});

test('error texts: the system text without its line break, or the code', async () => {
  const f = facts(await runWindows(PROBE, ['texts']));
  assert.match(f.refused, /^connectex: \S[^\r\n]*$/);
  assert.doesNotMatch(f.refused, /winapi error/);
  assert.strictEqual(f['no text'], 'connectex: winapi error #536936447');
});

test('host names to Punycode through IdnToAscii', async () => {
  const f = facts(await runWindows(PROBE, ['texts']));
  assert.strictEqual(f.idn, 'xn--bcher-kva.test');
  assert.strictEqual(f['idn ascii'], 'example.test');
  assert.strictEqual(f['idn too long'], '<failed>');
});

test('blanking a secret overwrites its characters in the command line only', async () => {
  const cases = [
    // arguments after "blank N", N, the secret as the command line spells it,
    // what the blanked UTF-8 argument keeps
    { args: ['-login=shop', '-password=sécret word', 'tail'], index: 4, spelled: 'sécret word', kept: '-password=' },
    { args: ['-password', 'a b"c\\', 'tail'], index: 4, spelled: 'a b\\"c\\\\', kept: '' },
    { args: ['-password=x\\\\"y', 'tail'], index: 3, spelled: 'x\\\\\\\\\\"y', kept: '-password=' },
  ];
  for (const { args, index, spelled, kept } of cases) {
    const f = facts(await runWindows(PROBE, ['blank', String(index), ...args]));
    assert.strictEqual(f.argv0, windowsPath(PROBE), 'the program name as the command line has it');
    assert.ok(f['line before'].includes(spelled), `${f['line before']} lacks ${spelled}`);
    const expected = f['line before'].replace(spelled, '*'.repeat(spelled.length));
    assert.strictEqual(f['line after'], expected);
    assert.strictEqual(f['argument after'], kept);
  }
});

// A terminal shows what Wine's console gets; its cursor and clearing
// sequences go, a cursor move to the right stands for the blanks it skips.
function screenText(bytes) {
  return bytes
    .toString('utf8')
    .replace(/\x1b\[(\d*)C/g, (_, n) => ' '.repeat(Number(n || 1)))
    .replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '')
    .replace(/\r/g, '');
}

function onTerminal(mode) {
  const dir = freshDir();
  return spawnSync('script', ['-qec', `wine '${PROBE}' ${mode}`, '/dev/null'], {
    cwd: dir,
    env: { ...process.env, LANG: 'C.UTF-8' },
    timeout: 60000,
  });
}

test('console: UTF-16 through WriteConsoleW, a cut letter completed, a bad byte as U+FFFD', (t) => {
  if (spawnSync('script', ['--version']).status !== 0) {
    t.skip('needs script (util-linux) to give Wine a terminal');
    return;
  }
  // The same bytes written as bytes come out as the console code page reads
  // them: the comparison shows that the console path is the one taken.
  const raw = screenText(onTerminal('raw').stdout);
  assert.ok(!raw.includes('cut: Д'), `bytes written raw came out right; the check proves nothing: ${raw}`);
  const shown = screenText(onTerminal('console').stdout);
  assert.ok(shown.includes('cut: Д bad: \uFFFD end\n'), JSON.stringify(shown));
});

test('a pipe gets the bytes unchanged', async () => {
  const result = await runWindows(PROBE, ['console']);
  assert.deepStrictEqual([...result.stdout], [...Buffer.from('cut: \xD0\x94 bad: \xFF end\n', 'latin1')]);
});

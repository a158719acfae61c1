'use strict';
// scripts/check-imports.sh: the exe imports only what the reviewed list
// holds, none of it newer than Windows 7 SP1; a program that imports a
// function Windows 7 lacks (GetSystemTimePreciseAsFileTime, Windows 8) fails
// the check, named with the version it needs, as does one the list lacks.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { EXE, freshDir } = require('./wine');

const CHECK = path.resolve(__dirname, '../../scripts/check-imports.sh');

function check(file) {
  return spawnSync('bash', [CHECK, file], { encoding: 'utf8', timeout: 60000 });
}

test('the exe imports nothing newer than Windows 7 SP1, nothing unreviewed', () => {
  const result = check(EXE);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(result.stdout, /imports, all on the reviewed list, none newer than Windows 7 SP1/);
});

test('imports Windows 7 lacks, or the list does not hold, fail the check', () => {
  const dir = freshDir();
  try {
    const cases = [
      { name: 'newer', call: 'FILETIME t; GetSystemTimePreciseAsFileTime(&t); return (int)t.dwLowDateTime;',
        complaint: /kernel32\.dll GetSystemTimePreciseAsFileTime: needs Windows 8, newer than Windows 7 SP1/ },
      { name: 'unreviewed', call: 'ULONG n = 0; GetNumaHighestNodeNumber(&n); return (int)n;',
        complaint: /kernel32\.dll GetNumaHighestNodeNumber: not on the reviewed list/ },
    ];
    for (const c of cases) {
      const source = path.join(dir, `${c.name}.c`);
      const exe = path.join(dir, `${c.name}.exe`);
      fs.writeFileSync(source, `#define _WIN32_WINNT 0x0A00\n#include <windows.h>\nint main(void) { ${c.call} }\n`);
      execFileSync('x86_64-w64-mingw32-gcc-posix', ['-O2', source, '-o', exe], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120000 });
      const result = check(exe);
      assert.strictEqual(result.status, 1, `${c.name}: ${result.stdout}${result.stderr}`);
      assert.match(result.stderr, c.complaint);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

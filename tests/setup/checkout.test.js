'use strict';
// The run command in a fresh checkout whose path holds blanks and letters
// that are not ASCII, started twice at once: both runs build (one waits for
// the other) and both run the program. The copy is built from scratch,
// libcurl included; what was fetched from Debian already (build-deps/src,
// pkg, apt, check) comes along, so that no second download is needed.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SOURCE = path.resolve(__dirname, '../..');

// Runs a command to its end (bounded in time), as { status, stdout, stderr }.
function finish(command, args, options) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 1200000);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8') });
    });
  });
}

// The tree's own files: git's list in a checkout; in a tree unpacked from an
// archive (no .git, maybe no git at all), every file but what the build and
// the tests make (.gitignore's top-level entries).
function sourceFiles() {
  if (fs.existsSync(path.join(SOURCE, '.git'))) {
    return execFileSync('git', ['-C', SOURCE, 'ls-files', '-z', '--cached', '--others', '--exclude-standard'])
      .toString('utf8').split('\0').filter((file) => file && fs.existsSync(path.join(SOURCE, file)));
  }
  const made = /^(build[^/]*|dist|node_modules|tavrolin\.log)$|^fuzz\/corpus-run$/;
  const files = [];
  const walk = (relative) => {
    for (const entry of fs.readdirSync(path.join(SOURCE, relative), { withFileTypes: true })) {
      const name = relative ? `${relative}/${entry.name}` : entry.name;
      if (made.test(name)) continue;
      if (entry.isDirectory()) walk(name);
      else if (entry.isFile()) files.push(name);
    }
  };
  walk('');
  return files;
}

test('tavrolin.sh in a checkout under "Мои проекты", twice at once on the first build', async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin checkout '));
  const checkout = path.join(base, 'Мои проекты', 'tav');
  try {
    fs.mkdirSync(checkout, { recursive: true });
    const files = sourceFiles();
    for (const file of files) {
      fs.mkdirSync(path.dirname(path.join(checkout, file)), { recursive: true });
      fs.copyFileSync(path.join(SOURCE, file), path.join(checkout, file));
      fs.chmodSync(path.join(checkout, file), fs.statSync(path.join(SOURCE, file)).mode);
    }
    for (const kept of ['src', 'pkg', 'apt', 'check']) {
      const from = path.join(SOURCE, 'build-deps', kept);
      if (!fs.existsSync(from)) continue;
      fs.mkdirSync(path.join(checkout, 'build-deps'), { recursive: true });
      execFileSync('cp', ['-a', from, path.join(checkout, 'build-deps', kept)]);
    }
    const work = path.join(base, 'рабочая папка');
    fs.mkdirSync(work);
    const runs = await Promise.all([1, 2].map(() => finish(path.join(checkout, 'tavrolin.sh'), ['-h'], { cwd: work })));
    for (const run of runs) {
      assert.strictEqual(run.signal, null, run.stderr);
      assert.strictEqual(run.status, 0, run.stderr);
      assert.match(run.stderr, /Usage of tavrolin:\n  -addr string\n/);
      assert.doesNotMatch(run.stderr, /error|Сборка не удалась/i);
    }
    assert.ok(fs.existsSync(path.join(checkout, 'build-release/tools/tavrolin/tavrolin')));
  } finally {
    fs.rmSync(base, { recursive: true, force: true });
  }
});

'use strict';
// Wine as a shop's Windows: a prefix of its own, made afresh, a console such
// as a window gives (a terminal: Wine makes it the program's console), typing
// into it, and the Russian locale (code pages 1251 and 866).
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../..');
const BUILD = path.join(ROOT, 'build-windows');

// The Wine loader: `wine`, or its 64-bit loader where the 32-bit one it
// starts first cannot run (a kernel without 32-bit support).
let loader;
function wineLoader() {
  if (loader) return loader;
  const probe = spawnSync('wine', ['--version'], { encoding: 'utf8', timeout: 60000 });
  loader = probe.status === 0 ? { command: 'wine', env: {} } :
    { command: '/usr/lib/wine/wine64', env: { WINELOADER: '/usr/lib/wine/wine64' } };
  return loader;
}

// A prefix made afresh under build-windows/: { dir, driveC, env, wine(args,
// options), close() }. wineboot is bounded to 5 minutes; close() removes it.
function freshPrefix(name) {
  const dir = path.join(BUILD, `wine-${name}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(BUILD, { recursive: true });
  const env = {
    ...process.env, ...wineLoader().env, WINEPREFIX: dir, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=',
  };
  const boot = spawnSync(wineLoader().command, ['wineboot', '-i'], { env, timeout: 300000, stdio: 'ignore' });
  if (boot.status !== 0 || !fs.existsSync(path.join(dir, 'drive_c'))) {
    throw new Error(`wineboot failed for ${dir}: ${boot.status} ${boot.error || ''}`);
  }
  spawnSync('wineserver', ['-w'], { env, timeout: 60000 });
  return {
    dir,
    driveC: path.join(dir, 'drive_c'),
    env,
    // A Windows program with pipes for its streams, ended after timeoutMs.
    wine(args, { cwd, extraEnv = {}, timeoutMs = 60000 } = {}) {
      return spawnSync(wineLoader().command, args, {
        cwd, env: { ...env, ...extraEnv }, timeout: timeoutMs, stdio: ['ignore', 'pipe', 'pipe'],
      });
    },
    // Ends the prefix's programs and removes it: about 700 MB each.
    close() {
      spawnSync('wineserver', ['-k'], { env, timeout: 60000 });
      spawnSync('wineserver', ['-w'], { env, timeout: 60000 });
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The Russian locale compiled into build-windows/locale, for Wine's code
// pages; null where it cannot be made (no locale sources).
function russianLocale() {
  const dir = path.join(BUILD, 'locale');
  if (!fs.existsSync(path.join(dir, 'ru_RU.UTF-8', 'LC_CTYPE'))) {
    fs.mkdirSync(dir, { recursive: true });
    const made = spawnSync('localedef', ['-i', 'ru_RU', '-f', 'UTF-8', path.join(dir, 'ru_RU.UTF-8')],
      { timeout: 120000, stdio: 'ignore' });
    if (made.status !== 0 && !fs.existsSync(path.join(dir, 'ru_RU.UTF-8', 'LC_CTYPE'))) return null;
  }
  return { LOCPATH: dir, LANG: 'ru_RU.UTF-8', LC_ALL: 'ru_RU.UTF-8' };
}

function shellQuoted(word) {
  return `'${word.replace(/'/g, `'\\''`)}'`;
}

// What a terminal shows, without its control sequences and carriage returns.
function plainText(text) {
  return text.replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '').replace(/\x1b[()][0-9A-Za-z]/g, '').replace(/\r/g, '');
}

// A Windows program in a terminal of its own: Wine gives it a console on the
// terminal, which it has to itself unless a shell shares it. redirect, when
// given, sends its standard output to that file instead. Returns { text(),
// waitFor(pattern, ms), type(text), exited, kill() }; exited resolves to
// { status, signal } and the program is killed after timeoutMs.
function inTerminal(prefix, args, { cwd, extraEnv = {}, redirect, timeoutMs = 120000 } = {}) {
  // The terminal is raw from the start, as Wine's console sets it once it
  // reads: keys typed before that arrive as typed, not echoed twice and with
  // Enter not turned into a line feed.
  let line = 'stty raw -echo; exec ' + [wineLoader().command, ...args].map(shellQuoted).join(' ');
  if (redirect) line += ` > ${shellQuoted(redirect)}`;
  const child = spawn('script', ['-qefc', line, '/dev/null'], {
    cwd, env: { ...prefix.env, ...extraEnv }, stdio: ['pipe', 'pipe', 'pipe'], detached: true,
  });
  let output = '';
  const waiters = [];
  const check = () => {
    for (const waiter of [...waiters]) {
      if (waiter.pattern.test(plainText(output))) {
        waiters.splice(waiters.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        waiter.resolve(true);
      }
    }
  };
  child.stdout.on('data', (chunk) => {
    output += chunk.toString('utf8');
    check();
  });
  child.stderr.on('data', (chunk) => {
    output += chunk.toString('utf8');
  });
  const kill = () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch (_) {}
  };
  const timer = setTimeout(kill, timeoutMs);
  const exited = new Promise((resolve) => child.on('close', (status, signal) => {
    clearTimeout(timer);
    for (const waiter of waiters.splice(0)) {
      clearTimeout(waiter.timer);
      waiter.resolve(waiter.pattern.test(plainText(output)));
    }
    resolve({ status, signal });
  }));
  return {
    text: () => plainText(output),
    // Resolves true once the terminal shows pattern, false after ms or at the end.
    waitFor(pattern, ms = 30000) {
      return new Promise((resolve) => {
        const waiter = { pattern, resolve };
        waiter.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(waiter), 1);
          resolve(false);
        }, ms);
        waiters.push(waiter);
        check();
      });
    },
    type(text) {
      child.stdin.write(text);
    },
    exited,
    kill,
  };
}

// Resolves to the outcome when the promise settles within ms, else to null.
function within(promise, ms) {
  return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve(null), ms).unref())]);
}

module.exports = { ROOT, BUILD, wineLoader, freshPrefix, russianLocale, inTerminal, plainText, within };

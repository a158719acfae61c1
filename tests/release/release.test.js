'use strict';
// The release files as a user gets them, in a minimal Debian 12 root (no
// compiler, no -dev package) with fake services on 127.0.0.1 outside it. The
// .deb must install there with apt-get (recommendations and all) and depend
// on exactly the packages of the libraries its binary needs and of the trust
// store; an https run then trusts an authority added the system's way
// (update-ca-certificates); then the Linux archive's binary, in that
// root with nothing added but those packages, must write the same reports as
// the normal build. scripts/test-release.sh prepares the root and sets:
//   TAVROLIN_BIN             the normal build's tavrolin, to compare with
//   TAVROLIN_RELEASE_DIST    the dist/ folder with the release files
//   TAVROLIN_RELEASE_ROOT    the Debian root (with /proc mounted)
//   TAVROLIN_RELEASE_LINUX   the unpacked archive's binary, as a path inside the root
//   TAVROLIN_RELEASE_DEB     the .deb, as a path inside the root
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { run, collect, assertReport } = require('../e2e/harness');
const { startService, startSecureService, demoRoutes } = require('../fake/webkassa');
const { makeCertificates } = require('../fake/certificates');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run scripts/test-release.sh`);
  return value;
}

const DIST = required('TAVROLIN_RELEASE_DIST');
const ROOT = required('TAVROLIN_RELEASE_ROOT');
const LINUX = required('TAVROLIN_RELEASE_LINUX');
const DEB = required('TAVROLIN_RELEASE_DEB');
const SOURCE = path.resolve(__dirname, '../..');
// chroot by its full path: the runs inside the root get a PATH of the root's own.
const CHROOT = ['/usr/sbin/chroot', '/sbin/chroot', '/usr/bin/chroot'].find((file) => fs.existsSync(file));

// The arguments demo.sh gives.
const DEMO_ARGS = ['-login', 'demo@example.kz', '-password', 'demo-password', '-apikey', 'demo-api-key',
  '-cashbox', 'SWK00032685'];

// A fresh directory inside the root, as [path outside, path inside].
function dirInRoot() {
  const outside = fs.mkdtempSync(path.join(ROOT, 'tmp', 'tavrolin-run-'));
  return [outside, '/' + path.relative(ROOT, outside)];
}

// Runs a program inside the root in a fresh directory with the same clean
// environment the harness gives the normal build (TZ, LANG, PATH).
async function runInRoot(bin, args, env = {}) {
  const [outside, inside] = dirInRoot();
  const result = await collect(CHROOT, [ROOT, '/bin/sh', '-c', 'cd "$1" && shift && exec "$@"', 'sh', inside, bin, ...args], {
    env: { PATH: '/usr/bin:/bin', TZ: 'TST-5', LANG: 'C.UTF-8', ...env },
  });
  result.log = null;
  const logPath = path.join(outside, 'tavrolin.log');
  if (fs.existsSync(logPath)) result.log = fs.readFileSync(logPath);
  return result;
}

// A command inside the root that must succeed within its time.
function inRoot(command, timeout) {
  return execFileSync(CHROOT, [ROOT, '/bin/sh', '-c', command], {
    env: { PATH: '/usr/sbin:/usr/bin:/sbin:/bin', DEBIAN_FRONTEND: 'noninteractive', LANG: 'C.UTF-8' },
    timeout,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

// The normal build's report with its time stamp turned back into TIME.
function stampless(bytes) {
  const text = bytes.toString('utf8');
  assert.match(text, /^Проба связи с ККМ — \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n/, `normal build's report:\n${text}`);
  return text.replace(/^(Проба связи с ККМ — )[^\n]*/, '$1TIME');
}

// Both runs end alike: same status, same stderr, and the same report on
// stdout and in tavrolin.log, time stamps aside.
function assertSameRun(released, normal) {
  assert.strictEqual(released.signal, null, 'the released binary ended by a signal');
  const report = stampless(normal.stdout);
  assertReport(normal.log, report, normal, "normal build's tavrolin.log");
  assertReport(released.stdout, report, released, 'stdout in the Debian root');
  assertReport(released.log, report, released, 'tavrolin.log in the Debian root');
  assert.strictEqual(released.stderr.toString('utf8'), normal.stderr.toString('utf8'), 'stderr');
  assert.strictEqual(released.status, normal.status, 'exit status');
  return report;
}

const version = /project\(tavrolin VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(SOURCE, 'CMakeLists.txt'), 'utf8'))[1];

test('release files: named by the project version, listed with their checksums', () => {
  const names = fs.readdirSync(DIST).sort();
  assert.deepStrictEqual(names, [
    'SHA256SUMS',
    `tavrolin-${version}-linux-x86_64.tar.gz`,
    `tavrolin-${version}-windows-x86.zip`,
    `tavrolin-${version}-windows-x86_64.zip`,
    `tavrolin_${version}_amd64.deb`,
  ]);
  const sums = fs.readFileSync(path.join(DIST, 'SHA256SUMS'), 'utf8');
  assert.deepStrictEqual(sums.trim().split('\n').map((line) => line.split(/\s+\*?/)[1]).sort(), names.slice(1));
  execFileSync('sha256sum', ['--check', '--strict', '--quiet', 'SHA256SUMS'], { cwd: DIST, timeout: 60000 });
});

// The user's guide of each platform as the release files must carry it: the
// source in packaging/ with the version put in; for Windows with a byte-order
// mark and CRLF line ends, for Notepad, naming the zip it comes in (arch).
function guide(platform, arch = 'x86_64') {
  const text = fs.readFileSync(path.join(SOURCE, 'packaging', `guide-${platform}.txt`), 'utf8')
    .replaceAll('@PROJECT_VERSION@', version).replaceAll('-windows-x86_64.zip', `-windows-${arch}.zip`);
  return platform === 'windows' ? Buffer.from('\ufeff' + text.replaceAll('\n', '\r\n'), 'utf8') : Buffer.from(text, 'utf8');
}

// What each guide must tell its reader, by the words that say it.
const GUIDE_TOPICS = {
  windows: [
    ['running from cmd', /^  tavrolin\.exe -login .* -password "ПАРОЛЬ"/m],
    ['running from PowerShell', /^  \.\\tavrolin\.exe -login .* -password 'ПАРОЛЬ'/m],
    ['a password with " or % in cmd', /set \/p P=.*\n[\s\S]*cmd \/v:on \/c "tavrolin\.exe .*-password "!P!"/],
    ['a password with " in each PowerShell', /PowerShell 5\.1:\s+-password 'it''s\\"a\$&'[\s\S]*7\.3 и новее: -password 'it''s"a\$&'/],
    ['where the log appears', /Где tavrolin\.log/],
    ['the proxy in cmd', /set "HTTPS_PROXY=/],
    ['the proxy in PowerShell', /\$env:HTTPS_PROXY = '/],
    ['what to send back', /Что прислать/],
    ['checking SHA256SUMS with certutil', new RegExp(`certutil -hashfile tavrolin-${version}-windows-x86(_64)?\\.zip SHA256`)],
    ['checking SHA256SUMS with Get-FileHash', new RegExp(`Get-FileHash \\.\\\\tavrolin-${version}-windows-x86(_64)?\\.zip`)],
  ],
  linux: [
    ['running', /^  \.\/tavrolin -login .* -password 'ПАРОЛЬ'/m],
    ['a password with a quote', /-password 'it'\\''s"a\$&'/],
    ['installing the .deb', new RegExp(`apt install \\./tavrolin_${version}_amd64\\.deb`)],
    ['where the log appears', /Где tavrolin\.log/],
    ['the proxy', /export HTTPS_PROXY=/],
    ['what to send back', /Что прислать/],
    ['checking SHA256SUMS', /sha256sum -c --ignore-missing SHA256SUMS/],
  ],
};

test('the guides: each release file carries its platform\'s guide in place of the README', () => {
  const debGuide = execFileSync('dpkg-deb', ['--fsys-tarfile', path.join(DIST, `tavrolin_${version}_amd64.deb`)], { timeout: 60000, maxBuffer: 1 << 26 });
  const cases = [
    { platform: 'linux', archive: `tavrolin-${version}-linux-x86_64.tar.gz`, program: 'tavrolin', list: ['tar', '-tzf'], cat: ['tar', '-xzOf'] },
    { platform: 'windows', archive: `tavrolin-${version}-windows-x86_64.zip`, program: 'tavrolin.exe', list: ['unzip', '-Z1'], cat: ['unzip', '-p'] },
    { platform: 'windows', arch: 'x86', archive: `tavrolin-${version}-windows-x86.zip`, program: 'tavrolin.exe', list: ['unzip', '-Z1'], cat: ['unzip', '-p'] },
  ];
  for (const { platform, arch, archive, program, list, cat } of cases) {
    const expected = guide(platform, arch);
    const text = expected.toString('utf8').replaceAll('\r\n', '\n');
    assert.doesNotMatch(text, /@[A-Z_]+@/, `guide-${platform}.txt: a placeholder left`);
    for (const [topic, pattern] of GUIDE_TOPICS[platform]) assert.match(text, pattern, `guide-${platform}.txt does not tell ${topic}`);

    const file = path.join(DIST, archive);
    const top = archive.replace(/\.(tar\.gz|zip)$/, '');
    const entries = execFileSync(list[0], [...list.slice(1), file], { encoding: 'utf8', timeout: 60000 })
      .split('\n').filter(Boolean).map((entry) => entry.replace(/\/$/, ''));
    for (const entry of entries) assert.ok(entry === top || entry.startsWith(`${top}/`), `${archive}: ${entry} outside ${top}/`);
    for (const wanted of [program, 'ПРОЧТИ.txt', 'notices/README.txt', 'notices/curl.txt', 'notices/zlib.txt']) {
      assert.ok(entries.includes(`${top}/${wanted}`), `${archive} lacks ${wanted}:\n${entries.join('\n')}`);
    }
    assert.ok(!entries.includes(`${top}/README.md`), `${archive} still carries the repository's README.md`);
    const packed = execFileSync(cat[0], [...cat.slice(1), file, `${top}/ПРОЧТИ.txt`], { timeout: 60000 });
    assert.ok(packed.equals(expected), `${archive}: ПРОЧТИ.txt differs from packaging/guide-${platform}.txt`);
  }
  const unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-guide-'));
  try {
    execFileSync('tar', ['-xf', '-', '-C', unpacked, './usr/share/doc/tavrolin/README'], { input: debGuide, timeout: 60000 });
    assert.ok(fs.readFileSync(path.join(unpacked, 'usr/share/doc/tavrolin/README')).equals(guide('linux')),
      'the .deb: /usr/share/doc/tavrolin/README differs from packaging/guide-linux.txt');
  } finally {
    fs.rmSync(unpacked, { recursive: true, force: true });
  }
});

// Every entry of a listing as [mode string, owner or null, path].
function listing(file) {
  if (file.endsWith('.zip')) {
    // zipinfo: "-rw-r--r--  2.0 unx  1234 b- defN 26-Dec-15 20:44 name"
    return execFileSync('unzip', ['-Z', '-s', file], { encoding: 'utf8', timeout: 60000 }).split('\n')
      .filter((line) => /^[-d]r/.test(line))
      .map((line) => { const fields = line.split(/\s+/); return [fields[0], null, fields.slice(8).join(' ').replace(/\/$/, '')]; });
  }
  const command = file.endsWith('.deb') ? ['dpkg-deb', '-c', file] : ['tar', '-tvzf', file];
  // "-rw-r--r-- root/root  1234 2026-12-15 20:44 ./path"
  return execFileSync(command[0], command.slice(1), { encoding: 'utf8', timeout: 60000 }).split('\n').filter(Boolean)
    .map((line) => { const fields = line.split(/\s+/); return [fields[0], fields[1], fields.slice(5).join(' ').replace(/\/$/, '')]; });
}

test('modes and owners: 755 for folders and programs, 644 for every other file, all root\'s', () => {
  // The binary in an archive's top folder, and in the package's /usr/bin.
  const programs = /^([^/]+\/tavrolin(\.exe)?|\.\/usr\/bin\/tavrolin)$/;
  for (const archive of [`tavrolin-${version}-linux-x86_64.tar.gz`, `tavrolin-${version}-windows-x86_64.zip`,
    `tavrolin-${version}-windows-x86.zip`, `tavrolin_${version}_amd64.deb`]) {
    const entries = listing(path.join(DIST, archive));
    assert.ok(entries.length > 5, `${archive}: ${entries.length} entries`);
    for (const [mode, owner, name] of entries) {
      const expected = mode.startsWith('d') ? 'drwxr-xr-x' : programs.test(name) ? '-rwxr-xr-x' : '-rw-r--r--';
      assert.strictEqual(mode, expected, `${archive}: ${name}`);
      if (owner !== null) assert.match(owner, /^(root\/root|0\/0)$/, `${archive}: ${name}`);
    }
  }
});

// The binaries of the release files as [name, bytes].
function releaseBinaries() {
  const deb = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-deb-'));
  try {
    execFileSync('dpkg-deb', ['-x', path.join(DIST, `tavrolin_${version}_amd64.deb`), deb], { timeout: 60000 });
    const windows = `tavrolin-${version}-windows-x86_64`;
    const windowsX86 = `tavrolin-${version}-windows-x86`;
    return [
      ['the 32-bit Windows zip\'s tavrolin.exe', execFileSync('unzip', ['-p', path.join(DIST, `${windowsX86}.zip`), `${windowsX86}/tavrolin.exe`], { timeout: 60000, maxBuffer: 1 << 26 })],
      ['the Linux archive\'s tavrolin', execFileSync('tar', ['-xzOf', path.join(DIST, `tavrolin-${version}-linux-x86_64.tar.gz`), `tavrolin-${version}-linux-x86_64/tavrolin`], { timeout: 60000, maxBuffer: 1 << 26 })],
      ['the Windows zip\'s tavrolin.exe', execFileSync('unzip', ['-p', path.join(DIST, `${windows}.zip`), `${windows}/tavrolin.exe`], { timeout: 60000, maxBuffer: 1 << 26 })],
      ['the .deb\'s tavrolin', fs.readFileSync(path.join(deb, 'usr/bin/tavrolin'))],
    ];
  } finally {
    fs.rmSync(deb, { recursive: true, force: true });
  }
}

test('no binary holds the path of the folder it was built in', () => {
  // Every build folder of the release lies in the source tree, or in TAVROLIN_DEPS_DIR.
  const folders = [SOURCE, process.env.TAVROLIN_DEPS_DIR].filter(Boolean).map((folder) => fs.realpathSync(folder));
  for (const [name, bytes] of releaseBinaries()) {
    for (const folder of folders) {
      for (const encoding of ['utf8', 'utf16le']) {
        const at = bytes.indexOf(Buffer.from(folder, encoding));
        const context = at < 0 ? '' : bytes.subarray(at, bytes.indexOf(0, at + 1)).toString(encoding).slice(0, 160);
        assert.strictEqual(at, -1, `${name} holds ${folder} (${encoding}): ${context}`);
      }
    }
  }
});

// A file compressed with gzip -9n: no name and no time in its header.
function gunzipReproducible(bytes, name) {
  assert.deepStrictEqual([...bytes.subarray(0, 3)], [0x1f, 0x8b, 8], `${name}: not gzip`);
  assert.strictEqual(bytes[3] & 0x08, 0, `${name}: the gzip header holds a file name`);
  assert.strictEqual(bytes.readUInt32LE(4), 0, `${name}: the gzip header holds a time`);
  return require('node:zlib').gunzipSync(bytes).toString('utf8');
}

test('the .deb\'s documents: changelog, copyright, manual page, lintian without complaint', () => {
  const deb = path.join(DIST, `tavrolin_${version}_amd64.deb`);
  const unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-deb-'));
  try {
    execFileSync('dpkg-deb', ['-x', deb, unpacked], { timeout: 60000 });
    const doc = path.join(unpacked, 'usr/share/doc/tavrolin');
    const maintainer = execFileSync('dpkg-deb', ['-f', deb, 'Maintainer'], { encoding: 'utf8', timeout: 60000 }).trim();
    assert.match(maintainer, /^[^<>@]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>$/, 'Maintainer');

    const changelog = gunzipReproducible(fs.readFileSync(path.join(doc, 'changelog.gz')), 'changelog.gz');
    assert.strictEqual(changelog, fs.readFileSync(path.join(SOURCE, 'packaging/changelog'), 'utf8'));
    assert.match(changelog, new RegExp(`^tavrolin \\(${version.replaceAll('.', '\\.')}\\) `), 'the changelog\'s latest entry is not for this version');
    assert.ok(changelog.includes(` -- ${maintainer}  `), 'the changelog is not signed by the Maintainer');

    const copyright = fs.readFileSync(path.join(doc, 'copyright'), 'utf8');
    assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m);
    assert.match(copyright, /^Files: \*\nCopyright: 2026 tavrolin developers\nLicense: Expat$/m);
    assert.match(copyright, /MIT License/);
    assert.match(copyright, /\/usr\/share\/doc\/tavrolin\/notices\//);
    // The licence text is the project's LICENSE, line for line.
    const license = fs.readFileSync(path.join(SOURCE, 'LICENSE'), 'utf8').split('\n').slice(4).join('\n').trim();
    const stanza = /^License: Expat\n((?: .*\n?)+)/m.exec(copyright.split('\n\n').at(-1))[1];
    assert.strictEqual(stanza.split('\n').map((line) => line.replace(/^ \.?/, '')).join('\n').trim(), license);

    // The manual page, in Russian, names every option the program knows.
    const manual = gunzipReproducible(fs.readFileSync(path.join(unpacked, 'usr/share/man/man1/tavrolin.1.gz')), 'tavrolin.1.gz');
    assert.match(manual, new RegExp(`^\\.TH TAVROLIN 1 "" "tavrolin ${version.replaceAll('.', '\\.')}"`, 'm'));
    for (const section of ['ИМЯ', 'ПАРАМЕТРЫ', '"КОДЫ ВЫХОДА"', '"ЧТО ПРИСЛАТЬ"']) assert.ok(manual.includes(`.SH ${section}\n`), section);
    // The usage text goes to standard error.
    const usage = spawnSync(path.join(ROOT, LINUX), ['-h'], { encoding: 'utf8', timeout: 30000 }).stderr;
    const options = [...usage.matchAll(/^ {2}-(\w+) string$/gm)].map((found) => found[1]);
    assert.ok(options.length >= 5, `usage:\n${usage}`);
    for (const option of options) assert.ok(manual.includes(`.BI \\-${option} "`), `the manual page lacks -${option}`);
    for (const code of ['0', '1', '2']) assert.ok(manual.includes(`.TP\n.B ${code}\n`), `the manual page lacks exit code ${code}`);

    // Every override in the package says why, in a comment above it.
    const overrides = fs.readFileSync(path.join(unpacked, 'usr/share/lintian/overrides/tavrolin'), 'utf8').split('\n');
    overrides.forEach((line, index) => {
      if (line.startsWith('tavrolin:')) assert.match(overrides[index - 1] ?? '', /^(#|tavrolin:)/, `override without a reason: ${line}`);
    });
    assert.ok(!overrides.some((line) => /hardening/.test(line)), 'hardening is not overridden');
  } finally {
    fs.rmSync(unpacked, { recursive: true, force: true });
  }

  // lintian: no error and no warning (the overrides above aside, which it applies itself).
  let report;
  try {
    report = execFileSync('lintian', ['--display-level', '>=warning', '--no-tag-display-limit', deb],
      { encoding: 'utf8', timeout: 600000, stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    report = `${error.stdout}${error.stderr}`;
  }
  const complaints = report.split('\n').filter((line) => /^[EW]: /.test(line));
  assert.deepStrictEqual(complaints, [], `lintian ${deb}:\n${report}`);
});

// The oldest glibc the Linux binary runs on, as its guide says.
test('the Linux guide names the oldest glibc the binary needs', () => {
  const claimed = /glibc (\d+\.\d+) или новее/.exec(guide('linux').toString('utf8'));
  assert.ok(claimed, 'guide-linux.txt names no glibc version');
  const symbols = execFileSync('readelf', ['--dyn-syms', '-W', path.join(ROOT, LINUX)], { encoding: 'utf8', timeout: 30000, maxBuffer: 1 << 26 });
  const versions = [...symbols.matchAll(/@GLIBC_(\d+)\.(\d+)/g)].map((found) => [Number(found[1]), Number(found[2])]);
  const [major, minor] = versions.reduce((a, b) => (a[0] > b[0] || (a[0] === b[0] && a[1] >= b[1]) ? a : b));
  assert.strictEqual(`${major}.${minor}`, claimed[1], 'the newest glibc symbol version the binary needs');
});

// The packages that own the shared libraries a binary names as needed (its
// own NEEDED entries, not theirs), found where ldd finds them on this machine.
function packagesNeededBy(binary) {
  const dynamic = execFileSync('readelf', ['-d', binary], { encoding: 'utf8', timeout: 30000 });
  const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((found) => found[1]);
  const paths = new Map();
  for (const line of execFileSync('ldd', [binary], { encoding: 'utf8', timeout: 30000 }).split('\n')) {
    const found = /^\s*(\S+)\s+=>\s*(\/\S+)/.exec(line);
    if (found) paths.set(found[1], found[2]);
    // The dynamic loader is listed by its path alone.
    const loader = /^\s*(\/\S+)\s+\(0x/.exec(line);
    if (loader) paths.set(path.basename(loader[1]), loader[1]);
  }
  const packages = new Set();
  for (const library of needed) {
    const file = paths.get(library);
    assert.ok(file, `ldd does not find ${library}`);
    let owner = null;
    for (const candidate of [file, fs.realpathSync(file)]) {
      try {
        owner = execFileSync('dpkg-query', ['-S', candidate], { encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'pipe', 'ignore'] })
          .split(':')[0];
        break;
      } catch (_) {}
    }
    assert.ok(owner, `no package owns ${file}`);
    packages.add(owner);
  }
  return [...packages].sort();
}

// glibc's own libraries: the only shared libraries the lean binary may name
// (libidn2 it opens at run time; its notices say so too).
const SHARED_ALLOWED = /^(linux-vdso|ld-linux-x86-64|libc|libm|libdl|libpthread|librt)\.so(\.|$)/;
// What the binary opens itself, beside what it names, and the system's trust
// store, which every https run reads: the packages the .deb must depend on too.
const OPENED_AT_RUN_TIME = ['libidn2-0', 'ca-certificates'];

test('the Linux binary: only glibc shared, everything else linked in as its notices say', () => {
  const binary = path.join(ROOT, LINUX);
  const libraries = execFileSync('ldd', [binary], { encoding: 'utf8', timeout: 30000 })
    .split('\n').map((line) => line.trim().split(/\s+/)[0]).filter(Boolean).map((file) => path.basename(file));
  for (const library of libraries) assert.match(library, SHARED_ALLOWED, `ldd ${binary}:\n${libraries.join('\n')}`);
  const dynamic = execFileSync('readelf', ['-d', binary], { encoding: 'utf8', timeout: 30000 });
  for (const [, needed] of dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)) {
    assert.match(needed, SHARED_ALLOWED, `the binary names ${needed}`);
  }
  assert.match(dynamic, /\(FLAGS\)\s+BIND_NOW/, 'the binary is linked without -z now');
  const index = fs.readFileSync(path.join(path.dirname(binary), 'notices', 'README.txt'), 'utf8');
  assert.match(index, /libidn2 and libunistring \(LGPL\), the system's too, are opened at run time/);
  for (const notice of ['curl.txt', 'openssl.txt', 'nghttp2.txt', 'zlib.txt', 'gcc-runtime.txt']) {
    assert.ok(index.includes(notice), `notices/README.txt does not name ${notice}:\n${index}`);
    assert.ok(fs.statSync(path.join(path.dirname(binary), 'notices', notice)).size > 0, notice);
  }
});

test('the .deb: installs with apt-get in the minimal root, depends on what its binary needs, runs the demo', async (t) => {
  const debOutside = path.join(ROOT, DEB);
  const unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-deb-'));
  let named;
  try {
    execFileSync('dpkg-deb', ['-x', debOutside, unpacked], { timeout: 60000 });
    const depends = execFileSync('dpkg-deb', ['-f', debOutside, 'Depends'], { encoding: 'utf8', timeout: 60000 }).trim();
    named = depends.split(',').map((item) => item.trim().split(/[\s(|]/)[0]).filter(Boolean).sort();
    const needed = [...new Set([...packagesNeededBy(path.join(unpacked, 'usr/bin/tavrolin')), ...OPENED_AT_RUN_TIME])].sort();
    assert.deepStrictEqual(named, needed, `Depends: ${depends}`);
    const archived = fs.readFileSync(path.join(ROOT, LINUX));
    assert.ok(fs.readFileSync(path.join(unpacked, 'usr/bin/tavrolin')).equals(archived), 'the .deb and the Linux archive carry different binaries');
  } finally {
    fs.rmSync(unpacked, { recursive: true, force: true });
  }

  inRoot('apt-get update -qq', 300000);
  const deb = path.basename(DEB);
  // As a user installs it: apt-get's defaults, recommendations included.
  const output = inRoot(`cd ${path.dirname(DEB)} && apt-get install -y ./${deb}`, 600000);
  const added = /The following NEW packages will be installed:\n((?:\s+.*\n)+)/.exec(output);
  const newPackages = added ? added[1].trim().split(/\s+/) : [];
  t.diagnostic(`apt-get installed: ${newPackages.join(' ')}`);
  // Nothing but the package, what it depends on and what those need in turn
  // (Debian's minimal root has most of that already).
  const needs = inRoot(`apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances ${named.join(' ')}`, 120000)
    .split('\n').map((line) => line.replace(/^\s*(\|?(Pre)?Depends|Recommends):\s*/, '').replace(/[<>]/g, '').trim().split(':')[0]);
  assert.ok(newPackages.includes('tavrolin'), output);
  for (const name of newPackages) assert.ok(name === 'tavrolin' || needs.includes(name), `apt-get also installed ${name}`);
  const installed = inRoot('dpkg-query -L tavrolin', 30000).split('\n');
  for (const file of ['/usr/bin/tavrolin', '/usr/share/doc/tavrolin/README', '/usr/share/doc/tavrolin/changelog.gz',
    '/usr/share/doc/tavrolin/copyright', '/usr/share/man/man1/tavrolin.1.gz', '/usr/share/doc/tavrolin/notices/README.txt']) {
    assert.ok(installed.includes(file), `the package does not install ${file}`);
  }

  const service = await startService(demoRoutes());
  try {
    const args = ['-addr', service.addr, ...DEMO_ARGS];
    const normal = await run({ args });
    const released = await runInRoot('tavrolin', args);
    const report = assertSameRun(released, normal);
    assert.ok(report.includes('  вход есть, токен получен'), report);
  } finally {
    await service.close();
  }

  // https with the system's own trust store: the test authority added the
  // way a machine's administrator adds one, nothing set for the run.
  const certificates = makeCertificates();
  const secure = await startSecureService(certificates.trusted);
  try {
    fs.copyFileSync(certificates.env.SSL_CERT_FILE, path.join(ROOT, 'usr/local/share/ca-certificates/tavrolin-test-ca.crt'));
    inRoot('update-ca-certificates', 120000);
    const args = ['-addr', secure.addr, ...DEMO_ARGS];
    const normal = await run({ args, env: certificates.env });
    const released = await runInRoot('tavrolin', args);
    const report = assertSameRun(released, normal);
    assert.strictEqual(released.status, 0, report);
    assert.ok(report.includes('  вход есть, токен получен'), report);
  } finally {
    await secure.close();
    certificates.remove();
  }
});

test('the Linux guide\'s recipe for a hidden password passes it on with its blanks', () => {
  const guide = fs.readFileSync(path.join(path.dirname(path.join(ROOT, LINUX)), 'ПРОЧТИ.txt'), 'utf8');
  const recipe = guide.split('\n').map((line) => line.trim()).find((line) => /\bread -\w*s/.test(line));
  assert.ok(recipe, 'the guide has no read recipe');
  // The recipe's own line in the root's bash; the password comes on stdin.
  for (const password of ['  two blanks either side  ', '\tтаб и пробел ', 'back\\slash']) {
    const output = execFileSync(CHROOT, [ROOT, '/bin/bash', '-c', `${recipe}\nprintf '[%s]' "$P"`], {
      input: `${password}\n`, encoding: 'utf8', timeout: 30000, env: { PATH: '/usr/bin:/bin', LANG: 'C.UTF-8' },
    });
    assert.strictEqual(output, `\n[${password}]`, recipe);
  }
});

// Runs after the .deb test: the root then holds what the package's
// dependencies brought in and nothing else. The three whole runs: the demo over http, a full run over https with the
// test authority as the only trusted one, and a server whose certificate that
// authority did not sign.
test('the Linux archive in a minimal Debian 12 root: the same reports as the normal build', async (t) => {
  const certificates = makeCertificates();
  const [caOutside, caInside] = dirInRoot();
  fs.copyFileSync(certificates.env.SSL_CERT_FILE, path.join(caOutside, 'test-ca.pem'));
  fs.mkdirSync(path.join(caOutside, 'no-certificates'));
  const rootTrust = { SSL_CERT_FILE: `${caInside}/test-ca.pem`, SSL_CERT_DIR: `${caInside}/no-certificates` };
  const cases = [
    { name: 'demo over http', start: () => startService(demoRoutes()), signsIn: true },
    { name: 'full run over https', start: () => startSecureService(certificates.trusted), signsIn: true },
    { name: 'https, certificate from another authority', start: () => startSecureService(certificates.untrusted), signsIn: false },
  ];
  try {
    for (const { name, start, signsIn } of cases) {
      await t.test(name, async () => {
        const service = await start();
        try {
          const args = ['-addr', service.addr, ...DEMO_ARGS];
          const normal = await run({ args, env: certificates.env });
          const released = await runInRoot(LINUX, args, rootTrust);
          const report = assertSameRun(released, normal);
          assert.strictEqual(normal.status, 0);
          assert.strictEqual(report.includes('  вход есть, токен получен'), signsIn, report);
          if (!signsIn) assert.match(report, /certificate signed by unknown authority/);
          if (service.requests[0]?.httpVersion) {
            // Both binaries chose the same protocol by ALPN, request for request.
            const protocols = service.requests.map((request) => request.httpVersion);
            const half = protocols.length / 2;
            assert.deepStrictEqual(protocols.slice(half), protocols.slice(0, half));
            t.diagnostic(`${name}: protocols ${protocols.join(' ')}`);
          }
        } finally {
          await service.close();
        }
      });
    }
    await t.test('a host name with non-ASCII letters', async () => {
      // libidn2, which the binary opens only for such a name, is found in the
      // root: the name is looked up in Punycode.
      const released = await runInRoot(LINUX, ['-addr', 'http://bücher.invalid', ...DEMO_ARGS], rootTrust);
      assert.match(released.stdout.toString('utf8'), /lookup xn--bcher-kva\.invalid: /);
    });
  } finally {
    certificates.remove();
  }
});

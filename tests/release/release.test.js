'use strict';
// The release files as a user gets them, in a minimal Debian 12 root (no
// compiler, no -dev package) with fake services on 127.0.0.1 outside it. The
// .deb must install there with apt-get and depend on exactly the packages of
// the libraries its binary needs; then the Linux archive's binary, in that
// root with nothing added but those packages, must write the same reports as
// the normal build. scripts/test-release.sh prepares the root and sets:
//   TAVROLIN_BIN             the normal build's tavrolin, to compare with
//   TAVROLIN_RELEASE_DIST    the dist/ folder with the release files
//   TAVROLIN_RELEASE_ROOT    the Debian root (with /proc mounted)
//   TAVROLIN_RELEASE_LINUX   the unpacked archive's binary, as a path inside the root
//   TAVROLIN_RELEASE_DEB     the .deb, as a path inside the root
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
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
    `tavrolin-${version}-windows-x86_64.zip`,
    `tavrolin_${version}_amd64.deb`,
  ]);
  const sums = fs.readFileSync(path.join(DIST, 'SHA256SUMS'), 'utf8');
  assert.deepStrictEqual(sums.trim().split('\n').map((line) => line.split(/\s+\*?/)[1]).sort(), names.slice(1));
  execFileSync('sha256sum', ['--check', '--strict', '--quiet', 'SHA256SUMS'], { cwd: DIST, timeout: 60000 });
});

test('archives: one top directory with the program, README.md and the notices', () => {
  const readme = fs.readFileSync(path.join(SOURCE, 'README.md'));
  const cases = [
    { archive: `tavrolin-${version}-linux-x86_64.tar.gz`, program: 'tavrolin', list: ['tar', '-tzf'], cat: ['tar', '-xzOf'] },
    { archive: `tavrolin-${version}-windows-x86_64.zip`, program: 'tavrolin.exe', list: ['unzip', '-Z1'], cat: ['unzip', '-p'] },
  ];
  for (const { archive, program, list, cat } of cases) {
    const file = path.join(DIST, archive);
    const top = archive.replace(/\.(tar\.gz|zip)$/, '');
    const entries = execFileSync(list[0], [...list.slice(1), file], { encoding: 'utf8', timeout: 60000 })
      .split('\n').filter(Boolean).map((entry) => entry.replace(/\/$/, ''));
    for (const entry of entries) assert.ok(entry === top || entry.startsWith(`${top}/`), `${archive}: ${entry} outside ${top}/`);
    for (const wanted of [program, 'README.md', 'notices/README.txt', 'notices/curl.txt', 'notices/zlib.txt']) {
      assert.ok(entries.includes(`${top}/${wanted}`), `${archive} lacks ${wanted}:\n${entries.join('\n')}`);
    }
    const packedReadme = execFileSync(cat[0], [...cat.slice(1), file, `${top}/README.md`], { timeout: 60000 });
    assert.ok(packedReadme.equals(readme), `${archive}: README.md differs from the source tree's`);
  }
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
// What the binary opens itself, beside what it names: the packages the .deb must depend on too.
const OPENED_AT_RUN_TIME = ['libidn2-0'];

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
  const output = inRoot(`cd ${path.dirname(DEB)} && apt-get install -y --no-install-recommends ./${deb}`, 600000);
  const added = /The following NEW packages will be installed:\n((?:\s+.*\n)+)/.exec(output);
  const newPackages = added ? added[1].trim().split(/\s+/) : [];
  t.diagnostic(`apt-get installed: ${newPackages.join(' ')}`);
  // Nothing but the package and what it depends on (Debian's minimal root has most of that already).
  assert.ok(newPackages.includes('tavrolin'), output);
  for (const name of newPackages) assert.ok(name === 'tavrolin' || named.includes(name), `apt-get also installed ${name}`);
  const installed = inRoot('dpkg-query -L tavrolin', 30000).split('\n');
  for (const file of ['/usr/bin/tavrolin', '/usr/share/doc/tavrolin/README.md', '/usr/share/doc/tavrolin/notices/README.txt']) {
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

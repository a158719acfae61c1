'use strict';
// scripts/deps/apt-source-config.sh on the apt configurations a machine can
// have: the private configuration names Debian's main and security archives
// for a suite, whatever the machine's apt holds, or says what is missing.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SCRIPT = path.resolve(__dirname, '../../scripts/deps/apt-source-config.sh');
const KEYRING = '/usr/share/keyrings/debian-archive-keyring.gpg';

function configure({ osRelease, sourcesList = '', deb822 = '', env = {} }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-apt-'));
  try {
    fs.mkdirSync(path.join(dir, 'etc/sources.list.d'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'etc/sources.list'), sourcesList);
    if (deb822) fs.writeFileSync(path.join(dir, 'etc/sources.list.d/debian.sources'), deb822);
    fs.writeFileSync(path.join(dir, 'os-release'), osRelease);
    const result = spawnSync('bash', [SCRIPT, path.join(dir, 'out'), 'trixie'], {
      encoding: 'utf8',
      timeout: 30000,
      env: { PATH: process.env.PATH, TAVROLIN_APT_ETC: path.join(dir, 'etc'), TAVROLIN_OS_RELEASE: path.join(dir, 'os-release'), ...env },
    });
    const read = (file) => {
      const full = path.join(dir, 'out', file);
      return fs.existsSync(full) ? fs.readFileSync(full, 'utf8') : null;
    };
    return { ...result, main: read('main/debian-trixie.sources'), security: read('security/debian-trixie-security.sources') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const entry = (uri, suite) =>
  `Types: deb deb-src\nURIs: ${uri}\nSuites: ${suite}\nComponents: main\nSigned-By: ${KEYRING}\n`;
const BOOKWORM = 'ID=debian\nVERSION_CODENAME=bookworm\n';
const UBUNTU = 'ID=ubuntu\nID_LIKE=debian\nVERSION_CODENAME=noble\n';

test('the private apt configuration for each kind of machine', { skip: !fs.existsSync(KEYRING) && 'no Debian archive keyring here' }, async (t) => {
  const cases = [
    {
      name: 'Debian 12 with a security line (one-line format)',
      osRelease: BOOKWORM,
      sourcesList: 'deb http://mirror.test/debian bookworm main\ndeb http://security.test/debian-security bookworm-security main\n',
      main: entry('http://mirror.test/debian', 'trixie'),
      security: entry('http://security.test/debian-security', 'trixie-security'),
      said: '',
    },
    {
      name: 'Debian 12 whose apt names no security suite: derived beside the main archive',
      osRelease: BOOKWORM,
      deb822: 'Types: deb\nURIs: http://mirror.test/debian/\nSuites: bookworm\nComponents: main\n',
      main: entry('http://mirror.test/debian/', 'trixie'),
      security: entry('http://mirror.test/debian-security', 'trixie-security'),
      said: 'apt-source-config: no security suite configured; using http://mirror.test/debian-security trixie-security, beside http://mirror.test/debian/ by Debian\'s convention\n',
    },
    {
      name: 'a security entry that is switched off does not count',
      osRelease: BOOKWORM,
      deb822: 'Types: deb\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\n\n' +
        'Enabled: no\nTypes: deb\nURIs: http://elsewhere.test/debian-security\nSuites: bookworm-security\nComponents: main\n',
      main: entry('http://mirror.test/debian', 'trixie'),
      security: entry('http://mirror.test/debian-security', 'trixie-security'),
      said: /using http:\/\/mirror\.test\/debian-security trixie-security/,
    },
    {
      name: 'Ubuntu without a Debian archive named: says which setting to give',
      osRelease: UBUNTU,
      sourcesList: 'deb http://archive.test/ubuntu noble main\n',
      status: 1,
      said: /this system \(ubuntu\) has no Debian archive of its own: set TAVROLIN_DEBIAN_ARCHIVE/,
    },
    {
      name: 'Ubuntu with TAVROLIN_DEBIAN_ARCHIVE',
      osRelease: UBUNTU,
      sourcesList: 'deb http://archive.test/ubuntu noble main\n',
      env: { TAVROLIN_DEBIAN_ARCHIVE: 'http://mirror.test/debian' },
      main: entry('http://mirror.test/debian', 'trixie'),
      security: entry('http://mirror.test/debian-security', 'trixie-security'),
      said: /by Debian's convention\n$/,
    },
    {
      name: 'a main archive not named .../debian: the security archive cannot be guessed',
      osRelease: BOOKWORM,
      sourcesList: 'deb http://mirror.test/pool-of-debian bookworm main\n',
      status: 1,
      said: /does not end in \/debian; set TAVROLIN_DEBIAN_SECURITY_ARCHIVE/,
    },
  ];
  for (const wanted of cases) {
    await t.test(wanted.name, () => {
      const result = configure(wanted);
      assert.strictEqual(result.status, wanted.status ?? 0, result.stderr);
      if (typeof wanted.said === 'string') assert.strictEqual(result.stderr, wanted.said);
      else assert.match(result.stderr, wanted.said);
      if ((wanted.status ?? 0) === 0) {
        assert.strictEqual(result.main, wanted.main);
        assert.strictEqual(result.security, wanted.security);
      }
    });
  }
});

'use strict';
// The documents each build form installs say what is true of it: the lean
// build (libraries linked in, their notices beside the binary) and the
// packager's build against the distribution's shared libcurl (nothing linked
// in, no notices, no release guide). Configured only, from this source tree.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SOURCE = path.resolve(__dirname, '../..');

// The files cmake --install would put under share/, and the made documents.
function configured(lean) {
  const build = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-documents-'));
  try {
    const options = ['-S', SOURCE, '-B', build, '-DTAVROLIN_TESTS=OFF', `-DTAVROLIN_LEAN=${lean ? 'ON' : 'OFF'}`];
    // The lean form takes the libraries the source tree's own build fetched and made.
    if (lean) options.push(`-DTAVROLIN_DEPS_DIR=${path.join(SOURCE, 'build-deps')}`);
    execFileSync('cmake', options, { stdio: 'ignore', timeout: 600000 });
    const script = fs.readFileSync(path.join(build, 'cmake_install.cmake'), 'utf8');
    const installed = [...script.matchAll(/file\(INSTALL DESTINATION "\$\{CMAKE_INSTALL_PREFIX\}\/([^"]+)" TYPE (FILE|DIRECTORY)([^)]*)\)/g)]
      .flatMap(([, destination, type, rest]) => {
        const renamed = /RENAME "([^"]+)"/.exec(rest);
        if (renamed) return [`${destination}/${renamed[1]}`];
        // A directory given with a trailing slash installs its contents into the destination.
        return [...rest.matchAll(/"([^"]+)"/g)]
          .map(([, file]) => (type === 'DIRECTORY' && file.endsWith('/') ? destination : `${destination}/${path.basename(file)}`));
      });
    const made = (name) => fs.readFileSync(path.join(build, 'packaging', name), 'utf8');
    return { installed, copyright: made('copyright'), manual: made('tavrolin.1') };
  } finally {
    fs.rmSync(build, { recursive: true, force: true });
  }
}

test('the documents each build form installs', async (t) => {
  await t.test("packager's build: nothing it installs claims libraries linked in", () => {
    const { installed, copyright, manual } = configured(false);
    assert.deepStrictEqual(installed.filter((file) => file.startsWith('share/')).sort(), [
      'share/doc/tavrolin/changelog.gz', 'share/doc/tavrolin/copyright', 'share/man/man1/tavrolin.1.gz']);
    for (const text of [copyright, manual]) {
      assert.doesNotMatch(text, /notices|linked statically|входят в программу/);
    }
    assert.match(copyright, /^Comment: The program's own code is under the MIT License \("Expat" in this\n format's names\)\.\n\n/m);
  });
  const leanBuilt = fs.existsSync(path.join(SOURCE, 'build-deps'));
  await t.test('lean build: the guide, the notices and what they name', { skip: !leanBuilt && 'no lean build here' }, () => {
    const { installed, copyright, manual } = configured(true);
    for (const file of ['share/doc/tavrolin/README', 'share/doc/tavrolin/notices', 'share/doc/tavrolin/copyright',
      'share/lintian/overrides/tavrolin']) {
      assert.ok(installed.includes(file), `${file} not in ${installed.join(' ')}`);
    }
    assert.match(copyright, /carries libcurl, OpenSSL, nghttp2, zlib and\n GCC's C\+\+ runtime, linked statically/);
    assert.match(manual, /\/usr\/share\/doc\/tavrolin\/notices\//);
  });
});

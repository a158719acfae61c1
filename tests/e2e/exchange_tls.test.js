'use strict';
// Exchanges over HTTPS against fakes on 127.0.0.1 whose certificates come from
// a throw-away authority: HTTP/1.1 and HTTP/2 chosen by ALPN, certificate
// checks, and the refused redirect from https to http.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { makeCertificates } = require('../fake/certificates');
const { startRawServer } = require('../fake/raw_server');
const { startH2Server } = require('../fake/h2_server');
const { runPost } = require('../fake/post_driver');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const noReply = '—';
const body = '{"Login":"user","Password":"secret"}';
let certificates;

before(() => {
  certificates = makeCertificates();
});
after(() => certificates.remove());

const ok = (text) => `HTTP/1.1 200 OK\r\nContent-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;

describe('HTTPS with HTTP/1.1', () => {
  test('same request bytes as over plain HTTP, connection reused', async () => {
    const server = await startRawServer({ replies: [ok('{}')], tls: certificates.trusted });
    try {
      const url = `https://127.0.0.1:${server.port}/api/Authorize`;
      const { exchanges } = await runPost({ url, apiKey: 'k', env: certificates.env, repeat: 2 });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{}'], ['200 OK', '{}']]);
      assert.equal(server.connections, 1);
      assert.match(server.requests[0].text, new RegExp([
        '^POST /api/Authorize HTTP/1\\.1', `Host: 127\\.0\\.0\\.1:${server.port}`, 'User-Agent: tavrolin/[0-9.]+',
        `Content-Length: ${body.length}`, 'Apikey: k', 'Content-Type: application/json', 'X-Api-Key: k',
        'Accept-Encoding: gzip', '', `${body.replace(/[{}]/g, '\\$&')}$`].join('\\r\\n')));
    } finally {
      await server.close();
    }
  });

  test('certificate from another authority', async () => {
    const server = await startRawServer({ replies: [ok('{}')], tls: certificates.untrusted });
    try {
      const url = `https://127.0.0.1:${server.port}/api/Authorize`;
      const { exchanges } = await runPost({ url, env: certificates.env });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply,
        `связи нет: Post "${url}": tls: failed to verify certificate: x509: certificate signed by unknown authority`]]);
      assert.equal(server.requests.length, 0);
    } finally {
      await server.close();
    }
  });

  test('certificate for another name', async () => {
    const server = await startRawServer({ replies: [ok('{}')], tls: certificates.otherName });
    try {
      const url = `https://localhost:${server.port}/api/Authorize`;
      const { exchanges } = await runPost({ url, env: certificates.env });
      assert.deepEqual(exchanges.map((e) => e.status), [noReply]);
      assert.equal(exchanges[0].text,
        `связи нет: Post "${url}": tls: failed to verify certificate: x509: certificate is not valid for localhost`);
      assert.equal(server.requests.length, 0);
    } finally {
      await server.close();
    }
  });

  test('a redirect from https to http is refused', async () => {
    const plain = await startRawServer({ replies: [ok('would see the key')] });
    const server = await startRawServer({
      replies: [`HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:${plain.port}/x\r\nContent-Length: 0\r\n\r\n`],
      tls: certificates.trusted,
    });
    try {
      const url = `https://u:pw@127.0.0.1:${server.port}/api/Authorize`;
      const { exchanges } = await runPost({ url, apiKey: 'k', env: certificates.env });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply,
        `связи нет: Post "https://u:***@127.0.0.1:${server.port}/api/Authorize": refused redirect from https to http`]]);
      assert.equal(plain.connections, 0);
    } finally {
      await server.close();
      await plain.close();
    }
  });
});

describe('HTTPS with HTTP/2', () => {
  const cases = [
    { status: 200, body: ' {"Data":{}} ', expected: ['200 OK', '{"Data":{}}'] },
    { status: 401, body: '{"Errors":[]}', expected: ['401 Unauthorized', '{"Errors":[]}'] },
    { status: 299, body: '', expected: ['299 ', ''] },
  ];
  for (const c of cases) {
    test(`status ${c.status}`, async () => {
      const server = await startH2Server({ ...certificates.trusted, reply: () => ({ status: c.status, body: c.body }) });
      try {
        const url = `https://127.0.0.1:${server.port}/api/Cashbox/State`;
        const { exchanges } = await runPost({ url, apiKey: ' k ', env: certificates.env, repeat: 2 });
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [c.expected, c.expected]);
        assert.equal(server.sessions, 1, 'the connection serves the second exchange');
        const { headers, body: sent } = server.requests[0];
        assert.equal(sent, body);
        const names = Object.keys(headers).filter((n) => !n.startsWith(':')).sort();
        assert.deepEqual(names, ['accept-encoding', 'apikey', 'content-length', 'content-type', 'user-agent', 'x-api-key']);
        assert.deepEqual([headers[':method'], headers[':scheme'], headers[':authority'], headers[':path']],
          ['POST', 'https', `127.0.0.1:${server.port}`, '/api/Cashbox/State']);
        assert.deepEqual([headers.apikey, headers['x-api-key'], headers['content-type'], headers['accept-encoding'],
          headers['content-length']], ['k', 'k', 'application/json', 'gzip', String(body.length)]);
        assert.match(headers['user-agent'], /^tavrolin\/[0-9.]+$/);
      } finally {
        await server.close();
      }
    });
  }
});

// The system's store, as a user's machine has it: neither SSL_CERT_FILE nor
// SSL_CERT_DIR set, /etc/ssl/certs replaced in a private mount namespace by a
// directory that holds the test authority as a bundle, under its hashed name,
// or both; or, as a corporate authority is often added, appended to the
// bundle beside a hashed directory that lacks it (another authority is hashed
// there); or hashed beside a damaged bundle, which shows the bundle is left
// alone while the directory serves.
describe('HTTPS with the system trust store', () => {
  const mountable = spawnSync('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs tmpfs /mnt'], { timeout: 10000 }).status === 0;
  const systemStore = { SSL_CERT_FILE: undefined, SSL_CERT_DIR: undefined };
  let stores;

  before(() => {
    if (!mountable) return;
    stores = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-store-'));
    const authority = certificates.env.SSL_CERT_FILE;
    const bystander = path.join(stores, 'bystander.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', path.join(stores, 'bystander.key'), '-out', bystander, '-days', '2', '-subj', '/CN=bystander authority'],
    { stdio: 'ignore', timeout: 30000 });
    const forms = {
      both: { hashed: [authority], bundle: [authority] },
      hashed: { hashed: [authority] },
      bundle: { bundle: [authority] },
      appended: { hashed: [bystander], bundle: [bystander, authority] },
      'hashed, bundle damaged': { hashed: [authority], bundle: [] },
    };
    for (const [form, { hashed = [], bundle }] of Object.entries(forms)) {
      const dir = path.join(stores, form);
      fs.mkdirSync(dir);
      hashed.forEach((file, i) => fs.copyFileSync(file, path.join(dir, `authority-${i}.pem`)));
      if (hashed.length > 0) execFileSync('openssl', ['rehash', dir], { stdio: 'ignore', timeout: 30000 });
      if (bundle) {
        const text = bundle.length > 0 ? bundle.map((file) => fs.readFileSync(file)) : [Buffer.from('not a certificate\n')];
        fs.writeFileSync(path.join(dir, 'ca-certificates.crt'), Buffer.concat(text));
      }
    }
  });
  after(() => stores && fs.rmSync(stores, { recursive: true, force: true }));

  const underStore = (form) => ['unshare', '-m', 'sh', '-c',
    'mount --bind "$0" /etc/ssl/certs && exec "$@"', path.join(stores, form)];

  const cases = [
    { form: 'both', tls: 'trusted', expected: ['200 OK', '{}'] },
    { form: 'hashed', tls: 'trusted', expected: ['200 OK', '{}'] },
    { form: 'bundle', tls: 'trusted', expected: ['200 OK', '{}'] },
    { form: 'both', tls: 'untrusted', refused: true },
    { form: 'hashed', tls: 'untrusted', refused: true },
    { form: 'appended', tls: 'trusted', expected: ['200 OK', '{}'] },
    { form: 'appended', tls: 'untrusted', refused: true },
    { form: 'hashed, bundle damaged', tls: 'trusted', expected: ['200 OK', '{}'] },
  ];
  for (const c of cases) {
    test(`${c.tls} certificate, store as ${c.form}`, { skip: !mountable && 'private mount namespaces are not available' },
      async () => {
        const server = await startRawServer({ replies: [ok('{}')], tls: certificates[c.tls] });
        try {
          const url = `https://localhost:${server.port}/api/Authorize`;
          const { exchanges } = await runPost({ url, env: systemStore, prefix: underStore(c.form) });
          const expected = c.refused ? [noReply,
            `связи нет: Post "${url}": tls: failed to verify certificate: x509: certificate signed by unknown authority`]
            : c.expected;
          assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [expected]);
        } finally {
          await server.close();
        }
      });
  }
});

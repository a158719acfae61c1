'use strict';
// tavrolin.exe's TLS under Wine: OpenSSL speaks TLS (1.3, HTTP/2 by ALPN) and
// Windows' chain engine judges the server's certificates. The test authority
// is added to the Wine prefix's trusted roots the way an administrator adds
// one (trust_root.exe); the Linux tavrolin trusts it through SSL_CERT_FILE.
// Each run writes the same report as the Linux one, refusals included:
// another authority, an expired certificate, a name the certificate lacks.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const http2 = require('node:http2');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { demoRoutes } = require('../fake/webkassa');
const { makeCertificates } = require('../fake/certificates');
const { EXE, runWindows, runLinux, withoutStamp, assertSameBytes } = require('./wine');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run scripts/test-windows.sh`);
  return value;
}
const TRUST_ROOT = required('TAVROLIN_TRUST_ROOT');

function openssl(dir, args) {
  execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
}

// Server certificates signed by the trusted test authority: one that expired
// in 2020, and one valid only for service.test.
function moreCertificates(certificates) {
  const dir = path.dirname(certificates.env.SSL_CERT_FILE);
  const authority = { cert: certificates.env.SSL_CERT_FILE, key: path.join(dir, 'trusted.key') };
  fs.writeFileSync(path.join(dir, 'index.txt'), '');
  fs.writeFileSync(path.join(dir, 'serial'), '1000\n');
  fs.writeFileSync(path.join(dir, 'ca.cnf'), [
    '[ca]', 'default_ca = test', '[test]', 'database = index.txt', 'new_certs_dir = .', 'serial = serial',
    'default_md = sha256', 'policy = any', 'unique_subject = no', '[any]', 'commonName = supplied', ''].join('\n'));
  const made = {};
  const kinds = {
    expired: { names: 'DNS:localhost,IP:127.0.0.1', dates: ['-startdate', '20200101000000Z', '-enddate', '20200102000000Z'] },
    otherName: { names: 'DNS:service.test', dates: ['-days', '2'] },
  };
  for (const [kind, { names, dates }] of Object.entries(kinds)) {
    fs.writeFileSync(path.join(dir, `${kind}.ext`), `subjectAltName=${names}\nbasicConstraints=CA:FALSE\n`);
    openssl(dir, ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', `${kind}.key`, '-out', `${kind}.csr`, '-subj', `/CN=${kind}`]);
    openssl(dir, ['ca', '-batch', '-config', 'ca.cnf', '-cert', authority.cert, '-keyfile', authority.key,
      '-in', `${kind}.csr`, '-out', `${kind}.pem`, '-extfile', `${kind}.ext`, ...dates]);
    made[kind] = { key: fs.readFileSync(path.join(dir, `${kind}.key`)), cert: fs.readFileSync(path.join(dir, `${kind}.pem`)) };
  }
  return made;
}

// The fake service over TLS, HTTP/2 or HTTP/1.1 as the client chooses, noting
// each request's protocol and TLS version.
function startService(certificate) {
  const routes = demoRoutes();
  const requests = [];
  const sockets = new Set();
  const server = http2.createSecureServer({ ...certificate, allowHTTP1: true }, (req, res) => {
    const socket = req.stream ? req.stream.session.socket : req.socket;
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({ httpVersion: req.httpVersion, tls: socket.getProtocol() });
      const route = routes[req.url];
      const answer = route ? route({ body: Buffer.concat(chunks).toString('utf8') }) : { status: 404, body: '' };
      res.writeHead(answer.status, { 'content-type': 'application/json; charset=utf-8' });
      res.end(answer.body);
    });
  });
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      requests,
      close() {
        for (const socket of sockets) socket.destroy();
        return new Promise((done) => server.close(() => done()));
      },
    }));
  });
}

function trustRoot(action, file) {
  execFileSync('wine', [TRUST_ROOT, action, file], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120000 });
}

const ARGS = ['-login', 'shop@example.kz', '-password', 'secret', '-cashbox', 'SWK00031'];

test('TLS under Wine: OpenSSL with Windows\' chain engine, as on Linux', async (t) => {
  const certificates = makeCertificates();
  let added = false;
  const cases = [
    { name: 'a certificate from the authority the prefix trusts', certificate: 'trusted', host: '127.0.0.1', signsIn: true },
    { name: 'the same by host name', certificate: 'trusted', host: 'localhost', signsIn: true },
    { name: 'another authority', certificate: 'untrusted', host: '127.0.0.1',
      cause: 'tls: failed to verify certificate: x509: certificate signed by unknown authority' },
    { name: 'an expired certificate', certificate: 'expired', host: 'localhost',
      cause: 'tls: failed to verify certificate: x509: certificate has expired or is not yet valid' },
    { name: 'a name the certificate lacks', certificate: 'otherName', host: 'localhost', cause: /localhost/ },
  ];
  try {
    const more = moreCertificates(certificates);
    Object.assign(certificates, more);
    // Before it is added, the prefix does not trust the authority: what
    // trusts it below is the root store.
    const before = await startService(certificates.trusted);
    try {
      const windows = await runWindows(EXE, ['-addr', `https://127.0.0.1:${before.port}`, ...ARGS]);
      const text = windows.stdout.toString('utf8');
      assert.ok(text.includes(': tls: failed to verify certificate: x509: certificate signed by unknown authority\n'), text);
      assert.strictEqual(before.requests.length, 0);
    } finally {
      await before.close();
    }
    trustRoot('add', certificates.env.SSL_CERT_FILE);
    added = true;
    for (const c of cases) {
      await t.test(c.name, async () => {
        const service = await startService(certificates[c.certificate]);
        try {
          const args = ['-addr', `https://${c.host}:${service.port}`, ...ARGS];
          const windows = await runWindows(EXE, args);
          const linux = await runLinux(args, { env: certificates.env });
          assert.strictEqual(windows.signal, null, 'tavrolin.exe ended by a signal');
          assert.strictEqual(windows.status, 0);
          const report = withoutStamp(windows.stdout, windows, 'tavrolin.exe stdout');
          assertSameBytes(withoutStamp(windows.log, windows, 'tavrolin.exe log'), report, 'tavrolin.exe: log file and stdout');
          assertSameBytes(report, withoutStamp(linux.stdout, linux, 'Linux stdout'), 'tavrolin.exe and Linux reports');
          const text = report.toString('utf8');
          if (c.signsIn) {
            assert.ok(text.includes('  вход есть, токен получен'), text);
            // Every request of both runs: HTTP/2 chosen by ALPN over TLS 1.3.
            const used = [...new Set(service.requests.map((r) => `${r.httpVersion} ${r.tls}`))];
            assert.deepStrictEqual(used, ['2.0 TLSv1.3']);
          } else {
            const found = /\n  ответ: связи нет: Post "[^"]*": ([^\n]*)\n/.exec(text);
            assert.ok(found, text);
            if (typeof c.cause === 'string') assert.strictEqual(found[1], c.cause);
            else assert.match(found[1], c.cause);
            assert.strictEqual(service.requests.length, 0, 'a request went to a server that was refused');
          }
        } finally {
          await service.close();
        }
      });
    }
  } finally {
    if (added) trustRoot('remove', certificates.env.SSL_CERT_FILE);
    certificates.remove();
  }
});

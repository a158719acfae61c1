'use strict';
// Throw-away certificate authorities for the HTTPS fakes, made with the
// openssl command-line tool in a temporary directory. The client is pointed at
// them through SSL_CERT_FILE, with SSL_CERT_DIR an empty directory so that no
// system certificate can vouch for the fake servers.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function openssl(dir, args) {
  execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
}

function makeAuthority(dir, name) {
  openssl(dir, ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', `${name}.key`, '-out', `${name}.pem`, '-days', '2', '-subj', `/CN=${name} test authority`]);
  return { key: path.join(dir, `${name}.key`), cert: path.join(dir, `${name}.pem`) };
}

// A server certificate for the given names and addresses, signed by authority.
function makeServerCertificate(dir, authority, name, { dns = ['localhost', 'service.test'], ips = ['127.0.0.1'] } = {}) {
  const names = [...dns.map((n) => `DNS:${n}`), ...ips.map((ip) => `IP:${ip}`)].join(',');
  fs.writeFileSync(path.join(dir, `${name}.ext`), `subjectAltName=${names}\nbasicConstraints=CA:FALSE\n`);
  openssl(dir, ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${dns[0] || ips[0]}`]);
  openssl(dir, ['x509', '-req', '-in', `${name}.csr`, '-CA', authority.cert, '-CAkey', authority.key,
    '-CAcreateserial', '-out', `${name}.pem`, '-days', '2', '-extfile', `${name}.ext`]);
  return {
    key: fs.readFileSync(path.join(dir, `${name}.key`)),
    cert: fs.readFileSync(path.join(dir, `${name}.pem`)),
  };
}

// { trusted: { key, cert } signed by the authority in env, untrusted: { key, cert }
//   signed by another one, otherName: { key, cert } by the authority in env for
//   elsewhere.test only, env: { SSL_CERT_FILE, SSL_CERT_DIR }, remove() }
function makeCertificates() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-tls-'));
  const emptyDir = path.join(dir, 'no-certificates');
  fs.mkdirSync(emptyDir);
  const authority = makeAuthority(dir, 'trusted');
  const stranger = makeAuthority(dir, 'stranger');
  return {
    trusted: makeServerCertificate(dir, authority, 'server'),
    untrusted: makeServerCertificate(dir, stranger, 'other'),
    otherName: makeServerCertificate(dir, authority, 'elsewhere', { dns: ['elsewhere.test'], ips: [] }),
    env: { SSL_CERT_FILE: authority.cert, SSL_CERT_DIR: emptyDir },
    remove() {
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { makeCertificates };

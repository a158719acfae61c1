'use strict';
// Name lookups as the system's resolver answers them, in private network and
// mount namespaces whose /etc/resolv.conf names fake name servers on
// loopback: a name that does not exist, a server that fails, a server that
// never answers. The failure text carries the resolver's own message, for
// the service's name and the proxy's alike.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { runPost } = require('../fake/post_driver');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { underResolver, resolverUnavailable } = require('../fake/dns');
const { readLog } = require('../fake/namespace_server');

const noReply = '—';
const serviceUrl = 'https://svc.example/api/Authorize';
const viaProxy = { HTTPS_PROXY: 'http://proxy.test:3128' };
const temporary = 'Temporary failure in name resolution';

describe('the resolver\'s message', { concurrency: true, skip: resolverUnavailable() || false }, () => {
  const cases = [
    { name: 'a name that does not exist', mode: 'nxdomain', cause: 'dial tcp: lookup svc.example: no such host' },
    { name: 'a name server that fails', mode: 'servfail', cause: `dial tcp: lookup svc.example: ${temporary}` },
    // glibc gives up after timeout x attempts: two seconds here.
    { name: 'a name server that never answers', mode: 'silent', options: 'timeout:1 attempts:2',
      cause: `dial tcp: lookup svc.example: ${temporary}` },
    { name: 'a proxy name that does not exist', mode: 'nxdomain', env: viaProxy,
      cause: 'proxyconnect tcp: dial tcp: lookup proxy.test: no such host' },
    { name: 'a proxy name whose name server never answers', mode: 'silent', options: 'timeout:1 attempts:1',
      env: viaProxy, cause: `proxyconnect tcp: dial tcp: lookup proxy.test: ${temporary}` },
    // The addresses found are the ones connected to (nothing listens there).
    { name: 'a name found', mode: 'loopback', url: 'https://svc.example:1/api/Authorize',
      cause: 'dial tcp 127.0.0.1:1: connect: connection refused' },
    { name: 'a proxy name found', mode: 'loopback', env: { HTTPS_PROXY: 'http://proxy.test:1' },
      cause: 'proxyconnect tcp: dial tcp 127.0.0.1:1: connect: connection refused' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const resolver = underResolver({ mode: c.mode, options: c.options });
      const url = c.url || serviceUrl;
      try {
        const { exchanges } = await runPost({ url, env: c.env, prefix: resolver.prefix });
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply, `связи нет: Post "${url}": ${c.cause}`]]);
      } finally {
        resolver.remove();
      }
    });
  }
});

// The API key after a redirect to another name, each name found by the fake
// resolver and served in the namespace: it goes to the first request's host
// and the names below it, and to no other, a parent domain included.
describe('the API key after a redirect to another name', { concurrency: true, skip: resolverUnavailable() || false },
  () => {
    const first = 'api.svc.example';
    const cases = [
      { to: 'svc.example', why: 'the parent domain', kept: false },
      { to: 'deep.api.svc.example', why: 'a name below', kept: true },
      { to: 'xapi.svc.example', why: 'a name that only ends like it', kept: false },
      { to: first, why: 'the same name', kept: true },
    ];
    for (const c of cases) {
      test(`307 to ${c.why} (${c.to}): key ${c.kept ? 'kept' : 'dropped'}`, async () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-redirect-'));
        const web = { port: 8080, log: path.join(dir, 'requests'),
          replies: { '/api/Authorize': `HTTP/1.1 307 Temporary Redirect\r\nLocation: http://${c.to}:8080/next\r\n` +
            'Content-Length: 0\r\n\r\n' },
          otherwise: 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}' };
        const resolver = underResolver({ mode: 'loopback', web });
        try {
          const { exchanges } = await runPost({ url: `http://${first}:8080/api/Authorize`, apiKey: 'KEY-1',
            prefix: resolver.prefix });
          assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{}']]);
          const heads = readLog(web.log).map((r) => r.head);
          assert.equal(heads.length, 2);
          assert.match(heads[0], new RegExp(`^POST /api/Authorize HTTP/1.1\r\nHost: ${first}:8080\r\n`));
          assert.match(heads[0], /\r\nApikey: KEY-1\r\n[^]*\r\nX-Api-Key: KEY-1\r\n/);
          assert.match(heads[1], new RegExp(`^POST /next HTTP/1.1\r\nHost: ${c.to}:8080\r\n`));
          const keyFields = heads[1].split('\r\n').filter((line) => /^(Apikey|X-Api-Key):/.test(line));
          assert.deepEqual(keyFields, c.kept ? ['Apikey: KEY-1', 'X-Api-Key: KEY-1'] : []);
        } finally {
          resolver.remove();
          fs.rmSync(dir, { recursive: true, force: true });
        }
      });
    }
  });

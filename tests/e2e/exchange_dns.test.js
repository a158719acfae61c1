'use strict';
// Name lookups as the system's resolver answers them, in private network and
// mount namespaces whose /etc/resolv.conf names fake name servers on
// loopback: a name that does not exist, a server that fails, a server that
// never answers. The failure text carries the resolver's own message, for
// the service's name and the proxy's alike.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { runPost } = require('../fake/post_driver');
const { underResolver, resolverUnavailable } = require('../fake/dns');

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

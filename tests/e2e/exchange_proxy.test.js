'use strict';
// Proxy choice. The service names used here are never looked up outside a
// private network namespace: through a proxy the client does not resolve the
// service's name, and every case that goes direct to such a name runs in a
// namespace where only loopback exists.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { makeCertificates } = require('../fake/certificates');
const { startRawServer } = require('../fake/raw_server');
const { startProxy } = require('../fake/proxy');
const { runPost } = require('../fake/post_driver');
const { underResolver, resolverUnavailable } = require('../fake/dns');

const noReply = '—';
const body = '{"Login":"user","Password":"secret"}';
const ok = 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}';
const basic = (pair) => `Basic ${Buffer.from(pair).toString('base64')}`;
let certificates;
let origin;
let secureOrigin;
let proxy;

before(async () => {
  certificates = makeCertificates();
  origin = await startRawServer({ replies: [ok] });
  secureOrigin = await startRawServer({ replies: [ok], tls: certificates.trusted });
  proxy = await startProxy({ tunnelTo: secureOrigin.port, originPort: origin.port });
});
after(async () => {
  await proxy.close();
  await origin.close();
  await secureOrigin.close();
  certificates.remove();
});

// Runs one exchange and tells what the proxy and the two origins saw of it.
async function exchange(options) {
  const seen = [proxy.heads.length, origin.requests.length, secureOrigin.requests.length];
  const { exchanges } = await runPost({ apiKey: 'k', ...options, env: { ...certificates.env, ...options.env } });
  assert.equal(exchanges.length, 1);
  return {
    ...exchanges[0],
    heads: proxy.heads.slice(seen[0]),
    requests: origin.requests.slice(seen[1]),
    secureRequests: secureOrigin.requests.slice(seen[2]),
  };
}

describe('through the proxy', () => {
  test('plain http: the whole URL in the request line, credentials for the proxy last', async () => {
    const result = await exchange({ url: 'http://service.test/api/Authorize',
      env: { HTTP_PROXY: `http://pu:pp@127.0.0.1:${proxy.port}` } });
    assert.deepEqual([result.status, result.text], ['200 OK', '{}']);
    assert.equal(result.requests.length, 1);
    const agent = /User-Agent: (\S+)/.exec(result.requests[0].text)[1];
    assert.equal(result.requests[0].text, [
      'POST http://service.test/api/Authorize HTTP/1.1', 'Host: service.test', `User-Agent: ${agent}`,
      `Content-Length: ${body.length}`, 'Apikey: k', 'Content-Type: application/json', 'X-Api-Key: k',
      'Accept-Encoding: gzip', `Proxy-Authorization: ${basic('pu:pp')}`, '', body].join('\r\n'));
  });

  test('lower-case http_proxy without a scheme', async () => {
    const result = await exchange({ url: 'http://service.test:8080/api',
      env: { http_proxy: `127.0.0.1:${proxy.port}` } });
    assert.equal(result.status, '200 OK');
    assert.ok(result.requests[0].text.startsWith('POST http://service.test:8080/api HTTP/1.1\r\nHost: service.test:8080\r\n'));
    assert.doesNotMatch(result.requests[0].text, /Proxy-/);
  });

  test('a host name with non-ASCII letters goes out in Punycode', async () => {
    const result = await exchange({ url: 'http://bücher.test:8080/api',
      env: { HTTP_PROXY: `http://127.0.0.1:${proxy.port}` } });
    assert.equal(result.status, '200 OK');
    assert.ok(result.requests[0].text.startsWith(
      'POST http://xn--bcher-kva.test:8080/api HTTP/1.1\r\nHost: xn--bcher-kva.test:8080\r\n'), result.requests[0].text);
  });

  test('https: a CONNECT tunnel with credentials for the proxy', async () => {
    const result = await exchange({ url: 'https://service.test/api/Authorize',
      env: { HTTPS_PROXY: `http://pu:pp@127.0.0.1:${proxy.port}`, HTTP_PROXY: 'http://127.0.0.1:1' } });
    assert.deepEqual([result.status, result.text], ['200 OK', '{}']);
    assert.equal(result.heads.length, 1);
    const agent = /User-Agent: (\S+)/.exec(result.heads[0])[1];
    assert.equal(result.heads[0], ['CONNECT service.test:443 HTTP/1.1', 'Host: service.test:443',
      `User-Agent: ${agent}`, `Proxy-Authorization: ${basic('pu:pp')}`, '', ''].join('\r\n'));
    assert.equal(result.secureRequests.length, 1);
    assert.match(result.secureRequests[0].head, /^POST \/api\/Authorize HTTP\/1\.1\r\nHost: service\.test\r\n/);
    assert.doesNotMatch(result.secureRequests[0].head, /Proxy-/);
  });

  test('https: a CONNECT tunnel through an https:// proxy', async () => {
    const tlsProxy = await startProxy({ tunnelTo: secureOrigin.port, tls: certificates.trusted });
    try {
      const { exchanges } = await runPost({ url: 'https://service.test/api/Authorize', repeat: 2,
        env: { ...certificates.env, HTTPS_PROXY: `https://127.0.0.1:${tlsProxy.port}` } });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{}'], ['200 OK', '{}']]);
      assert.deepEqual(tlsProxy.heads.map((head) => head.split('\r\n')[0]), ['CONNECT service.test:443 HTTP/1.1']);
    } finally {
      await tlsProxy.close();
    }
  });

  // The proxy's own reason phrase, as written after the code and one blank,
  // whatever the code; a status line without one gives a fixed text.
  const refusals = [
    ['407 Proxy Authentication Required', 'Proxy Authentication Required'],
    ['403 Access denied by corporate policy (category: Finance)', 'Access denied by corporate policy (category: Finance)'],
    ['503 DNS lookup failed for svc.example', 'DNS lookup failed for svc.example'],
    ['470 Blocked by policy', 'Blocked by policy'],
    ['403 Доступ запрещён', 'Доступ запрещён'],
    ['403  two blanks', ' two blanks'],
    ['403', 'unknown status code'],
    ['403 ', 'unknown status code'],
  ];
  for (const [answer, cause] of refusals) {
    test(`the proxy refuses the tunnel: ${JSON.stringify(answer)}`, async () => {
      const refusing = await startProxy({ refuseConnect: answer });
      try {
        const { exchanges } = await runPost({ url: 'https://service.test/api',
          env: { ...certificates.env, HTTPS_PROXY: `http://127.0.0.1:${refusing.port}` } });
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
          [[noReply, `связи нет: Post "https://service.test/api": ${cause}`]]);
        assert.equal(refusing.heads.length, 1);
      } finally {
        await refusing.close();
      }
    });
  }
});

// A proxy that drops the tunnel before it stands, or right after it says it
// stands: the cause names the proxy's leg, never the service, in the
// client's words (the socket layer's with both addresses for a reset).
describe('the proxy drops the tunnel', () => {
  const viaProxy = 'proxyconnect tcp: ';
  const cases = [
    { drop: 'close', cause: () => `${viaProxy}EOF` },
    // The socket layer tells of a reset on the call that meets it: a read, or
    // (libcurl 7 writing to an https:// proxy then) a write.
    { drop: 'reset', cause: (port) => new RegExp(`^${viaProxy}(read|write) tcp 127\\.0\\.0\\.1:\\d+->127\\.0\\.0\\.1:${port}: ` +
      '(read: connection reset by peer|write: broken pipe)$') },
    { drop: 'close after 200', cause: () => `${viaProxy}EOF` },
  ];
  for (const c of cases) {
    for (const scheme of ['http', 'https']) {
      test(`${c.drop}, an ${scheme}:// proxy`, async () => {
        const dropping = await startProxy({ dropConnect: c.drop, tls: scheme === 'https' ? certificates.trusted : undefined });
        try {
          const url = 'https://service.test/api';
          const { exchanges } = await runPost({ url,
            env: { ...certificates.env, HTTPS_PROXY: `${scheme}://127.0.0.1:${dropping.port}` } });
          assert.equal(exchanges.length, 1);
          assert.equal(exchanges[0].status, noReply);
          const prefix = `связи нет: Post "${url}": `;
          assert.ok(exchanges[0].text.startsWith(prefix), exchanges[0].text);
          const cause = c.cause(dropping.port);
          if (typeof cause === 'string') assert.equal(exchanges[0].text.slice(prefix.length), cause);
          else assert.match(exchanges[0].text.slice(prefix.length), cause);
          assert.deepEqual(dropping.heads.map((head) => head.split('\r\n')[0]), ['CONNECT service.test:443 HTTP/1.1']);
        } finally {
          await dropping.close();
        }
      });
    }
  }
});

// Once the tunnel stands, the service's certificate is the service's
// failure: the proxy's leg is not named.
test('through a tunnel, a service certificate from another authority', async () => {
  const stranger = await startRawServer({ replies: [ok], tls: certificates.untrusted });
  const tunnel = await startProxy({ tunnelTo: stranger.port });
  try {
    const { exchanges } = await runPost({ url: 'https://service.test/api',
      env: { ...certificates.env, HTTPS_PROXY: `http://127.0.0.1:${tunnel.port}` } });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply, 'связи нет: Post "https://service.test/api": ' +
      'tls: failed to verify certificate: x509: certificate signed by unknown authority']]);
    assert.deepEqual(tunnel.heads.map((head) => head.split('\r\n')[0]), ['CONNECT service.test:443 HTTP/1.1']);
    assert.equal(stranger.requests.length, 0);
  } finally {
    await tunnel.close();
    await stranger.close();
  }
});

describe('not through the proxy', () => {
  for (const host of ['127.0.0.1', 'localhost']) {
    test(`loopback ${host} goes direct`, async () => {
      const result = await exchange({ url: `http://${host}:${origin.port}/api`,
        env: { HTTP_PROXY: `http://127.0.0.1:${proxy.port}` } });
      assert.equal(result.status, '200 OK');
      assert.equal(result.heads.length, 0);
      assert.match(result.requests[0].head, /^POST \/api HTTP\/1\.1\r\n/);
    });
  }

  test('a CGI process refuses the http proxy', async () => {
    const result = await exchange({ url: 'http://service.test/api',
      env: { HTTP_PROXY: `http://127.0.0.1:${proxy.port}`, REQUEST_METHOD: 'POST' } });
    assert.equal(result.status, noReply);
    assert.match(result.text, /^связи нет: Post "http:\/\/service\.test\/api": refusing to use HTTP_PROXY value in CGI environment/);
    assert.equal(result.heads.length + result.requests.length, 0);
  });

  // Only an exchange that would go through the proxy is refused.
  for (const host of ['127.0.0.1', 'localhost']) {
    test(`a CGI process reaches loopback ${host} directly`, async () => {
      const result = await exchange({ url: `http://${host}:${origin.port}/api`,
        env: { HTTP_PROXY: `http://127.0.0.1:${proxy.port}`, REQUEST_METHOD: 'POST' } });
      assert.deepEqual([result.status, result.text], ['200 OK', '{}']);
      assert.equal(result.heads.length, 0);
      assert.match(result.requests[0].head, /^POST \/api HTTP\/1\.1\r\n/);
    });
  }
});

describe('NO_PROXY forms', () => {
  // In the namespace the proxy is out of reach: using it fails at connecting,
  // going direct fails at the name lookup (the name server there says no name
  // exists) or at routing.
  const direct = (url) => {
    const { hostname } = new URL(url);
    return /^\d/.test(hostname) ? `dial tcp ${hostname}:80: connect: network is unreachable` :
      `dial tcp: lookup ${hostname}: no such host`;
  };
  const viaProxy = () => `proxyconnect tcp: dial tcp 127.0.0.1:${proxy.port}: connect: connection refused`;
  const cases = [
    { noProxy: 'service.test', url: 'http://service.test/api', goes: direct },
    { noProxy: 'service.test', url: 'http://api.service.test/api', goes: direct },
    { noProxy: ' Other.test , SERVICE.test ', url: 'http://service.test/api', goes: direct },
    { noProxy: '.service.test', url: 'http://service.test/api', goes: viaProxy },
    { noProxy: '*.service.test', url: 'http://api.service.test/api', goes: direct },
    { noProxy: 'service.test:8080', url: 'http://service.test/api', goes: viaProxy },
    { noProxy: 'service.test:8080', url: 'http://service.test:8080/api', goes: direct,
      expect: 'dial tcp: lookup service.test: no such host' },
    { noProxy: '*', url: 'http://service.test/api', goes: direct },
    { noProxy: '10.0.0.0/8', url: 'http://10.1.2.3/api', goes: direct },
    { noProxy: '10.0.0.0/8', url: 'http://11.1.2.3/api', goes: viaProxy },
    { lowerCase: true, noProxy: 'service.test', url: 'http://service.test/api', goes: direct },
    // A CGI process refuses the http proxy only where it would be used.
    { cgi: true, noProxy: 'service.test', url: 'http://service.test/api', goes: direct },
    { cgi: true, noProxy: 'other.test', url: 'http://service.test/api', goes: viaProxy,
      expect: 'refusing to use HTTP_PROXY value in CGI environment' },
  ];
  const skip = resolverUnavailable() || false;
  for (const c of cases) {
    const name = `${c.cgi ? 'CGI, ' : ''}${c.lowerCase ? 'no_proxy' : 'NO_PROXY'}=${JSON.stringify(c.noProxy)} ${c.url}`;
    test(name, { skip }, async () => {
      const env = { HTTP_PROXY: `http://127.0.0.1:${proxy.port}`, [c.lowerCase ? 'no_proxy' : 'NO_PROXY']: c.noProxy,
        ...(c.cgi ? { REQUEST_METHOD: 'GET' } : {}) };
      const resolver = underResolver({ mode: 'nxdomain' });
      try {
        const { exchanges } = await runPost({ url: c.url, env, prefix: resolver.prefix });
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
          [[noReply, `связи нет: Post "${c.url}": ${c.expect || c.goes(c.url)}`]]);
      } finally {
        resolver.remove();
      }
    });
  }
});

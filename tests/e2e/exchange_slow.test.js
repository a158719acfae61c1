'use strict';
// The exchange's time limits, each case waiting out a 10- or 20-second limit;
// the cases run side by side.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { makeCertificates } = require('../fake/certificates');
const { startRawServer } = require('../fake/raw_server');
const { startProxy } = require('../fake/proxy');
const { runPost } = require('../fake/post_driver');

const noReply = '—';
const deadline = 'context deadline exceeded (Client.Timeout exceeded while awaiting headers)';
let certificates;

before(() => {
  certificates = makeCertificates();
});
after(() => certificates.remove());

async function withServer(options, action) {
  const server = await startRawServer(options);
  try {
    return await action(server);
  } finally {
    await server.close();
  }
}

describe('time limits', { concurrency: true }, () => {
  // Timed inside the driver, around post alone: the limit is 20 seconds, not
  // a little less or a lot more.
  test('no header section within 20 seconds', () => withServer({ replies: [{ hang: true }] }, async (server) => {
    const url = `http://127.0.0.1:${server.port}/api/Authorize`;
    const { exchanges, stderr } = await runPost({ url, timing: true });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply, `связи нет: Post "${url}": ${deadline}`]]);
    const tookMs = Number(stderr.trim()) / 1000;
    assert.ok(tookMs >= 19900 && tookMs <= 22000, `the exchange took ${tookMs} ms`);
  }));

  test('a body still arriving at 20 seconds keeps what came', () => withServer({
    replies: [{ parts: [[0, 'HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n  {"part":'], [1000, '1 '], [60000, 'never']] }],
  }, async (server) => {
    const { exchanges } = await runPost({ url: `http://127.0.0.1:${server.port}/api/Authorize` });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{"part":1']]);
  }));

  test('20 seconds cover the whole redirect chain', () => withServer({
    replies: [
      { parts: [[12000, 'HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Length: 0\r\n\r\n']] },
      { parts: [[12000, 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}']] },
    ],
  }, async (server) => {
    const { exchanges } = await runPost({ url: `http://127.0.0.1:${server.port}/api/Authorize` });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
      [[noReply, `связи нет: Post "http://127.0.0.1:${server.port}/second": ${deadline}`]]);
  }));

  test('a TLS handshake that takes over 10 seconds', () => withServer({ replies: [{ hang: true }] }, async (server) => {
    // A plain server never answers the client's hello.
    const url = `https://127.0.0.1:${server.port}/api/Authorize`;
    const { exchanges } = await runPost({ url, env: certificates.env });
    // Were the overall limit to end it, the cause would be the deadline's.
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
      [[noReply, `связи нет: Post "${url}": net/http: TLS handshake timeout`]]);
  }));

  // The handshake with an https:// proxy has the same limit, whatever the
  // service's scheme. A plain server never answers the client's hello.
  for (const scheme of ['https', 'http']) {
    test(`an https:// proxy whose TLS handshake takes over 10 seconds, ${scheme} service`,
      () => withServer({ replies: [{ hang: true }] }, async (server) => {
        const url = `${scheme}://service.test/api/Authorize`;
        const started = Date.now();
        const { exchanges } = await runPost({ url, env: { ...certificates.env,
          [`${scheme.toUpperCase()}_PROXY`]: `https://127.0.0.1:${server.port}` } });
        const seconds = (Date.now() - started) / 1000;
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
          [[noReply, `связи нет: Post "${url}": proxyconnect tcp: net/http: TLS handshake timeout`]]);
        assert.ok(seconds < 15, `the exchange took ${seconds} s`);
      }));
  }

  test('a proxy that answers CONNECT after 12 seconds: the handshake limit starts after it', async () => {
    const origin = await startRawServer({ replies: ['HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'],
      tls: certificates.trusted });
    const proxy = await startProxy({ tunnelTo: origin.port, connectDelayMs: 12000 });
    try {
      const { exchanges } = await runPost({ url: 'https://service.test/api/Authorize',
        env: { ...certificates.env, HTTPS_PROXY: `http://127.0.0.1:${proxy.port}` } });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{}']]);
      assert.equal(proxy.heads.length, 1);
      assert.equal(origin.requests.length, 1);
    } finally {
      await proxy.close();
      await origin.close();
    }
  });
});

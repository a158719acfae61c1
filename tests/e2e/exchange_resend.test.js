'use strict';
// Nothing is sent twice that the server may have processed. A redirected
// request goes out on the connection the redirect came on; the server reads
// it whole and closes without a reply. libcurl would send it again on a new
// connection on its own; the exchange must fail instead, with the cause for a
// connection closed before a reply, and the server must see each request once.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { makeCertificates } = require('../fake/certificates');
const { startRawServer } = require('../fake/raw_server');
const h2 = require('../fake/h2_frames');
const { runPost } = require('../fake/post_driver');

const noReply = '—';
const path = '/api/Authorize';
const members = ['Login=user', 'Password=secret'];
const body = JSON.stringify({ Login: 'user', Password: 'secret' });
let certificates;

before(() => {
  certificates = makeCertificates();
});
after(() => certificates.remove());

async function withServer(start, action) {
  const server = await start();
  try {
    return await action(server);
  } finally {
    await server.close();
  }
}

const reasons = { 301: 'Moved Permanently', 302: 'Found', 303: 'See Other', 307: 'Temporary Redirect' };
// 307 sends the POST again with its body; the others make a GET of it.
const method = (code) => (code === 307 ? 'POST' : 'GET');

describe('a redirected request read in full, then the connection closed', () => {
  for (const code of [301, 302, 303, 307]) {
    for (const scheme of ['http', 'https']) test(`${code} over HTTP/1.1, ${scheme}`, () => withServer(() => startRawServer({
      tls: scheme === 'https' ? certificates.trusted : undefined,
      replies: [
        `HTTP/1.1 ${code} ${reasons[code]}\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n`,
        { data: '', end: true },
        'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}',
      ] }), async (server) => {
      const { exchanges } = await runPost({ url: `${scheme}://127.0.0.1:${server.port}${path}`, members,
        env: certificates.env });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
        [[noReply, `связи нет: Post "${scheme}://127.0.0.1:${server.port}/next": EOF`]]);
      assert.deepEqual(server.requests.map((r) => [r.connection, r.head.split(' ').slice(0, 2).join(' ')]),
        [[1, `POST ${path}`], [1, `${method(code)} /next`]]);
      assert.equal(server.requests[1].body.toString(), code === 307 ? body : '');
    }));

    test(`${code} over HTTP/2`, () => withServer(() => h2.startH2FrameServer({ ...certificates.trusted,
      afterBody: true,
      answer: ({ stream, connection }) => {
        if (connection === 1 && stream === 1) {
          return [[0, h2.headerFrames(stream, h2.headerBlock(code, [['location', '/next'], ['content-length', '0']]),
            { endStream: true })]];
        }
        if (connection === 1) return [[0, null]];  // the request read in full, then closed
        return [[0, Buffer.concat([h2.headerFrames(stream, h2.headerBlock(200)),
          h2.dataFrame(stream, '{}', { endStream: true })])]];
      },
    }), async (server) => {
      const { exchanges } = await runPost({ url: `https://127.0.0.1:${server.port}${path}`, env: certificates.env,
        members });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
        [[noReply, `связи нет: Post "https://127.0.0.1:${server.port}/next": EOF`]]);
      assert.deepEqual(server.requests.map((r) => [r.connection, r.stream]), [[1, 1], [1, 3]]);
      assert.equal(server.requests[1].body.toString(), code === 307 ? body : '');
    }));
  }
});

// The second exchange of a run (the question after the sign-in) on the
// connection the first one left open: a GET after a redirect has no body
// whose rewind could stop libcurl, so the rule must hold without one.
test('a request without a body on a reused connection, read and dropped, is not sent again', () =>
  withServer(() => startRawServer({ replies: [
    'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}',
    'HTTP/1.1 303 See Other\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n',
    { data: '', end: true },
    'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}',
  ] }), async (server) => {
    const url = `http://127.0.0.1:${server.port}${path}`;
    const { exchanges } = await runPost({ url, members, repeat: 2 });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
      [['200 OK', '{}'], [noReply, `связи нет: Post "http://127.0.0.1:${server.port}/next": EOF`]]);
    // libcurl opens the new connection before the rule stops the request.
    assert.deepEqual(server.requests.map((r) => r.connection), [1, 1, 1]);
  }));

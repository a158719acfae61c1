'use strict';
// One exchange over plain HTTP/1.1 against raw fake servers on 127.0.0.1:
// request bytes, status texts, bodies, redirects, connection reuse, failures.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { startRawServer } = require('../fake/raw_server');
const { runPost, needsLibcurl8 } = require('../fake/post_driver');

const noReply = '—';
const body = '{"Login":"user","Password":"secret"}';

async function withServer(replies, action) {
  const server = await startRawServer({ replies });
  try {
    return await action(server, (path = '/api/Authorize') => `http://127.0.0.1:${server.port}${path}`);
  } finally {
    await server.close();
  }
}

// A port with nothing listening on it.
async function closedPort() {
  const server = await startRawServer();
  const { port } = server;
  await server.close();
  return port;
}

const userAgentLine = /\r\nUser-Agent: (tavrolin\/\d+\.\d+\.\d+)\r\n/;

function reply(status, text, headers = '') {
  const bytes = Buffer.isBuffer(text) ? text : Buffer.from(text, 'latin1');
  return Buffer.concat([Buffer.from(`HTTP/1.1 ${status}\r\n${headers}Content-Length: ${bytes.length}\r\n\r\n`, 'latin1'),
    bytes]);
}

describe('request bytes on HTTP/1.1', () => {
  const cases = [
    {
      name: 'without an API key',
      path: '/api/Authorize',
      apiKey: '',
      fields: [],
    },
    {
      name: 'with an API key, blanks around it dropped',
      path: '/api/Cashbox/State?x=1',
      apiKey: ' \tkey-1 ',
      fields: ['Apikey: key-1'],
      after: ['X-Api-Key: key-1'],
    },
    {
      name: 'with user information, a doubled slash and a dot segment',
      path: '//api/./Authorize',
      userinfo: 'ivan:p%40ss@',
      apiKey: 'k',
      fields: ['Apikey: k', `Authorization: Basic ${Buffer.from('ivan:p@ss').toString('base64')}`],
      after: ['X-Api-Key: k'],
    },
  ];
  for (const c of cases) {
    test(c.name, () => withServer([reply('200 OK', '{}')], async (server) => {
      const url = `http://${c.userinfo || ''}127.0.0.1:${server.port}${c.path}`;
      const { exchanges } = await runPost({ url, apiKey: c.apiKey, members: ['Password=secret', 'Login=user'] });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', '{}']]);
      assert.equal(server.requests.length, 1);
      const sent = server.requests[0].text;
      const agent = userAgentLine.exec(sent);
      assert.ok(agent, sent);
      const expected = [
        `POST ${c.path} HTTP/1.1`,
        `Host: 127.0.0.1:${server.port}`,
        `User-Agent: ${agent[1]}`,
        `Content-Length: ${body.length}`,
        ...c.fields,
        'Content-Type: application/json',
        ...(c.after || []),
        'Accept-Encoding: gzip',
        '',
        body,
      ].join('\r\n');
      assert.equal(sent, expected);
    }));
  }
});

describe('replies', () => {
  const gzipText = '  {"Data":{"Token":"t"}}\n';
  const firstMember = zlib.gzipSync('first part ');
  const cases = [
    { name: 'own reason phrase', send: reply('401 Nicht erlaubt', '{"Errors":[]}'), status: '401 Nicht erlaubt',
      text: '{"Errors":[]}' },
    { name: 'status line without reason phrase', send: reply('200', 'x'), status: '200', text: 'x' },
    { name: 'status line ending in a blank', send: reply('200 ', 'x'), status: '200 ', text: 'x' },
    { name: 'code not three digits', send: reply('200OK', 'x'), status: noReply,
      failure: 'malformed HTTP status code "200OK"' },
    { name: 'no status line at all', send: { data: 'hello\r\n\r\n', end: true }, status: noReply,
      failure: 'malformed HTTP response "hello"' },
    { name: 'header section too large',
      send: `HTTP/1.1 200 OK\r\n${`X-Filler: ${'f'.repeat(1000)}\r\n`.repeat(400)}Content-Length: 0\r\n\r\n`,
      status: noReply, failure: 'net/http: server response headers exceeded 307200 bytes; aborted' },
    { name: 'server closes without a reply', send: { data: '', end: true }, status: noReply, failure: 'EOF' },
    { name: 'empty body', send: reply('204 No Content', ''), status: '204 No Content', text: '' },
    { name: 'body of white space only', send: reply('200 OK', Buffer.from(' \r\n\t\u00a0\u3000\u2028 ', 'utf8')),
      status: '200 OK', text: '' },
    { name: 'trim keeps a byte-order mark and a stray byte',
      send: reply('200 OK', Buffer.concat([Buffer.from(' \ufeff{} ', 'utf8'), Buffer.from([0xc2, 0x20])])),
      status: '200 OK', bytes: Buffer.concat([Buffer.from('\ufeff{} ', 'utf8'), Buffer.from([0xc2])]) },
    { name: 'gzip body decoded and trimmed', send: reply('200 OK', zlib.gzipSync(gzipText), 'Content-Encoding: gzip\r\n'),
      status: '200 OK', text: gzipText.trim() },
    { name: 'gzip limit counts decoded bytes',
      send: reply('200 OK', zlib.gzipSync('z'.repeat(100000)), 'Content-Encoding: gzip\r\n'),
      status: '200 OK', text: 'z'.repeat(65536) },
    { name: 'gzip damaged after a complete member keeps what decoded',
      send: reply('200 OK', Buffer.concat([firstMember, Buffer.from('not gzip at all')]), 'Content-Encoding: GZIP\r\n'),
      status: '200 OK', text: 'first part' },
    { name: 'gzip cut short keeps what decoded',
      send: reply('200 OK', zlib.gzipSync('whole text').subarray(0, -8), 'Content-Encoding: gzip\r\n'),
      status: '200 OK', text: 'whole text' },
    { name: '302 without Location is the final reply', send: reply('302 Found', 'moved?'), status: '302 Found',
      text: 'moved?' },
    { name: 'interim 100 reply skipped', send: Buffer.concat([Buffer.from('HTTP/1.1 100 Continue\r\n\r\n'),
      reply('200 OK', 'after')]), status: '200 OK', text: 'after' },
  ];
  for (const c of cases) {
    test(c.name, () => withServer([c.send], async (server, url) => {
      const { exchanges } = await runPost({ url: url() });
      assert.equal(exchanges.length, 1);
      const [exchange] = exchanges;
      assert.equal(exchange.status, c.status);
      if (c.failure !== undefined) {
        assert.equal(exchange.text, `связи нет: Post "${url()}": ${c.failure}`);
      } else if (c.bytes) {
        assert.deepEqual(exchange.reply, c.bytes);
      } else {
        assert.equal(exchange.text, c.text);
      }
    }));
  }

  // libcurl 8 hands a status line with a four-digit code on (it reads the
  // first three digits), so the whole code can be quoted.
  test('a four-digit code is quoted', { skip: needsLibcurl8('it refuses that status line itself, unquoted') }, () =>
    withServer([reply('2000 OK', 'x')], async (server, url) => {
      const { exchanges } = await runPost({ url: url() });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
        [[noReply, `связи нет: Post "${url()}": malformed HTTP status code "2000"`]]);
    }));

  // Lines that libcurl refuses before any callback sees them cannot be
  // quoted; its reason (worded by each version its own way) stands instead.
  for (const line of ['HTTP/1.1 20 OK', 'HTTP/1.1 abc OK', 'HTTP/1.1 -20 OK']) {
    test(`status line libcurl itself rejects: ${line}`, () =>
      withServer([`${line}\r\nContent-Length: 1\r\n\r\nx`], async (server, url) => {
        const [exchange] = (await runPost({ url: url() })).exchanges;
        assert.equal(exchange.status, noReply);
        assert.match(exchange.text, new RegExp(`^связи нет: Post "${url()}": malformed HTTP response: unsupported `));
      }));
  }
});

describe('connection reuse', () => {
  const cut = Buffer.concat([Buffer.from('a'.repeat(65535)), Buffer.from('é'), Buffer.from('b'.repeat(4433))]);
  const cases = [
    { name: 'a body read to its end keeps the connection', send: reply('200 OK', '{"ok":1}'), connections: 1,
      bytes: Buffer.from('{"ok":1}') },
    { name: 'a 70000-byte body keeps 65536 bytes and ends the connection', send: reply('200 OK', cut), connections: 2,
      bytes: Buffer.concat([Buffer.from('a'.repeat(65535)), Buffer.from([0xc3])]) },
  ];
  for (const c of cases) {
    test(c.name, () => withServer([c.send], async (server, url) => {
      const { exchanges } = await runPost({ url: url(), repeat: 2 });
      assert.equal(exchanges.length, 2);
      for (const exchange of exchanges) {
        assert.equal(exchange.status, '200 OK');
        assert.deepEqual(exchange.reply, c.bytes);
      }
      assert.equal(server.requests.length, 2);
      assert.equal(server.connections, c.connections);
    }));
  }
});

test('a request the server read on a reused connection is not sent again', () =>
  withServer([reply('200 OK', '{}'), { data: '', end: true }], async (server, url) => {
    const { exchanges } = await runPost({ url: url(), repeat: 2 });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
      [['200 OK', '{}'], [noReply, `связи нет: Post "${url()}": EOF`]]);
    assert.equal(server.requests.length, 2);
  }));

describe('redirects', () => {
  // Paths under /final get the final reply; every other path the redirect.
  const redirecting = (status, location) => (request) => {
    const path = request.head.split(' ')[1];
    return path.startsWith('/final') ? reply('200 OK', `final ${request.head.split(' ')[0]}`) :
      reply(status, '', `Location: ${location}\r\n`);
  };
  const fieldNames = (request) => request.head.split('\r\n').slice(1).filter(Boolean).map((line) => line.split(':')[0]);

  // Authorization comes again, made from the new URL's own user information.
  const asGet = ['Host', 'User-Agent', 'Apikey', 'Authorization', 'Referer', 'X-Api-Key', 'Accept-Encoding'];
  const asPost = ['Host', 'User-Agent', 'Content-Length', 'Apikey', 'Authorization', 'Content-Type', 'Referer',
    'X-Api-Key', 'Accept-Encoding'];
  const cases = [
    { status: '302 Found', method: 'GET', names: asGet, body: '' },
    { status: '301 Moved Permanently', method: 'GET', names: asGet, body: '' },
    { status: '303 See Other', method: 'GET', names: asGet, body: '' },
    { status: '307 Temporary Redirect', method: 'POST', names: asPost, body },
    { status: '308 Permanent Redirect', method: 'POST', names: asPost, body },
  ];
  for (const c of cases) {
    test(`${c.status} on the same host`, () => withServer([redirecting(c.status, '../final?x=1')], async (server) => {
      const first = `http://u:pw@127.0.0.1:${server.port}/api/Authorize`;
      const { exchanges } = await runPost({ url: first, apiKey: 'k' });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', `final ${c.method}`]]);
      assert.equal(server.requests.length, 2);
      const second = server.requests[1];
      assert.ok(second.head.startsWith(`${c.method} /final?x=1 HTTP/1.1\r\n`), second.head);
      assert.deepEqual(fieldNames(second), c.names);
      assert.match(second.head, /\r\nApikey: k\r\n/);
      assert.match(second.head, new RegExp(`\\r\\nReferer: http://127.0.0.1:${server.port}/api/Authorize\\r\\n`));
      assert.equal(second.body.toString(), c.body);
    }));
  }

  // Each request of a chain: after a 307 or 308 the first request's POST
  // again, whatever came before; after a 301, 302 or 303 a GET without body.
  const chains = [
    ['302 Found', '307 Temporary Redirect'],
    ['303 See Other', '308 Permanent Redirect'],
    ['301 Moved Permanently', '307 Temporary Redirect'],
    ['302 Found', '303 See Other', '308 Permanent Redirect'],
    ['307 Temporary Redirect', '302 Found'],
    ['308 Permanent Redirect', '303 See Other', '307 Temporary Redirect'],
    ['307 Temporary Redirect', '308 Permanent Redirect'],
  ];
  for (const chain of chains) {
    test(`chain ${chain.map((status) => status.slice(0, 3)).join(' -> ')}`, () =>
      withServer([...chain.map((status, i) => reply(status, '', `Location: /hop${i + 1}\r\n`)), reply('200 OK', 'done')],
        async (server, url) => {
          const { exchanges } = await runPost({ url: url(), apiKey: 'k' });
          assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', 'done']]);
          assert.equal(server.requests.length, chain.length + 1);
          server.requests.forEach((request, i) => {
            const post = i === 0 || /^30[78]/.test(chain[i - 1]);
            const names = fieldNames(request);
            const what = `request ${i + 1}: ${request.head}`;
            assert.ok(request.head.startsWith(`${post ? 'POST' : 'GET'} /${i === 0 ? 'api/Authorize' : `hop${i}`} HTTP/1.1\r\n`),
              what);
            assert.equal(request.body.toString(), post ? body : '', what);
            assert.equal(names.includes('Content-Length'), post, what);
            assert.equal(names.includes('Content-Type'), post, what);
            if (post) assert.match(request.head, new RegExp(`\r\nContent-Length: ${body.length}\r\n`), what);
            if (post) assert.match(request.head, /\r\nContent-Type: application\/json\r\n/, what);
            assert.match(request.head, /\r\nApikey: k\r\n/, what);
          });
        }));
  }

  test('another host gets no API-key fields, for the rest of the chain', async () => {
    let away;
    const home = await startRawServer({ replies: [
      () => reply('302 Found', '', `Location: http://localhost:${away.port}/away\r\n`),
      reply('200 OK', 'back home'),
    ] });
    away = await startRawServer({ replies: [
      () => reply('307 Temporary Redirect', '', `Location: http://127.0.0.1:${home.port}/final\r\n`),
    ] });
    try {
      const { exchanges } = await runPost({ url: `http://127.0.0.1:${home.port}/api/Authorize`, apiKey: 'k' });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', 'back home']]);
      assert.equal(home.requests.length, 2);
      assert.equal(away.requests.length, 1);
      assert.match(home.requests[0].head, /\r\nApikey: k\r\n.*\r\nX-Api-Key: k\r\n/s);
      assert.doesNotMatch(away.requests[0].head, /api-?key/i);
      assert.doesNotMatch(home.requests[1].head, /api-?key/i);
    } finally {
      await away.close();
      await home.close();
    }
  });

  test('a chain of 9 redirects ends with the reply to the 10th request', () =>
    withServer([...Array.from({ length: 9 }, (_, i) => reply('302 Found', '', `Location: /hop${i + 1}\r\n`)),
      reply('200 OK', 'tenth')], async (server, url) => {
      const { exchanges } = await runPost({ url: url() });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [['200 OK', 'tenth']]);
      assert.equal(server.requests.length, 10);
    }));

  test('a redirect in reply to the 10th request fails with that Location', async () => {
    let hops = 0;
    await withServer([() => {
      hops += 1;
      return reply('302 Found', '', `Location: /hop${hops}\r\n`);
    }], async (server, url) => {
      const { exchanges } = await runPost({ url: url() });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
        [[noReply, 'связи нет: Post "/hop10": stopped after 10 redirects']]);
      assert.equal(server.requests.length, 10);
    });
  });

  test('a Location that cannot be parsed', () =>
    withServer([reply('302 Found', '', 'Location: http://bad host/x\r\n')], async (server, url) => {
      const { exchanges } = await runPost({ url: url() });
      assert.equal(exchanges[0].status, noReply);
      assert.equal(exchanges[0].text, `связи нет: Post "${url()}": failed to parse Location header "http://bad host/x": ` +
        'parse "http://bad host/x": invalid character " " in host name');
    }));
});

describe('failures before any reply', () => {
  test('refused connection, with the password hidden', async () => {
    const port = await closedPort();
    const { exchanges } = await runPost({ url: `http://ivan:secret@127.0.0.1:${port}/api/Authorize` });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply,
      `связи нет: Post "http://ivan:***@127.0.0.1:${port}/api/Authorize": dial tcp 127.0.0.1:${port}: connect: connection refused`]]);
  });

  const cases = [
    { url: (p) => `127.0.0.1:${p}/api/Authorize`,
      text: (p) => `не удалось собрать запрос: parse "127.0.0.1:${p}/api/Authorize": first path segment in URL cannot contain colon` },
    { url: (p) => `localhost:${p}/api/Authorize`,
      text: (p) => `связи нет: Post "localhost:${p}/api/Authorize": unsupported protocol scheme "localhost"` },
    { url: () => 'service.test/api/Authorize',
      text: () => 'связи нет: Post "service.test/api/Authorize": unsupported protocol scheme ""' },
    { url: () => 'http://127.0.0.1:80x/api/Authorize',
      text: () => 'не удалось собрать запрос: parse "http://127.0.0.1:80x/api/Authorize": invalid port ":80x" after host' },
    { url: () => 'http://local host/api/Authorize',
      text: () => 'не удалось собрать запрос: parse "http://local host/api/Authorize": invalid character " " in host name' },
    { url: () => 'ftp://127.0.0.1/api', text: () => 'связи нет: Post "ftp://127.0.0.1/api": unsupported protocol scheme "ftp"' },
    { url: () => 'http:///api', text: () => 'связи нет: Post "http:///api": http: no Host in request URL' },
    { url: (p) => `http://127.0.0.1:${p}/api`, apiKey: 'line\nfeed',
      text: (p) => `связи нет: Post "http://127.0.0.1:${p}/api": net/http: invalid header field value for "X-Api-Key"` },
    { url: (p) => `http://127.0.0.1:${p}/api`, apiKey: 'del\x7f',
      text: (p) => `связи нет: Post "http://127.0.0.1:${p}/api": net/http: invalid header field value for "X-Api-Key"` },
  ];
  for (const c of cases) {
    test(c.text('PORT'), () => withServer([reply('200 OK', 'should not be asked')], async (server) => {
      const { exchanges } = await runPost({ url: c.url(server.port), apiKey: c.apiKey || '' });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply, c.text(server.port)]]);
      assert.equal(server.connections, 0, 'nothing is sent');
    }));
  }
});

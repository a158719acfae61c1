'use strict';
// Once an exchange has followed a Location, the URL its failure text shows and
// every name or value a cause quotes from it are the service's text: a
// password or token the service pasted into them is masked there, value by
// value, while the program's own words stay. And libcurl's own wording, which
// may quote what the service sent, never reaches the report.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SIGN_IN, SIGNED_IN, ADVICE, NOT_JSON_FAILURE, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');
const { startRawServer } = require('../fake/raw_server');
const { makeCertificates } = require('../fake/certificates');
const { underResolver, resolverUnavailable } = require('../fake/dns');
const { libcurlVersion } = require('../fake/post_driver');

const LOGIN = 'shop@example.kz';
const PASSWORD = 'Sup3rPass-77';
const TOKEN = 'TKN-live-4f2a9c';

function reply(body, status = 200, extra = {}) {
  return { status, body, ...extra };
}

function assertAbsent(result, secrets) {
  for (const secret of secrets) {
    for (const [name, bytes] of [['stdout', result.stdout], ['tavrolin.log', result.log]]) {
      assert.ok(!bytes.includes(secret), `${name} shows ${secret}`);
    }
  }
}

async function runAgainst(routes, { cashbox = '' } = {}) {
  const service = await startService(routes);
  try {
    const args = ['-addr', service.addr, '-login', LOGIN, '-password', PASSWORD];
    if (cashbox) args.push('-cashbox', cashbox);
    return { result: await run({ args }), addr: service.addr };
  } finally {
    await service.close();
  }
}

test('a sign-in redirected to a URL holding the password, then refused', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': reply('', 307, { headers: { Location: `http://127.0.0.1:9/next?p=${PASSWORD}` } }),
  });
  assertRun(result, {
    status: 0,
    report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
      '  ответ: связи нет: Post "http://127.0.0.1:9/next?p=…": dial tcp 127.0.0.1:9: connect: connection refused\n' +
      NOT_JSON_FAILURE + ADVICE,
  });
  assertAbsent(result, [PASSWORD]);
});

test('a question redirected to an ftp: URL holding the token', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': reply(`{"Data":{"Token":"${TOKEN}"}}`),
    '/api/Cashbox/State': reply('', 302, { headers: { Location: `ftp://127.0.0.1/state?t=${TOKEN}` } }),
  }, { cashbox: 'SWK1' });
  assertRun(result, {
    status: 0,
    report: header({ addr, cashbox: 'SWK1', login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP —\n' +
      '  ответ: связи нет: Post "ftp://127.0.0.1/state?t=…": unsupported protocol scheme "ftp"\n' + SUMMARY,
  });
  assertAbsent(result, [TOKEN]);
});

// Failures found after a second Location: the URL shown is the first one's.
test('after a redirect: a refused redirect to http, a Location that does not parse', async () => {
  const certificates = makeCertificates();
  const redirect = (location) => `HTTP/1.1 302 Found\r\nLocation: ${location}\r\nContent-Length: 0\r\n\r\n`;
  const cases = [
    { scheme: 'https', second: 'http://127.0.0.1:9/b', cause: 'refused redirect from https to http' },
    { scheme: 'http', second: 'http://[::1/b',
      cause: 'failed to parse Location header "http://[::1/b": parse "http://[::1/b": missing \']\' in host' },
  ];
  try {
    for (const c of cases) {
      const server = await startRawServer({
        tls: c.scheme === 'https' ? certificates.trusted : undefined,
        replies: [(request) => (request.head.startsWith('POST /api/Authorize ') ? redirect(`/a?p=${PASSWORD}`) :
          redirect(c.second))],
      });
      try {
        const addr = `${c.scheme}://127.0.0.1:${server.port}`;
        const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD],
          env: c.scheme === 'https' ? certificates.env : {} });
        assertRun(result, {
          status: 0,
          report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
            `  ответ: связи нет: Post "${addr}/a?p=…": ${c.cause}\n` + NOT_JSON_FAILURE + ADVICE,
        }, c.cause);
        assertAbsent(result, [PASSWORD]);
      } finally {
        await server.close();
      }
    }
  } finally {
    certificates.remove();
  }
});

// A Location that does not parse, on the first request: the URL shown is the
// program's own, the value quoted from the Location the service's.
test('a Location holding the password that does not parse', async () => {
  const server = await startRawServer({ replies: [
    `HTTP/1.1 302 Found\r\nLocation: http://[::1/b?p=${PASSWORD}\r\nContent-Length: 0\r\n\r\n`] });
  try {
    const addr = `http://127.0.0.1:${server.port}`;
    const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD] });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
        `  ответ: связи нет: Post "${addr}/api/Authorize": failed to parse Location header "http://[::1/b?p=…": ` +
        'parse "http://[::1/b?p=…": missing \']\' in host\n' + NOT_JSON_FAILURE + ADVICE,
    });
    assertAbsent(result, [PASSWORD]);
  } finally {
    await server.close();
  }
});

// A reply without a status line is quoted in the failure text: the values
// under secret names in it are masked there as in any reply that is not JSON.
test('a sign-in reply without a status line, holding a live token', async () => {
  const live = 'LIVEtls-98765432';
  const server = await startRawServer({ replies: [{ data: `{"Data":{"Token":"${live}","Shift":"128"}}`, end: true }] });
  try {
    const addr = `http://127.0.0.1:${server.port}`;
    const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD] });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
        `  ответ: связи нет: Post "${addr}/api/Authorize": malformed HTTP response ` +
        '"{\\"Data\\":{\\"Token\\":\\"…\\",\\"Shift\\":\\"128\\"}}"\n' + NOT_JSON_FAILURE + ADVICE,
    });
    assertAbsent(result, [live]);
  } finally {
    await server.close();
  }
});

// The name is looked up by the fake resolver of a private namespace, which
// knows none; the service runs in the namespace too.
test('a sign-in redirected to a host named after the password', { skip: resolverUnavailable() || false }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-peer-'));
  const web = { port: 8080, log: path.join(dir, 'requests'),
    replies: { '/api/Authorize': `HTTP/1.1 302 Found\r\nLocation: http://${PASSWORD}.example/next\r\n` +
      'Content-Length: 0\r\n\r\n' },
    otherwise: 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n' };
  const resolver = underResolver({ mode: 'nxdomain', web });
  try {
    const addr = 'http://127.0.0.1:8080';
    const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD],
      prefix: resolver.prefix });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
        '  ответ: связи нет: Post "http://….example/next": dial tcp: lookup ….example: no such host\n' +
        NOT_JSON_FAILURE + ADVICE,
    });
    assertAbsent(result, [PASSWORD]);
  } finally {
    resolver.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// libcurl 8 refuses a transfer coding it was not asked for, and its message
// quotes the field's value; the cause is the client's own words. libcurl 7
// reads the reply by its Content-Length.
test('a Transfer-Encoding that holds the password', async () => {
  const refused = libcurlVersion()[0] >= 8;
  const server = await startRawServer({ replies: [
    `HTTP/1.1 200 OK\r\nTransfer-Encoding: ${PASSWORD}\r\nContent-Length: 2\r\n\r\n{}`] });
  try {
    const addr = `http://127.0.0.1:${server.port}`;
    const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD] });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + (refused ? '  HTTP —\n' +
        `  ответ: связи нет: Post "${addr}/api/Authorize": ` +
        'net/http: HTTP/1.x transport connection broken: unsupported transfer encoding\n' + NOT_JSON_FAILURE :
        '  HTTP 200 OK\n  ответ: {}\n') + ADVICE,
    });
    assertAbsent(result, [PASSWORD]);
  } finally {
    await server.close();
  }
});

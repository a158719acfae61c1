'use strict';
// Whole runs against Debian's nginx: in front of the fake service as a
// reverse proxy, and with replies of its own. Each case checks the report
// byte for byte and what nginx logged of every request.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { SIGN_IN, SIGNED_IN, NOT_JSON_FAILURE, ADVICE, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService, demoRoutes } = require('../fake/webkassa');
const { makeCertificates } = require('../fake/certificates');
const { startNginx, entry } = require('../fake/nginx');

const LOGIN = 'shop@example.kz';
const PASSWORD = 'Pa55-w0rd!';
const APIKEY = 'int-key-7f3a';
const CASHBOX = 'SWK-0042';
const SIGN_IN_LENGTH = Buffer.byteLength(JSON.stringify({ Login: LOGIN, Password: PASSWORD }));
const stateLength = (token) => Buffer.byteLength(JSON.stringify({ CashboxUniqueNumber: CASHBOX, Token: token }));
// The fake service's tokens are 32 hexadecimal digits.
const STATE_LENGTH = stateLength('x'.repeat(32));
const MOVED_TOKEN = 'tok-5e1f9a';
const BASIC_USER = 'kassa';
const BASIC_PASSWORD = 'basic-Pass-19';
const basic = (pair) => `Basic ${Buffer.from(pair).toString('base64')}`;

const TOKEN_ANSWER = '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n';
// The fake service's answer about the cash register, as the report shows it.
const DEMO_STATE_ANSWER =
  '  ответ: {\n    "Data": {\n      "CashSum": 48250.5,\n' +
  `      "CashboxUniqueNumber": "${CASHBOX}",\n` +
  '      "LastDocumentDate": "15.12.2026 13:47:05",\n      "OfflineMode": false,\n' +
  '      "Returns": {\n        "Count": 1,\n        "Sum": 1200\n      },\n' +
  '      "Sales": {\n        "Count": 37,\n        "Sum": 152340\n      },\n' +
  '      "ShiftNumber": 128,\n      "ShiftOpened": "15.12.2026 09:02:11"\n    }\n  }\n';
const DEMO_REPORT_BODY =
  SIGN_IN + '  HTTP 200 OK\n' + TOKEN_ANSWER + SIGNED_IN + STATE + '  HTTP 200 OK\n' + DEMO_STATE_ANSWER + SUMMARY;

// A reply above the 65536-byte limit: a JSON text of two-byte letters whose
// 65536th byte falls inside a letter.
const BIG_PREFIX = '{"Data":{"Note":"';
const BIG_BODY = BIG_PREFIX + 'Смена открыта, касса в работе. '.repeat(2400) + '"}}';

// nginx's own error page, as the report shows it: its lines end in CR LF.
const errorPage = (title) =>
  `<html>\r\n<head><title>${title}</title></head>\r\n<body>\r\n<center><h1>${title}</h1></center>\r\n` +
  '<hr><center>nginx</center>\r\n</body>\r\n</html>';

const GZIP = 'gzip on; gzip_types application/json; gzip_min_length 1;';
const CODES = [301, 302, 303, 307, 308];
// Where each kind of redirect points (nginx writes relative ones as they
// are), and how a test names it.
const TARGETS = {
  relative: { location: '/moved', text: 'a relative address' },
  absolute: { location: '$scheme://127.0.0.1:$server_port/moved', text: 'an absolute address on the same host' },
  'other host': { location: '$scheme://localhost:$server_port/moved', text: 'another host name' },
};

// The nginx servers, each on its own port: what they offer and what they serve.
const SERVERS = [
  { name: 'h2', listen: 'ssl http2', content: 'upstream' },
  { name: 'h1', listen: 'ssl', content: 'upstream' },
  { name: 'plain', listen: '', content: 'upstream' },
  { name: 'tls13', listen: 'ssl http2', extra: 'ssl_protocols TLSv1.3;', content: 'upstream' },
  { name: 'tls12', listen: 'ssl', extra: 'ssl_protocols TLSv1.2;', content: 'upstream' },
  // OpenSSL 3 offers TLS 1.1 only at security level 0.
  { name: 'tls11', listen: 'ssl', extra: 'ssl_protocols TLSv1.1; ssl_ciphers DEFAULT:@SECLEVEL=0;', content: 'upstream' },
  { name: 'gzip-h2', listen: 'ssl http2', content: 'gzip' },
  { name: 'gzip-h1', listen: 'ssl', content: 'gzip' },
  { name: 'own-h1', listen: 'ssl', content: 'fixed' },
  { name: 'own-h2', listen: 'ssl http2', content: 'fixed' },
  { name: 'own-plain', listen: '', content: 'fixed' },
];
const serverNamed = (name) => SERVERS.find((server) => server.name === name);
const serverProtocol = (name) => (serverNamed(name).listen.includes('http2') ? 'HTTP/2.0' : 'HTTP/1.1');
const schemeOf = (name) => (serverNamed(name).listen.includes('ssl') ? 'https' : 'http');
const tlsOf = (name) => (schemeOf(name) === 'http' ? '-' : name === 'tls12' ? 'TLSv1.2' : 'TLSv1.3');

let certificates;
let service;
let nginx;

function serviceRoutes() {
  const demo = demoRoutes();
  return {
    ...demo,
    '/locked/api/Authorize': demo['/api/Authorize'],
    '/locked/api/Cashbox/State': demo['/api/Cashbox/State'],
    '/big/api/Authorize': demo['/api/Authorize'],
    '/big/api/Cashbox/State': { status: 200, body: BIG_BODY },
    '/reason/api/Authorize': {
      status: 401, reason: 'Key Not Accepted',
      body: JSON.stringify({ Errors: [{ Code: 3, Text: 'Неверный API-ключ' }] }),
    },
  };
}

before(async () => {
  certificates = makeCertificates();
  service = await startService(serviceRoutes());
  const upstream = `location / { proxy_pass http://127.0.0.1:${service.port}; }`;
  const redirects = CODES.flatMap((code) => Object.entries(TARGETS).map(([kind, { location }]) =>
    `location ~ ^/${code}-${kind.replace(' ', '-')}(/.*)$ { return ${code} ${location}$1; }`)).join('\n    ');
  const fixed = [
    'absolute_redirect off;',
    redirects,
    `location = /moved/api/Authorize { return 200 '{"Data":{"Token":"${MOVED_TOKEN}"}}'; }`,
    `location = /moved/api/Cashbox/State { return 200 '{"Data":{"ShiftNumber":12}}'; }`,
    // A static file refuses POST; a missing one is not found.
    'location /static/ { }',
    'location /nothing/ { }',
    `location /locked/ { auth_basic "kassa"; auth_basic_user_file htpasswd; proxy_pass http://127.0.0.1:${service.port}; }`,
  ].join('\n    ');
  const hash = execFileSync('openssl', ['passwd', '-apr1', BASIC_PASSWORD], { encoding: 'utf8' }).trim();
  const config = { upstream, gzip: `${GZIP} ${upstream}`, fixed };
  nginx = await startNginx({
    tls: certificates.trusted,
    files: { htpasswd: `${BASIC_USER}:${hash}\n`, 'html/static/api/Authorize': '{}\n' },
    servers: SERVERS.map((server) => ({ ...server, config: `${server.extra || ''} ${config[server.content]}` })),
  });
});
after(async () => {
  if (nginx) await nginx.stop();
  if (service) await service.close();
  if (certificates) certificates.remove();
});

// Runs the program against one nginx server; base is the path before /api.
async function runThrough(server, { base = '', userinfo = '' } = {}) {
  const addr = `${schemeOf(server)}://${userinfo}127.0.0.1:${nginx.port(server)}${base}`;
  const shown = userinfo ? addr.replace(/:[^:@/]*@/, ':***@') : addr;
  const args = ['-addr', addr, '-login', LOGIN, '-password', PASSWORD, '-apikey', APIKEY, '-cashbox', CASHBOX];
  nginx.mark();
  const seen = service.requests.length;
  const result = await run({ args, env: certificates.env });
  return { result, head: header({ addr: shown, cashbox: CASHBOX, login: LOGIN }), requests: service.requests.slice(seen) };
}

// nginx passes on a reply of the service in chunks over HTTP/1.1: the
// service's own reply, to nginx's HTTP/1.0 request, has no length.
const proxiedTransfer = (server) => (serverProtocol(server) === 'HTTP/1.1' ? 'chunked' : '-');

// The two requests of a whole run on one connection.
function wholeRunLog(server, { base = '', encoding = '-', ...fields } = {}) {
  const common = { protocol: serverProtocol(server), apiKey: APIKEY, tls: tlsOf(server), encoding,
    transfer: proxiedTransfer(server), ...fields };
  return [
    entry({ ...common, uri: `${base}/api/Authorize`, length: SIGN_IN_LENGTH }),
    entry({ ...common, uri: `${base}/api/Cashbox/State`, length: STATE_LENGTH, request: 2 }),
  ];
}

describe('whole runs through nginx in front of the service', () => {
  const cases = [
    { server: 'h2', title: 'HTTP/2 chosen by ALPN' },
    { server: 'h1', title: 'HTTP/1.1 over TLS when the server offers no h2' },
    { server: 'plain', title: 'plain HTTP' },
    { server: 'tls13', title: 'a server with TLS 1.3 only' },
    { server: 'tls12', title: 'a server with TLS 1.2 only' },
    { server: 'gzip-h2', title: 'gzip over HTTP/2', encoding: 'gzip' },
    { server: 'gzip-h1', title: 'gzip in chunks over HTTP/1.1', encoding: 'gzip' },
  ];
  for (const c of cases) {
    test(`${c.title}: both requests on one connection`, async () => {
      const { result, head, requests } = await runThrough(c.server);
      assertRun(result, { status: 0, report: head + DEMO_REPORT_BODY });
      assert.deepEqual(await nginx.entries(c.server, 2),
        wholeRunLog(c.server, { encoding: c.encoding }));
      // nginx hands the service what the program sent.
      assert.deepEqual(requests.map((r) => [r.url, r.headers['x-api-key'], r.headers.apikey, r.body.length]),
        [['/api/Authorize', APIKEY, APIKEY, SIGN_IN_LENGTH], ['/api/Cashbox/State', APIKEY, APIKEY, STATE_LENGTH]]);
      assert.equal(requests[0].body, JSON.stringify({ Login: LOGIN, Password: PASSWORD }));
    });
  }

  // The service's own reason phrase comes through nginx over HTTP/1.1; over
  // HTTP/2 there is none, and the standard one stands.
  const reasonCases = [
    { server: 'h1', status: '401 Key Not Accepted' },
    { server: 'h2', status: '401 Unauthorized' },
  ];
  for (const c of reasonCases) {
    test(`a refusal over ${serverProtocol(c.server)}: status text ${c.status}`, async () => {
      const { result, head } = await runThrough(c.server, { base: '/reason' });
      const report = head + SIGN_IN + `  HTTP ${c.status}\n` +
        '  ответ: {\n    "Errors": [\n      {\n        "Code": 3,\n        "Text": "Неверный API-ключ"\n      }\n    ]\n  }\n' +
        '  служба отказала: 3 Неверный API-ключ\n' + ADVICE;
      assertRun(result, { status: 0, report });
      assert.deepEqual(await nginx.entries(c.server, 1), [entry({ protocol: serverProtocol(c.server),
        uri: '/reason/api/Authorize', apiKey: APIKEY, length: SIGN_IN_LENGTH, tls: 'TLSv1.3', status: 401,
        transfer: proxiedTransfer(c.server) })]);
    });
  }

  // The reply text is the first 65536 bytes after decoding, whatever the
  // transfer; a letter cut in two keeps its first byte.
  const bigCases = [
    { server: 'h1', title: 'without gzip' },
    { server: 'gzip-h1', title: 'gzip in chunks', encoding: 'gzip' },
    { server: 'gzip-h2', title: 'gzip over HTTP/2', encoding: 'gzip' },
  ];
  for (const c of bigCases) {
    test(`a reply above 65536 bytes, ${c.title}`, async () => {
      const { result, head } = await runThrough(c.server, { base: '/big' });
      const cut = Buffer.from(BIG_BODY).subarray(0, 65536);
      assert.equal(cut[cut.length - 1] & 0xc0, 0xc0, 'the limit falls inside a letter');
      const report = Buffer.concat([Buffer.from(head + SIGN_IN + '  HTTP 200 OK\n' + TOKEN_ANSWER + SIGNED_IN + STATE +
        '  HTTP 200 OK\n  ответ: '), cut, Buffer.from('\n' + SUMMARY)]);
      assertRun(result, { status: 0, report });
      assert.deepEqual(await nginx.entries(c.server, 2),
        wholeRunLog(c.server, { base: '/big', encoding: c.encoding }));
    });
  }

  test('a server that offers only TLS 1.1 is refused', async () => {
    const { result, head } = await runThrough('tls11');
    const url = `https://127.0.0.1:${nginx.port('tls11')}/api/Authorize`;
    const failure = new RegExp(`^  ответ: связи нет: Post "${url.replace(/[.]/g, '\\.')}": (.*)$`, 'm')
      .exec(result.stdout.toString('utf8'));
    assert.ok(failure, result.stdout.toString('utf8'));
    // The TLS layer's own words: the server answered with a protocol_version alert.
    assert.match(failure[1], /alert protocol version$/);
    const report = head + SIGN_IN + '  HTTP —\n' + `  ответ: связи нет: Post "${url}": ${failure[1]}\n` +
      NOT_JSON_FAILURE + ADVICE;
    assertRun(result, { status: 0, report });
    assert.deepEqual(await nginx.entries('tls11'), []);
  });
});

describe("nginx's own replies", () => {
  const MOVED_REPORT_BODY = SIGN_IN + '  HTTP 200 OK\n' + TOKEN_ANSWER + SIGNED_IN + STATE +
    '  HTTP 200 OK\n  ответ: {\n    "Data": {\n      "ShiftNumber": 12\n    }\n  }\n' + SUMMARY;
  const redirectCases = [
    { code: 301, kind: 'relative', server: 'own-h1' },
    { code: 302, kind: 'other host', server: 'own-h1' },
    { code: 303, kind: 'absolute', server: 'own-h2' },
    { code: 307, kind: 'other host', server: 'own-h2' },
    { code: 307, kind: 'relative', server: 'own-plain' },
    { code: 308, kind: 'absolute', server: 'own-h1' },
    { code: 308, kind: 'other host', server: 'own-h1' },
  ];
  for (const c of redirectCases) {
    test(`${c.code} to ${TARGETS[c.kind].text} over ${serverProtocol(c.server)}`, async () => {
      const base = `/${c.code}-${c.kind.replace(' ', '-')}`;
      const { result, head } = await runThrough(c.server, { base });
      assertRun(result, { status: 0, report: head + MOVED_REPORT_BODY });
      assert.ok(!result.stdout.includes(MOVED_TOKEN) && !result.log.includes(MOVED_TOKEN));
      // Each exchange: the redirect and the request that follows it. The
      // connections to 127.0.0.1 and to localhost are kept for the next exchange.
      const keepsBody = c.code === 307 || c.code === 308;
      const port = nginx.port(c.server);
      const connections = new Map();
      const on = (host) => {
        if (!connections.has(host)) connections.set(host, { connection: connections.size + 1, request: 0 });
        const state = connections.get(host);
        state.request += 1;
        return { connection: state.connection, request: state.request };
      };
      const common = { protocol: serverProtocol(c.server), tls: tlsOf(c.server) };
      const expected = [];
      for (const [api, length] of [['Authorize', SIGN_IN_LENGTH], ['Cashbox/State', stateLength(MOVED_TOKEN)]]) {
        expected.push(entry({ ...common, uri: `${base}/api/${api}`, apiKey: APIKEY, length, status: c.code,
          ...on('127.0.0.1') }));
        expected.push(entry({ ...common, uri: `/moved/api/${api}`, method: keepsBody ? 'POST' : 'GET',
          type: keepsBody ? 'application/json' : '-', length: keepsBody ? length : '-',
          apiKey: c.kind === 'other host' ? '-' : APIKEY,
          referer: `${schemeOf(c.server)}://127.0.0.1:${port}${base}/api/${api}`,
          ...on(c.kind === 'other host' ? 'localhost' : '127.0.0.1') }));
      }
      assert.deepEqual(await nginx.entries(c.server, 4), expected);
    });
  }

  const pageCases = [
    { base: '/static', server: 'own-h1', status: '405 Not Allowed', title: '405 Not Allowed', code: 405 },
    { base: '/static', server: 'own-h2', status: '405 Method Not Allowed', title: '405 Not Allowed', code: 405 },
    { base: '/nothing', server: 'own-plain', status: '404 Not Found', title: '404 Not Found', code: 404 },
    { base: '/nothing', server: 'own-h2', status: '404 Not Found', title: '404 Not Found', code: 404 },
    { base: '/locked', server: 'own-h1', status: '401 Unauthorized', title: '401 Authorization Required', code: 401 },
    { base: '/locked', server: 'own-h2', userinfo: `${BASIC_USER}:wrong-pass@`, status: '401 Unauthorized',
      title: '401 Authorization Required', code: 401 },
  ];
  for (const c of pageCases) {
    test(`${c.status} over ${serverProtocol(c.server)}${c.userinfo ? ' with a wrong password in the address' : ''}`,
      async () => {
        const { result, head } = await runThrough(c.server, { base: c.base, userinfo: c.userinfo });
        const report = head + SIGN_IN + `  HTTP ${c.status}\n  ответ: ${errorPage(c.title)}\n` +
          "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE;
        assertRun(result, { status: 0, report });
        const pair = c.userinfo ? c.userinfo.slice(0, -1) : '';
        assert.deepEqual(await nginx.entries(c.server, 1), [entry({ protocol: serverProtocol(c.server),
          uri: `${c.base}/api/Authorize`, apiKey: APIKEY, length: SIGN_IN_LENGTH, tls: tlsOf(c.server),
          authorization: pair ? basic(pair) : '-', user: pair ? BASIC_USER : '-', status: c.code })]);
      });
  }

  test('Basic credentials in the address open the locked service', async () => {
    const userinfo = `${BASIC_USER}:${BASIC_PASSWORD}@`;
    const { result, head, requests } = await runThrough('own-h1', { base: '/locked', userinfo });
    assertRun(result, { status: 0, report: head + DEMO_REPORT_BODY });
    assert.ok(!result.stdout.includes(BASIC_PASSWORD) && !result.log.includes(BASIC_PASSWORD));
    const credentials = basic(`${BASIC_USER}:${BASIC_PASSWORD}`);
    assert.deepEqual(await nginx.entries('own-h1', 2),
      wholeRunLog('own-h1', { base: '/locked', authorization: credentials, user: BASIC_USER }));
    assert.equal(requests.length, 2);
  });
});

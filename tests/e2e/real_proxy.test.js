'use strict';
// Whole runs through Debian's squid and tinyproxy to nginx. Everything runs in
// one private network namespace: the program cannot resolve the service's
// name there, only the proxy can (from a hosts file of its own), so a run
// that reaches the service went through the proxy. The report is checked
// byte for byte, with what nginx and the proxy logged.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { SIGN_IN, SIGNED_IN, NOT_JSON_FAILURE, ADVICE, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { makeCertificates } = require('../fake/certificates');
const { makeNamespace, namespaceUnavailable } = require('../fake/namespace');
const { startNginx, entry } = require('../fake/nginx');
const { startSquid, startTinyproxy } = require('../fake/forward_proxies');

const LOGIN = 'shop@example.kz';
const PASSWORD = 'Pa55-w0rd!';
const APIKEY = 'int-key-7f3a';
const CASHBOX = 'SWK-0042';
const TOKEN = 'tok-8d2c41';
const PROXY_USER = 'office';
const PROXY_PASSWORD = 'proxy-Pass-7';
const SERVICE = 'service.test';
const SIGN_IN_LENGTH = Buffer.byteLength(JSON.stringify({ Login: LOGIN, Password: PASSWORD }));
const STATE_LENGTH = Buffer.byteLength(JSON.stringify({ CashboxUniqueNumber: CASHBOX, Token: TOKEN }));

const REPORT_BODY = SIGN_IN + '  HTTP 200 OK\n  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' +
  SIGNED_IN + STATE + '  HTTP 200 OK\n  ответ: {\n    "Data": {\n      "ShiftNumber": 12\n    }\n  }\n' + SUMMARY;

const unavailable = namespaceUnavailable();
let certificates;
let namespace;
let nginx;
let squid;
let tinyproxy;

before(async () => {
  if (unavailable) return;
  certificates = makeCertificates();
  namespace = await makeNamespace();
  const hosts = `127.0.0.1 ${SERVICE}\n`;
  const replies = [
    `location = /api/Authorize { return 200 '{"Data":{"Token":"${TOKEN}"}}'; }`,
    `location = /api/Cashbox/State { return 200 '{"Data":{"ShiftNumber":12}}'; }`,
  ].join('\n    ');
  // nginx's fixed replies go out before it has read the request body, and
  // squid then may drop its connection to the program at once or not. In
  // front of them nginx reads each request whole, as the real service does.
  const front = (port) => `location / { proxy_pass http://127.0.0.1:${port('fixed')}; }`;
  nginx = await startNginx({
    tls: certificates.trusted,
    prefix: namespace.prefix,
    servers: [{ name: 'h2', listen: 'ssl http2', config: front }, { name: 'plain', listen: '', config: front },
      { name: 'fixed', listen: '', config: replies }],
  });
  squid = await startSquid({ prefix: namespace.prefix, hosts, users: { [PROXY_USER]: PROXY_PASSWORD } });
  tinyproxy = await startTinyproxy({ namespace, hosts });
});
after(async () => {
  for (const server of [tinyproxy, squid, nginx]) if (server) await server.stop();
  if (namespace) await namespace.close();
  if (certificates) certificates.remove();
});

// Runs the program in the namespace with the proxy variables given.
async function runThrough(scheme, proxyEnv) {
  const server = scheme === 'https' ? 'h2' : 'plain';
  const addr = `${scheme}://${SERVICE}:${nginx.port(server)}`;
  const args = ['-addr', addr, '-login', LOGIN, '-password', PASSWORD, '-apikey', APIKEY, '-cashbox', CASHBOX];
  for (const party of [nginx, squid, tinyproxy]) party.mark();
  const result = await run({ args, env: { ...certificates.env, ...proxyEnv }, prefix: namespace.prefix });
  return { result, addr, server, head: header({ addr, cashbox: CASHBOX, login: LOGIN }) };
}

// The report of a run whose state question lost its connection after the
// request went out, or null when the question did not fail so.
function droppedState(stdout, addr) {
  const failure = new RegExp(`^  ответ: связи нет: Post "${addr}/api/Cashbox/State": ` +
    '(EOF|read tcp 127\\.0\\.0\\.1:\\d+->127\\.0\\.0\\.1:\\d+: read: connection reset by peer)$', 'm');
  const match = failure.exec(stdout.toString());
  if (!match) return null;
  return SIGN_IN + '  HTTP 200 OK\n  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' +
    SIGNED_IN + STATE + '  HTTP —\n' + match[0] + '\n' + SUMMARY;
}

const proxyUrl = (proxy, userinfo = '') => `http://${userinfo}127.0.0.1:${proxy.port}`;
const withPassword = (password) => `${PROXY_USER}:${password}@`;

describe('through a real proxy', { skip: unavailable || false }, () => {
  // connections: the nginx connection and its request number for the two
  // exchanges, null where the proxy chooses. proxyLog(port): what the proxy
  // logged; squid shows the program's connections to it as client=N.
  const cases = [
    {
      title: 'squid, https through one CONNECT tunnel, basic proxy authentication',
      scheme: 'https', proxy: () => squid, userinfo: withPassword(PROXY_PASSWORD),
      connections: [[1, 1], [1, 2]],
      proxyLog: (port) => [`CONNECT ${SERVICE}:${port} ${PROXY_USER} 200 TCP_TUNNEL client=1`],
    },
    {
      title: 'squid, http in absolute form, basic proxy authentication',
      scheme: 'http', proxy: () => squid, userinfo: withPassword(PROXY_PASSWORD),
      connections: null,
      proxyLog: (port) => [`POST http://${SERVICE}:${port}/api/Authorize ${PROXY_USER} 200 TCP_MISS client=1`,
        `POST http://${SERVICE}:${port}/api/Cashbox/State ${PROXY_USER} 200 TCP_MISS client=1`],
    },
    {
      title: 'tinyproxy, https through CONNECT',
      scheme: 'https', proxy: () => tinyproxy, userinfo: '',
      connections: [[1, 1], [1, 2]],
      proxyLog: (port) => [`CONNECT ${SERVICE}:${port} HTTP/1.1`],
    },
    {
      // tinyproxy closes the program's connection after each reply without
      // saying so. The program usually sees the close before the next
      // exchange and opens a new connection; when the close comes just after
      // the request went out, the request is not sent again and the question
      // fails instead. Both outcomes are checked exactly.
      title: 'tinyproxy, http in absolute form',
      scheme: 'http', proxy: () => tinyproxy, userinfo: '',
      connections: [[1, 1], [2, 1]],
      proxyLog: (port) => [`POST http://${SERVICE}:${port}/api/Authorize HTTP/1.1`,
        `POST http://${SERVICE}:${port}/api/Cashbox/State HTTP/1.1`],
      closedUnderTheRequest: true,
    },
  ];
  for (const c of cases) {
    test(c.title, async () => {
      const proxy = c.proxy();
      const { result, head, server, addr } = await runThrough(c.scheme, {
        HTTPS_PROXY: proxyUrl(proxy, c.userinfo), HTTP_PROXY: proxyUrl(proxy, c.userinfo) });
      const dropped = c.closedUnderTheRequest && droppedState(result.stdout, addr);
      if (dropped) {
        assertRun(result, { status: 0, report: head + dropped });
        assert.deepEqual(await nginx.entries(server, 1), [
          entry({ protocol: 'HTTP/1.1', tls: '-', uri: '/api/Authorize', apiKey: APIKEY, length: SIGN_IN_LENGTH,
            connection: 1, request: 1 }),
        ]);
        assert.deepEqual(await proxy.entries(1), c.proxyLog(nginx.port(server)).slice(0, 1));
        return;
      }
      assertRun(result, { status: 0, report: head + REPORT_BODY });
      // The service sees the program's requests and none of the proxy's credentials.
      const protocol = c.scheme === 'https' ? 'HTTP/2.0' : 'HTTP/1.1';
      const tls = c.scheme === 'https' ? 'TLSv1.3' : '-';
      const [first, second] = c.connections || [[0, 0], [0, 0]];
      const chosen = (line) => (c.connections ? line : line.replace(/connection=\d+ request=\d+/, 'connection=0 request=0'));
      assert.deepEqual((await nginx.entries(server, 2)).map(chosen), [
        entry({ protocol, tls, uri: '/api/Authorize', apiKey: APIKEY, length: SIGN_IN_LENGTH,
          connection: first[0], request: first[1] }),
        entry({ protocol, tls, uri: '/api/Cashbox/State', apiKey: APIKEY, length: STATE_LENGTH,
          connection: second[0], request: second[1] }),
      ]);
      assert.deepEqual(await proxy.entries(c.proxyLog(1).length), c.proxyLog(nginx.port(server)));
    });
  }

  test('squid refuses a wrong proxy password: one CONNECT, the failure line, nothing at the service', async () => {
    const proxy = proxyUrl(squid, withPassword('wrong-Pass-7'));
    const { result, head, addr } = await runThrough('https', { HTTPS_PROXY: proxy, HTTP_PROXY: proxy });
    const report = head + SIGN_IN + '  HTTP —\n' +
      `  ответ: связи нет: Post "${addr}/api/Authorize": Proxy Authentication Required\n` + NOT_JSON_FAILURE + ADVICE;
    assertRun(result, { status: 0, report });
    assert.deepEqual(await squid.entries(1),
      [`CONNECT ${SERVICE}:${nginx.port('h2')} ${PROXY_USER} 407 TCP_DENIED client=1`]);
    assert.deepEqual(await nginx.entries('h2'), []);
  });

  // No name server can be reached from the namespace, and the resolver says so.
  test('without a proxy the service name cannot be resolved here', async () => {
    const { result, head, addr } = await runThrough('https', {});
    const report = head + SIGN_IN + '  HTTP —\n' +
      `  ответ: связи нет: Post "${addr}/api/Authorize": dial tcp: lookup ${SERVICE}: Temporary failure in name resolution\n` +
      NOT_JSON_FAILURE + ADVICE;
    assertRun(result, { status: 0, report });
    assert.deepEqual(await nginx.entries('h2'), []);
  });
});

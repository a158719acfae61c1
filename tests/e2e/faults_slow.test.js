'use strict';
// Whole runs that meet the time limits: a body that trickles in past the 20
// seconds of an exchange, a TLS server that never finishes its handshake, and
// name servers that never answer.
const test = require('node:test');
const assert = require('node:assert');
const net = require('node:net');
const { SIGN_IN, ADVICE } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startRawServer } = require('../fake/raw_server');
const { underResolver, resolverUnavailable } = require('../fake/dns');


async function trickle() {
  const body = '{"Data":{"Token":"abcdefghijklmnopqrstuvwxyz0123456789"}}';
  const parts = [[0, `HTTP/1.1 200 OK\r\nContent-Length: ${body.length}\r\n\r\n`]];
  for (const c of body) parts.push([1000, c]);
  const server = await startRawServer({ replies: [{ parts }] });
  try {
    const addr = `http://127.0.0.1:${server.port}`;
    const result = await run({ args: ['-addr', addr, '-login', 'l', '-password', 'pw-Secret'] });
    const seconds = (result.finished - result.started) / 1000;
    assert.ok(seconds >= 19 && seconds < 30, `the run took ${seconds} s`);
    const shown = /\n {2}ответ: (.*)\n/.exec(result.stdout.toString());
    assert.ok(shown, result.stdout.toString());
    const partial = shown[1];
    // What arrived, shown with the part of the token that came masked.
    const valueAt = '{"Data":{"Token":"'.length;
    const kept = (n) => (n > valueAt ? body.slice(0, valueAt) + '…' : body.slice(0, n));
    assert.ok([15, 16, 17, 18, 19, 20, 21].some((n) => kept(n) === partial), `kept ${partial}`);
    assertRun(result, {
      status: 0,
      report: header({ addr, login: 'l' }) + SIGN_IN + `  HTTP 200 OK\n  ответ: ${partial}\n` +
        '  разобрать ответ не удалось: unexpected end of JSON input\n' + ADVICE,
    });
  } finally {
    await server.close();
  }
}

async function silentTls() {
  // Accepts the connection and never says a word.
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const addr = `https://127.0.0.1:${server.address().port}`;
    const result = await run({ args: ['-addr', addr, '-login', 'l', '-password', 'pw-Secret'] });
    const seconds = (result.finished - result.started) / 1000;
    assert.ok(seconds >= 9.5 && seconds < 15, `the run took ${seconds} s`);
    assertRun(result, {
      status: 0,
      report: header({ addr, login: 'l' }) + SIGN_IN +
        `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": net/http: TLS handshake timeout\n` +
        "  разобрать ответ не удалось: invalid character 'Ñ' looking for beginning of value\n" + ADVICE,
    });
  } finally {
    for (const socket of sockets) socket.destroy();
    await new Promise((resolve) => server.close(resolve));
  }
}

test('time limits through the whole run', async () => {
  // Side by side, so the waits overlap.
  await Promise.all([trickle(), silentTls()]);
});

// The exchange's 20 seconds hold whatever the resolver's own settings: three
// silent servers (glibc's defaults give up after 28 s), and one server with
// options that would wait 90 s. The run ends right after its report, without
// waiting for the lookup still under way.
test('name servers that never answer', { skip: resolverUnavailable() || false }, async () => {
  const addr = 'https://svc.example';
  const deadline = 'context deadline exceeded (Client.Timeout exceeded while awaiting headers)';
  const cases = [
    { name: 'three silent servers, the service name', servers: 3 },
    { name: 'timeout:30 attempts:3, the service name', servers: 1, options: 'timeout:30 attempts:3' },
    { name: 'three silent servers, the proxy name', servers: 3, env: { HTTPS_PROXY: 'http://proxy.test:3128' } },
  ];
  await Promise.all(cases.map(async (c) => {
    const resolver = underResolver({ mode: 'silent', servers: c.servers, options: c.options });
    try {
      const result = await run({ args: ['-addr', addr, '-login', 'l', '-password', 'pw-Secret'], env: c.env,
        prefix: resolver.prefix });
      assertRun(result, {
        status: 0,
        report: header({ addr, login: 'l' }) + SIGN_IN +
          `  HTTP —\n  ответ: связи нет: Post "${addr}/api/Authorize": ${deadline}\n` +
          "  разобрать ответ не удалось: invalid character 'Ñ' looking for beginning of value\n" + ADVICE,
      });
      const seconds = resolver.runMs() / 1000;
      assert.ok(seconds >= 19.9 && seconds < 21, `${c.name}: the run took ${seconds} s`);
    } finally {
      resolver.remove();
    }
  }));
});

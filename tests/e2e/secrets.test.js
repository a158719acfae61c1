'use strict';
// No password, API key or token reaches the report on any path: an address
// that does not parse, a reply shown unchanged, a sign-in reply that fails to
// read, and the program's own lines about service text.
const test = require('node:test');
const assert = require('node:assert');
const { SIGN_IN, SIGNED_IN, ADVICE, NO_CASHBOX, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');

const LOGIN = 'shop@example.kz';
const PASSWORD = 'Pa55-w0rd!';
const APIKEY = 'int-key-7f3a';
const BUILD_FAILED = "  разобрать ответ не удалось: invalid character 'Ð' looking for beginning of value\n";
const NO_LINK = "  разобрать ответ не удалось: invalid character 'Ñ' looking for beginning of value\n";

function reply(body, status = 200, extra = {}) {
  return { status, body, ...extra };
}

// Every spelling a secret must not have in the report: its bytes, and the
// JSON escapes of every character (either case of hex digits).
function spellings(secret) {
  const escaped = (upper) => [...secret].map((c) => {
    const units = [];
    for (let i = 0; i < c.length; i++) units.push(c.charCodeAt(i).toString(16).padStart(4, '0'));
    return units.map((u) => '\\u' + (upper ? u.toUpperCase() : u)).join('');
  }).join('');
  return [secret, escaped(false), escaped(true), secret.replaceAll('/', '\\/')];
}

function assertHidden(result, secrets) {
  for (const secret of secrets) {
    for (const spelling of Buffer.isBuffer(secret) ? [secret] : spellings(secret)) {
      for (const [name, bytes] of [['stdout', result.stdout], ['tavrolin.log', result.log]]) {
        assert.ok(!bytes.includes(spelling), `${name} shows ${JSON.stringify(spelling.toString())}`);
      }
    }
  }
}

async function runAgainst(routes, { addr, password = PASSWORD, cashbox = '' } = {}) {
  const service = await startService(routes);
  try {
    const shownAddr = addr === undefined ? service.addr : addr.replaceAll('PORT', service.port);
    const args = ['-addr', shownAddr, '-login', LOGIN, '-password', password, '-apikey', APIKEY];
    if (cashbox) args.push('-cashbox', cashbox);
    const result = await run({ args });
    return { result, service };
  } finally {
    await service.close();
  }
}

// The address: the password never shows, whether or not the address parses.
// PORT stands for the fake service's port; nothing may reach it.
const addressCases = [
  {
    title: 'an invalid escape in the password',
    addr: 'https://u:50%S3CRET@127.0.0.1:PORT',
    shown: 'https://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "https://u:***@127.0.0.1:PORT/api/Authorize": invalid URL escape "***"',
    secret: '50%S3CRET',
  },
  {
    title: 'an invalid escape at the end of the password',
    addr: 'http://u:S3CRET%zz@127.0.0.1:PORT',
    shown: 'http://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:PORT/api/Authorize": invalid URL escape "***"',
    secret: 'S3CRET',
  },
  {
    title: 'an invalid port',
    addr: 'http://u:S3CRET@127.0.0.1:52141x/',
    shown: 'http://u:***@127.0.0.1:52141x/',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:52141x//api/Authorize": ' +
      'invalid port ":52141x" after host',
    secret: 'S3CRET',
  },
  {
    title: 'a blank in the host name',
    addr: 'http://u:S3CRET@bad host:PORT/',
    shown: 'http://u:***@bad host:PORT/',
    answer: 'не удалось собрать запрос: parse "http://u:***@bad host:PORT//api/Authorize": ' +
      'invalid character " " in host name',
    secret: 'S3CRET',
  },
  {
    title: 'a control character in the path',
    addr: 'http://u:S3CRET@127.0.0.1:PORT/\x01',
    shown: 'http://u:***@127.0.0.1:PORT/\x01',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:PORT/\\x01/api/Authorize": ' +
      'net/url: invalid control character in URL',
    secret: 'S3CRET',
  },
  {
    title: 'a blank in the password',
    addr: 'http://u:S3 CRET@127.0.0.1:PORT',
    shown: 'http://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:PORT/api/Authorize": net/url: invalid userinfo',
    secret: 'S3 CRET',
  },
  {
    title: 'no scheme',
    addr: 'u:S3CRET@127.0.0.1:PORT',
    shown: 'u:***@127.0.0.1:PORT',
    answer: 'связи нет: Post "u:***@127.0.0.1:PORT/api/Authorize": unsupported protocol scheme "u"',
    failure: NO_LINK,
    secret: 'S3CRET',
  },
  {
    title: 'a scheme typed without its colon',
    addr: 'htps//u:S3CRET@127.0.0.1:PORT',
    shown: 'htps//u:***@127.0.0.1:PORT',
    answer: 'связи нет: Post "htps//u:***@127.0.0.1:PORT/api/Authorize": unsupported protocol scheme ""',
    failure: NO_LINK,
    secret: 'S3CRET',
  },
  {
    title: 'a "/" typed in the password',
    addr: 'http://u:S3/CRET@127.0.0.1:PORT',
    shown: 'http://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:PORT/api/Authorize": invalid port ":***" after host',
    secret: 'S3/CRET',
  },
];

for (const c of addressCases) {
  test(`address: ${c.title}`, async () => {
    const { result, service } = await runAgainst({}, { addr: c.addr });
    const port = String(service.port);
    assertRun(result, {
      status: 0,
      report:
        header({ addr: c.shown.replaceAll('PORT', port), login: LOGIN }) + SIGN_IN + '  HTTP —\n' +
        `  ответ: ${c.answer.replaceAll('PORT', port)}\n` + (c.failure || BUILD_FAILED) + ADVICE,
    });
    assert.strictEqual(service.requests.length, 0);
    assertHidden(result, [c.secret]);
  });
}

// A reply shown unchanged: known secrets in any spelling are masked.
const TOKEN = 'TKN+7f3a9c/SECRET';
const ESCAPED_TOKEN = 'TKN\\u002B7f3a9c\\/SECRET';
const PAD = 'x'.repeat(70000);
const ESCAPED_PASSWORD = '\\u043f\\u0430\\u0440\\u043E\\u043b\\u044c';  // пароль
const cutReply = `{"Note":"${ESCAPED_PASSWORD}","Pad":"${PAD}"}`;
// The reply text of a body longer than the limit: its first 65536 bytes.
const cut = (body) => Buffer.from(body).subarray(0, 65536).toString();
const rawToken = Buffer.from('TK\xffN-7f3a9c', 'latin1');

const spellingCases = [
  {
    title: 'an escaped token in a sign-in reply with a number beyond a double',
    routes: { '/api/Authorize': reply(`{"Data":{"Token":"${ESCAPED_TOKEN}"},"X":1e400}`) },
    lines: '  ответ: {"Data":{"Token":"…"},"X":1e400}\n' + SIGNED_IN + NO_CASHBOX,
    hidden: [TOKEN],
  },
  {
    title: 'the escaped token echoed in a question reply',
    routes: {
      '/api/Authorize': reply(`{"Data":{"Token":"${TOKEN}"}}`),
      '/api/Cashbox/State': reply(`{"Echo":"Bearer ${ESCAPED_TOKEN}","X":1e400}`),
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: {"Echo":"Bearer …","X":1e400}\n' + SUMMARY,
    hidden: [TOKEN],
  },
  {
    title: 'an escaped password in a reply cut at 65536 bytes',
    password: 'пароль',
    routes: { '/api/Authorize': reply(cutReply) },
    lines:
      '  ответ: ' + cut(cutReply).replace(ESCAPED_PASSWORD, '…') + '\n' +
      '  разобрать ответ не удалось: unexpected end of JSON input\n' + ADVICE,
    hidden: ['пароль'],
  },
  {
    title: 'a token with a byte that is not UTF-8, echoed as it came',
    routes: {
      '/api/Authorize': reply(Buffer.concat([Buffer.from('{"Data":{"Token":"'), rawToken, Buffer.from('"}}')])),
      '/api/Cashbox/State': reply(Buffer.concat([Buffer.from('{"Echo":"'), rawToken, Buffer.from('","X":1e400}')])),
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: {"Echo":"…","X":1e400}\n' + SUMMARY,
    hidden: [rawToken],
  },
];

// A reply that is not JSON: the values of secret-named members are masked,
// the live token of a sign-in reply that failed to read among them.
const memberCases = [
  {
    title: 'a raw tab in an error text beside a live token',
    routes: { '/api/Authorize': reply('{"Data":{"Token":"live-7f3a9c"},"Errors":[{"Code":1,"Text":"a\tb"}]}') },
    lines:
      '  ответ: {"Data":{"Token":"…"},"Errors":[{"Code":1,"Text":"a\tb"}]}\n' +
      "  разобрать ответ не удалось: invalid character '\\t' in string literal\n" + ADVICE,
    hidden: ['live-7f3a9c'],
  },
  {
    title: 'a comment after the sign-in reply',
    routes: { '/api/Authorize': reply('{"Data":{"Token":"live-7f3a9c"}}<!-- served by x -->') },
    lines:
      '  ответ: {"Data":{"Token":"…"}}<!-- served by x -->\n' +
      "  разобрать ответ не удалось: invalid character '<' after top-level value\n" + ADVICE,
    hidden: ['live-7f3a9c'],
  },
  {
    title: 'a refresh token in a question reply cut at 65536 bytes',
    routes: {
      '/api/Authorize': reply('{"Data":{"Token":"tok-1"}}'),
      '/api/Cashbox/State': reply(`{"Data":{"RefreshToken":"rt-5e4d3c","Pad":"${PAD}"}}`),
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: ' + cut(`{"Data":{"RefreshToken":"rt-5e4d3c","Pad":"${PAD}"}}`).replace('rt-5e4d3c', '…') + '\n' +
      SUMMARY,
    hidden: ['rt-5e4d3c'],
  },
  {
    title: 'an error page quoting JSON',
    routes: {
      '/api/Authorize': reply('<html><pre>{"password": "hunter22", "Login":"u"}</pre></html>', 500,
        { headers: { 'Content-Type': 'text/html' } }),
    },
    status: '500 Internal Server Error',
    lines:
      '  ответ: <html><pre>{"password": "…", "Login":"u"}</pre></html>\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE,
    hidden: ['hunter22'],
  },
];

// The program's own lines about service text: the status, the reader's
// message and the service's errors mask every known secret.
const messageCases = [
  {
    title: 'a number that is the password, in the wrong-type message',
    password: '1234.5',
    routes: { '/api/Authorize': reply('{"Errors":[{"Code":1234.5}]}') },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": "…"\n      }\n    ]\n  }\n' +
      '  разобрать ответ не удалось: json: cannot unmarshal number … into Errors.Code (want int64)\n' + ADVICE,
    hidden: ['1234.5'],
  },
  {
    title: 'a code that is the password',
    password: '7205519',
    routes: { '/api/Authorize': reply('{"Errors":[{"Code":7205519,"Text":"нет"}]}') },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": "…",\n        "Text": "нет"\n      }\n    ]\n  }\n' +
      '  служба отказала: … нет\n' + ADVICE,
    hidden: ['7205519'],
  },
  {
    title: 'the status line echoes the API key',
    routes: { '/api/Authorize': reply('{}', 401, { reason: `Unauthorized for ${APIKEY}` }) },
    status: '401 Unauthorized for …',
    lines: '  ответ: {}\n' + ADVICE,
    hidden: [APIKEY],
  },
];

for (const [table, cases] of [['spelling', spellingCases], ['member', memberCases], ['message', messageCases]]) {
  for (const c of cases) {
    test(`${table}: ${c.title}`, async () => {
      const { result, service } = await runAgainst(c.routes, { password: c.password, cashbox: c.cashbox });
      assertRun(result, {
        status: 0,
        report:
          header({ addr: service.addr, cashbox: c.cashbox, login: LOGIN }) + SIGN_IN +
          `  HTTP ${c.status || '200 OK'}\n` + c.lines,
      });
      assertHidden(result, [...c.hidden, c.password || PASSWORD, APIKEY]);
    });
  }
}

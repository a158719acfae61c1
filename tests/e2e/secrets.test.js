'use strict';
// No password, API key or token reaches the report on any path: an address
// that does not parse, a reply shown unchanged, a sign-in reply that fails to
// read, and the program's own lines about service text.
const test = require('node:test');
const assert = require('node:assert');
const { SIGN_IN, SIGNED_IN, ADVICE, NO_CASHBOX, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');

const sanitized = process.env.TAVROLIN_SANITIZED === '1';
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
  {
    title: 'a "?" typed in the password',
    addr: 'http://u:S3?CRET@127.0.0.1:PORT',
    shown: 'http://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.0.0.1:PORT/api/Authorize": invalid port ":***" after host',
    secret: 'S3?CRET',
  },
  {
    // The parser cuts the fragment off first: the address it names ends
    // inside the password.
    title: 'a "#" typed in the password',
    addr: 'http://u:S3#CRET@127.0.0.1:PORT',
    shown: 'http://u:***@127.0.0.1:PORT',
    answer: 'не удалось собрать запрос: parse "http://u:***": invalid port ":***" after host',
    secret: 'S3#CRET',
  },
  {
    // Found by address_fuzz: the password spells the program's own words
    // ("Authorize\": net/url"), which stay as they are: only the password
    // itself is hidden, by the address's own rule.
    title: 'a password that spells the program\'s own words',
    addr: 'http://u:rize": net@127.v0./u.1:521@1(,',
    shown: 'http://u:***@127.v0./u.1:521@1(,',
    answer: 'не удалось собрать запрос: parse "http://u:***@127.v0./u.1:521@1(,/api/Authorize": net/url: invalid userinfo',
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
    if (c.secret) assertHidden(result, [c.secret]);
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
    title: 'a sign-in reply whose token is a number, its refresh token echoed',
    routes: { '/api/Authorize': reply('{"Data":{"Token":5},"RefreshToken":"LIVETOK9","Msg":"again LIVETOK9"}') },
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Msg": "again …",\n    "RefreshToken": "…"\n  }\n' +
      '  разобрать ответ не удалось: json: cannot unmarshal number into Data.Token (want string)\n' + ADVICE,
    hidden: ['LIVETOK9'],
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

// The reader's message is its own words around one piece of the reply: a
// password that is one of those words leaves them as they are.
test('message: a password that is the reader\'s own word', async () => {
  const { result, service } = await runAgainst({ '/api/Authorize': reply('<p>value</p>') }, { password: 'value' });
  assertRun(result, {
    status: 0,
    report:
      header({ addr: service.addr, login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' + '  ответ: <p>…</p>\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE,
  });
});

// The masking model, whole program: every secret the run sent (typed and as
// sent) is masked in every spelling a service echoes it in, only in values
// that came from the service or the network; the lines' own words, numbers
// and dates that do not hold a short secret as a whole word stay.
const ECHO_TOKEN = 'TKN-9f8e7d6c5b4a3210fedcba';  // 26 characters
const errorsReply = (text) => JSON.stringify({ Errors: [{ Code: 400, Text: text }] });
const echoBody = (request) => reply(errorsReply(`Bad request body: ${request.body}`));
const htmlPage = (body, status = 500) => reply(body, status, { headers: { 'Content-Type': 'text/html' } });
// A reply body whose first 65536 bytes end with the given text.
const endingAtLimit = (head, tail) => head + 'x'.repeat(65536 - Buffer.byteLength(head) - Buffer.byteLength(tail)) +
  tail + 'y'.repeat(100);
const stateEcho = `{"Data":{"Pad":"${'p'.repeat(100)}","Echo":"${ECHO_TOKEN}"}}`;
const cutStateBody = endingAtLimit('{"Data":{"Pad":"', '","Echo":"TKN-9f8e7d6c');
const deepPassword = `{"Password":"${'x'.repeat(10)}"}`;

const modelCases = [
  {
    title: '1: the request body quoted in an error text (the Linux guide\'s password)',
    password: 'it\'s"a$&',
    routes: { '/api/Authorize': echoBody },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n' +
      '        "Text": "Bad request body: {\\"Login\\":\\"shop@example.kz\\",\\"Password\\":\\"…\\"}"\n' +
      '      }\n    ]\n  }\n' +
      '  служба отказала: 400 Bad request body: {"Login":"shop@example.kz","Password":"…"}\n' + ADVICE,
  },
  {
    title: '1: a password with characters the writers escape, quoted',
    password: 'P&ss<w0rd>',
    routes: { '/api/Authorize': echoBody },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n' +
      '        "Text": "Bad request body: {\\"Login\\":\\"shop@example.kz\\",\\"Password\\":\\"…\\"}"\n' +
      '      }\n    ]\n  }\n' +
      '  служба отказала: 400 Bad request body: {"Login":"shop@example.kz","Password":"…"}\n' + ADVICE,
  },
  {
    title: '1: a token written by a .NET encoder inside a quoted request',
    routes: {
      '/api/Authorize': reply(`{"Data":{"Token":"${TOKEN}"}}`),
      '/api/Cashbox/State': [
        reply(errorsReply('Bad request body: {"Token":"TKN\\u002B7f3a9c/SECRET","CashboxUniqueNumber":"SWK1"}')),
      ],
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n' +
      '        "Text": "Bad request body: {\\"Token\\":\\"…\\",\\"CashboxUniqueNumber\\":\\"SWK1\\"}"\n' +
      '      }\n    ]\n  }\n' + SUMMARY,
    hidden: [TOKEN],
  },
  {
    title: '1: the quoted request in a page that is not JSON',
    password: 'it\'s"a$&',
    routes: { '/api/Authorize': (request) => htmlPage(`<pre>${JSON.stringify(request.body)}</pre>`) },
    status: '500 Internal Server Error',
    lines:
      '  ответ: <pre>"{\\"Login\\":\\"shop@example.kz\\",\\"Password\\":\\"…\\"}"</pre>\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE,
  },
  {
    title: '2: the API key as sent, trimmed',
    apikey: ' int-key-7f3a ',
    routes: { '/api/Authorize': reply(errorsReply('Unknown integrator key int-key-7f3a'), 401) },
    status: '401 Unauthorized',
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n        "Text": "Unknown integrator key …"\n' +
      '      }\n    ]\n  }\n  служба отказала: 400 Unknown integrator key …\n' + ADVICE,
    hidden: ['int-key-7f3a'],
  },
  {
    title: '2: a password typed in CP1251, echoed as it was sent',
    passwordBytes: 'Sup\\344rGeheim42',
    routes: { '/api/Authorize': echoBody },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n' +
      '        "Text": "Bad request body: {\\"Login\\":\\"shop@example.kz\\",\\"Password\\":\\"…\\"}"\n' +
      '      }\n    ]\n  }\n' +
      '  служба отказала: 400 Bad request body: {"Login":"shop@example.kz","Password":"…"}\n' + ADVICE,
    hidden: ['Sup\ufffdrGeheim42', 'rGeheim42'],
  },
  {
    title: '2: the address\'s password as the Basic credentials sent, repeated by an error page',
    user: 'u:S3CRETpw@',
    routes: { '/api/Authorize': (request) => htmlPage(`Authorization: ${request.headers.authorization}`, 400) },
    status: '400 Bad Request',
    lines:
      '  ответ: Authorization: …\n' +
      "  разобрать ответ не удалось: invalid character 'A' looking for beginning of value\n" + ADVICE,
    hidden: ['S3CRETpw', 'dTpTM0NSRVRwdw=='],
  },
  {
    title: '2: a proxy\'s password in the reason phrase of its 407',
    addr: 'http://service.test',
    proxyPassword: 'pr0xy-S3CRET',
    routes: {
      'http://service.test/api/Authorize':
        reply('', 407, { reason: 'Proxy Authentication Required for pu:pr0xy-S3CRET' }),
    },
    status: '407 Proxy Authentication Required for pu:…',
    lines: '  ответ: \n  разобрать ответ не удалось: unexpected end of JSON input\n' + ADVICE,
    hidden: ['pr0xy-S3CRET'],
  },
  {
    title: '3: the token of a sign-in reply that fails to read, echoed in it',
    routes: {
      '/api/Authorize': reply('{"Data":{"Token":"T-live-7f3a9c"},"Message":"session T-live-7f3a9c opened"}<!-- node 4 -->'),
    },
    lines:
      '  ответ: {"Data":{"Token":"…"},"Message":"session … opened"}<!-- node 4 -->\n' +
      "  разобрать ответ не удалось: invalid character '<' after top-level value\n" + ADVICE,
    hidden: ['T-live-7f3a9c'],
  },
  {
    title: '4: a token cut at 65536 bytes',
    routes: {
      '/api/Authorize': reply(`{"Data":{"Token":"${ECHO_TOKEN}"}}`),
      '/api/Cashbox/State': reply(cutStateBody),
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: ' + cut(cutStateBody).replace('","Echo":"TKN-9f8e7d6c', '","Echo":"…') + '\n' + SUMMARY,
    hidden: ['TKN-9f8e7d6c'],
  },
  {
    title: '4: a password cut at 65536 bytes',
    password: 'Kz7-Almaty-2024',
    routes: { '/api/Authorize': reply(endingAtLimit('<p>', 'Your password Kz7-Almaty')) },
    lines:
      '  ответ: ' + cut(endingAtLimit('<p>', 'Your password Kz7-Almaty')).replace('Kz7-Almaty', '…') + '\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE,
    hidden: ['Kz7-Almaty'],
  },
  {
    title: '4: a password cut by a broken connection',
    password: 'Secr3tPassword',
    routes: {
      '/api/Authorize': reply('["Secr3tPas', 200, {
        headers: { 'Content-Type': 'application/json', 'Content-Length': '100' },
        dropAfterBody: true,
      }),
    },
    lines: '  ответ: ["…\n  разобрать ответ не удалось: unexpected end of JSON input\n' + ADVICE,
    hidden: ['Secr3tPas'],
  },
  {
    title: '5: HTML references and percent escapes in an error page',
    password: 'P&ss<w0rd>',
    routes: { '/api/Authorize': htmlPage('<p>&quot;P&amp;ss&lt;w0rd&gt;&quot;</p><a href="?p=P%26ss%3Cw0rd%3E">') },
    status: '500 Internal Server Error',
    lines:
      '  ответ: <p>&quot;…&quot;</p><a href="?p=…">\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n" + ADVICE,
  },
  {
    title: '6: a token of two blanks leaves the lines\' own words alone',
    routes: {
      '/api/Authorize': reply('{"Data":{"Token":"  "}}'),
      '/api/Cashbox/State': reply('{"Data":{"Shift":1}}'),
    },
    cashbox: 'SWK1',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Data": {\n      "Shift": 1\n    }\n  }\n' + SUMMARY,
  },
  {
    title: '6: a password that is a word of the lines',
    password: 'HTTP',
    routes: { '/api/Authorize': reply(errorsReply('HTTP login failed')) },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 400,\n        "Text": "… login failed"\n' +
      '      }\n    ]\n  }\n  служба отказала: 400 … login failed\n' + ADVICE,
  },
  {
    title: '6: a one-digit password leaves numbers alone',
    password: '0',
    routes: { '/api/Authorize': reply('{"Errors":[{"Code":0,"Text":"Sum 10.05 of 2024-12-15"}],"Sum":100}') },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": "…",\n        "Text": "Sum 10.05 of 2024-12-15"\n' +
      '      }\n    ],\n    "Sum": 100\n  }\n  служба отказала: … Sum 10.05 of 2024-12-15\n' + ADVICE,
  },
  {
    title: '6: a literal null for a password',
    password: 'null',
    routes: { '/api/Authorize': reply('{"Data":null,"Errors":[{"Code":1,"Text":"null pointer in nullable"}],"At":"2024-12-15T10:00:00"}') },
    lines:
      '  ответ: {\n    "At": "2024-12-15T10:00:00",\n    "Data": null,\n    "Errors": [\n      {\n        "Code": 1,\n' +
      '        "Text": "… pointer in nullable"\n      }\n    ]\n  }\n  служба отказала: 1 … pointer in nullable\n' +
      ADVICE,
  },
  {
    title: '6: a year for a password',
    password: '2024',
    routes: { '/api/Authorize': reply('{"Errors":[{"Code":2024,"Text":"at 2024-12-15T10:00:00 of 20241"}]}') },
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": "…",\n        "Text": "at …-12-15T10:00:00 of 20241"\n' +
      '      }\n    ]\n  }\n  служба отказала: … at …-12-15T10:00:00 of 20241\n' + ADVICE,
  },
  {
    title: 'a failure text: only the Location value it quotes is masked',
    password: 'Pa55-Location',
    routes: { '/api/Authorize': reply('', 302, { headers: { Location: 'http://[::1/?p=Pa55-Location' } }) },
    status: '—',
    lines: (addr) =>
      `  ответ: связи нет: Post "${addr}/api/Authorize": failed to parse Location header "http://[::1/?p=…": ` +
      'parse "http://[::1/?p=…": missing \']\' in host\n' + NO_LINK + ADVICE,
  },
];

async function runModelCase(c) {
  const service = await startService(c.routes);
  try {
    const addr = c.addr || service.addr.replace('://', `://${c.user || ''}`);
    const env = c.proxyPassword ? { HTTP_PROXY: `http://pu:${c.proxyPassword}@127.0.0.1:${service.port}` } : {};
    const args = ['-addr', addr, '-login', LOGIN, '-apikey', c.apikey || APIKEY];
    if (c.cashbox) args.push('-cashbox', c.cashbox);
    // A password that is not UTF-8 is given by the shell, as a terminal would.
    const prefix = c.passwordBytes === undefined ? [] : ['/bin/bash', '-c', 'exec "$0" "$@" -password "$(printf "$PASSWORD_BYTES")"'];
    if (c.passwordBytes === undefined) args.push('-password', c.password || PASSWORD);
    const result = await run({ args, env: { ...env, PASSWORD_BYTES: c.passwordBytes || '' }, prefix });
    const shown = c.addr || service.addr.replace('://', c.user ? '://u:***@' : '://');
    return { result, shown, addr: service.addr };
  } finally {
    await service.close();
  }
}

for (const c of modelCases) {
  test(`model: ${c.title}`, async () => {
    const { result, shown, addr } = await runModelCase(c);
    assertRun(result, {
      status: 0,
      report: header({ addr: shown, cashbox: c.cashbox, login: LOGIN }) + SIGN_IN +
        `  HTTP ${c.status || '200 OK'}\n` + (typeof c.lines === 'function' ? c.lines(addr) : c.lines),
    });
    const long = [c.password, c.apikey && c.apikey.trim()].filter((s) => s && s.length >= 6);
    assertHidden(result, [...(c.hidden || []), ...long]);
  });
}

// A log write past a file-size limit fails like any failed write: the run goes
// on, the console gets the whole report and the log what fitted.
test('9: a file-size limit on the log does not end the run', async () => {
  const service = await startService({ '/api/Authorize': reply(errorsReply('x'.repeat(3000))) });
  try {
    const result = await run({
      args: ['-addr', service.addr, '-login', LOGIN, '-password', PASSWORD, '-apikey', APIKEY],
      prefix: ['/bin/bash', '-c', 'ulimit -f 2 && exec "$0" "$@"'],  // 2 KiB
    });
    assert.strictEqual(result.signal, null, 'ended by a signal');
    assert.strictEqual(result.status, 0);
    const stdout = result.stdout.toString('utf8');
    assert.ok(stdout.endsWith(ADVICE), 'the report runs to its end');
    assert.strictEqual(result.log.length, 2048);
    assert.ok(result.stdout.subarray(0, 2048).equals(result.log), 'the log holds the start of the report');
  } finally {
    await service.close();
  }
});

// A reply whose display is thousands of times its size, with a password and
// a token that hold a character the writer escapes: masking costs what the
// reply costs, so a memory limit that holds the display holds the run.
test('7: a deep reply under a memory limit, secrets holding "<"', async (t) => {
  const depth = 3000;
  let deep = '['.repeat(depth) + '"a<b"';
  while (deep.length + 2 + depth <= 20000) deep += ',1';
  deep += ']'.repeat(depth);
  const service = await startService({
    '/api/Authorize': reply('{"Data":{"Token":"t<k-7f3a9c"}}'),
    '/api/Cashbox/State': reply(deep),
  });
  try {
    const result = await run({
      args: ['-addr', service.addr, '-login', LOGIN, '-password', 'P<ss42', '-apikey', APIKEY, '-cashbox', 'SWK1'],
      // 400 MB of address space (not under the sanitizers, which reserve a lot up front).
      prefix: ['/bin/bash', '-c', `${sanitized ? '' : 'ulimit -v 400000 && '}exec "$0" "$@"`],
    });
    if (sanitized) t.diagnostic('memory limit not applied under the sanitizers');
    assert.strictEqual(result.signal, null, 'ended by a signal');
    assert.strictEqual(result.status, 0);
    assert.strictEqual(result.stderr.toString(), '');
    const stdout = result.stdout.toString('utf8');
    assert.ok(stdout.includes(STATE + '  HTTP 200 OK\n  ответ: [\n    [\n'), 'the answer line is the display');
    assert.ok(stdout.endsWith(SUMMARY), 'the report runs to its end');
    assert.ok(stdout.length > 50e6, 'the display is shown whole');
    assert.ok(result.stdout.equals(result.log), 'the log holds the same report');
    assertHidden(result, ['P<ss42', 't<k-7f3a9c']);
  } finally {
    await service.close();
  }
});

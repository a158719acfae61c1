'use strict';
// Echoes of secrets that a hostile or careless service gives, whole program:
// the display must not rebuild a secret by escaping a value that resembles
// it, a string that holds JSON keeps its secret-named members hidden, a
// mangled echo leaves no run of eight characters of a secret, every
// secret-named value of a sign-in reply is learnt, and a sign-in reply in
// another syntax keeps its live token hidden.
const test = require('node:test');
const assert = require('node:assert');
const { SIGN_IN, SIGNED_IN, ADVICE, NO_CASHBOX, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');

const LOGIN = 'shop@example.kz';
const APIKEY = 'int-key-7f3a';
const PASSWORD = 'P@ss/w0rd!Пр';
const TOKEN = 'TKN-9f8e7d6c5b4a+/x';

const json = (value) => ({ status: 200, body: JSON.stringify(value) });
const text = (body) => ({ status: 200, body, headers: { 'Content-Type': 'text/plain' } });
const signedInDisplay = '  ответ: {\n    "Data": {\n      "Token": "…"\n    }\n  }\n' + SIGNED_IN;
const failed = (character, context) => `  разобрать ответ не удалось: invalid character '${character}' ${context}\n`;

async function runAgainst(routes, { password = PASSWORD, cashbox = '' } = {}) {
  const service = await startService(routes);
  try {
    const args = ['-addr', service.addr, '-login', LOGIN, '-password', password, '-apikey', APIKEY];
    if (cashbox) args.push('-cashbox', cashbox);
    return { result: await run({ args }), addr: service.addr };
  } finally {
    await service.close();
  }
}

function assertNotShown(result, parts) {
  for (const part of parts) {
    for (const [name, bytes] of [['stdout', result.stdout], ['tavrolin.log', result.log]]) {
      assert.ok(!bytes.includes(part), `${name} shows ${JSON.stringify(part)}`);
    }
  }
}

// 1. A password that resembles an escape, echoed by a service that pastes
// strings into its JSON: the decoded value is not the password, its written
// form is.
const writtenCases = [
  { password: 'Qw\\\\er7yZ', echoed: 'Qw\\er7yZ' },
  { password: 'Qw\\"er7yZ', echoed: 'Qw"er7yZ' },
  { password: 'Qw\\u0026er7yZ', echoed: 'Qw&er7yZ' },
  { password: 'Qw\\ter7yZ', echoed: 'Qw\ter7yZ' },
  { password: 'Ab\\nCd12x', echoed: 'Ab\nCd12x' },
];

for (const c of writtenCases) {
  test(`written form: the password ${c.password} echoed as ${JSON.stringify(c.echoed)}`, async () => {
    const { result, addr } = await runAgainst(
      { '/api/Authorize': json({ Errors: [{ Code: 1, Text: `bad password ${c.echoed}` }] }) },
      { password: c.password });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' +
        '  ответ: {\n    "Errors": [\n      {\n        "Code": 1,\n        "Text": "bad password …"\n      }\n' +
        '    ]\n  }\n' + `  служба отказала: 1 bad password ${c.echoed}\n` + ADVICE,
    });
    assertNotShown(result, [c.password]);
  });
}

// 4. A string that holds JSON (a .NET service encoding Data twice).
test('a secret-named member inside a string that holds JSON', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': json({ Data: { Token: 'TKN-live-1' } }),
    '/api/Cashbox/State': json({ Data: JSON.stringify({ Password: 'DbPass-42x', Name: 'Касса 1' }) }),
  }, { cashbox: 'SWK1' });
  assertRun(result, {
    status: 0,
    report: header({ addr, cashbox: 'SWK1', login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' + signedInDisplay +
      STATE + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Data": "{\\"Password\\":\\"…\\",\\"Name\\":\\"Касса 1\\"}"\n  }\n' + SUMMARY,
  });
  assertNotShown(result, ['DbPass-42x']);
});

// 5. Echoes no reading lists: no run of eight characters of the password or
// the token stands in clear.
const base64 = (value) => Buffer.from(value).toString('base64');
const mangledCases = [
  { title: 'UTF-8 read as CP1251', echo: 'P@ss/w0rd!РџСЂ', shown: '…' },
  { title: 'upper case', echo: 'P@SS/W0RD!ПР', shown: '…Р' },
  { title: '\\x escapes', echo: 'P@ss/w0rd!\\xd0\\x9f\\xd1\\x80', shown: '…' },
  { title: 'quoted-printable', echo: 'P@ss/w0rd!=D0=9F=D1=80', shown: '…=D0=9F=D1=80' },
  { title: '%u escapes', echo: 'P@ss/w0rd!%u041F%u0440', shown: '…' },
  { title: '\\u{} escapes', echo: 'P\\u{40}ss/w0rd!Пр', shown: '…' },
  { title: 'HTML\'s other named references', echo: 'P&commat;ss&sol;w0rd!Пр', shown: '…' },
  { title: 'a token with its tail cut off', echo: 'TKN-9f8e7d6c...', shown: '…...' },
  { title: 'the Base64 of the token', echo: base64(TOKEN), shown: '…' },
  { title: 'the Base64 of the password', echo: base64(PASSWORD), shown: '…' },
];

for (const c of mangledCases) {
  test(`mangled echo: ${c.title}`, async () => {
    const { result, addr } = await runAgainst({
      '/api/Authorize': json({ Data: { Token: TOKEN } }),
      '/api/Cashbox/State': json({ Echo: c.echo }),
    }, { cashbox: 'SWK1' });
    assertRun(result, {
      status: 0,
      report: header({ addr, cashbox: 'SWK1', login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' + signedInDisplay +
        STATE + '  HTTP 200 OK\n' + `  ответ: {\n    "Echo": "${c.shown}"\n  }\n` + SUMMARY,
    });
    assertNotShown(result, ['P@ss/w0rd!', 'P@SS/W0RD!', 'TKN-9f8e7d6c', 'ss/w0rd!', base64(TOKEN), base64(PASSWORD)]);
  });
}

// 6. Every secret-named value of a sign-in reply that reads is learnt.
test('a refresh token of a sign-in reply that reads, echoed in it', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': json({ Data: { Token: 'TKN-live-1', RefreshToken: 'RFR-1a2b3c4d5e' }, Message: 'use RFR-1a2b3c4d5e' }),
  });
  assertRun(result, {
    status: 0,
    report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Data": {\n      "RefreshToken": "…",\n      "Token": "…"\n    },\n' +
      '    "Message": "use …"\n  }\n' + SIGNED_IN + NO_CASHBOX,
  });
  assertNotShown(result, ['RFR-1a2b3c4d5e']);
});

// A secret-named value inside a string that holds JSON is learnt too, and
// hidden where a later reply echoes it.
test('a refresh token inside a string that holds JSON, echoed by the state reply', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': json({
      Data: { Token: 'T-abcdef123' },
      Inner: JSON.stringify({ RefreshToken: 'RFRin-87654321' }),
    }),
    '/api/Cashbox/State': json({ m: 'RFRin-87654321' }),
  }, { cashbox: 'SWK1' });
  assertRun(result, {
    status: 0,
    report: header({ addr, cashbox: 'SWK1', login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' +
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n' +
      '    "Inner": "{\\"RefreshToken\\":\\"…\\"}"\n  }\n' + SIGNED_IN +
      STATE + '  HTTP 200 OK\n' + '  ответ: {\n    "m": "…"\n  }\n' + SUMMARY,
  });
  assertNotShown(result, ['RFRin-87654321']);
});

// A state reply in XML whose secret-named element holds CDATA.
test('a password in CDATA in a state reply that is XML', async () => {
  const { result, addr } = await runAgainst({
    '/api/Authorize': json({ Data: { Token: TOKEN } }),
    '/api/Cashbox/State': text('<Data><Password><![CDATA[DbPass-77xq]]></Password></Data>'),
  }, { cashbox: 'SWK1' });
  assertRun(result, {
    status: 0,
    report: header({ addr, cashbox: 'SWK1', login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' + signedInDisplay +
      STATE + '  HTTP 200 OK\n' + '  ответ: <Data><Password><![CDATA[…]]></Password></Data>\n' + SUMMARY,
  });
  assertNotShown(result, ['DbPass-77xq']);
});

// 7. A sign-in reply that fails to read, in another syntax: its live token is
// hidden there and wherever the reply repeats it.
const LIVE = 'LIVE-5e4d3c2b1a';
const syntaxCases = [
  {
    title: 'XML',
    body: `<Data><Token>${LIVE}</Token><Note>session ${LIVE}</Note></Data>`,
    shown: '<Data><Token>…</Token><Note>session …</Note></Data>',
    failure: failed('<', 'looking for beginning of value'),
  },
  {
    title: 'XML with the token in CDATA',
    body: `<Data><Token><![CDATA[${LIVE}]]></Token><Note>session ${LIVE}</Note></Data>`,
    shown: '<Data><Token><![CDATA[…]]></Token><Note>session …</Note></Data>',
    failure: failed('<', 'looking for beginning of value'),
  },
  {
    title: 'XML with a blank before the CDATA',
    body: `<Token> <![CDATA[${LIVE}]]></Token><Note>session ${LIVE}</Note>`,
    shown: '<Token> <![CDATA[…]]></Token><Note>session …</Note>',
    failure: failed('<', 'looking for beginning of value'),
  },
  {
    title: 'XML with a comment before the token',
    body: `<Token><!-- c -->${LIVE}</Token><Note>session ${LIVE}</Note>`,
    shown: '<Token><!-- c -->…</Token><Note>session …</Note>',
    failure: failed('<', 'looking for beginning of value'),
  },
  {
    title: 'a form',
    body: `token=${LIVE}&expires=3600&note=session+${LIVE}`,
    shown: 'token=…&expires=3600&note=session+…',
    failure: failed('o', 'in literal true (expecting \'r\')'),
  },
  {
    title: 'keys without quotation marks',
    body: `{Data: {Token: "${LIVE}"}, Note: "session ${LIVE}"}`,
    shown: '{Data: {Token: "…"}, Note: "session …"}',
    failure: failed('D', 'looking for beginning of object key string'),
  },
  {
    title: 'a header line',
    body: `Authorization: Bearer ${LIVE}\nNote: session ${LIVE}`,
    shown: 'Authorization: …\nNote: session …',
    failure: failed('A', 'looking for beginning of value'),
  },
  {
    title: 'a form field',
    body: `<input type="hidden" name="__RequestVerificationToken" value="${LIVE}"><p>${LIVE}</p>`,
    shown: '<input type="hidden" name="__RequestVerificationToken" value="…"><p>…</p>',
    failure: failed('<', 'looking for beginning of value'),
  },
];

for (const c of syntaxCases) {
  test(`another syntax: ${c.title}`, async () => {
    const { result, addr } = await runAgainst({ '/api/Authorize': text(c.body) });
    assertRun(result, {
      status: 0,
      report: header({ addr, login: LOGIN }) + SIGN_IN + '  HTTP 200 OK\n' + `  ответ: ${c.shown}\n` + c.failure + ADVICE,
    });
    assertNotShown(result, [LIVE]);
  });
}

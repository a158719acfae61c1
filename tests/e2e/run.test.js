'use strict';
// Whole runs against the fake service: sign-in, the question, the endings.
const test = require('node:test');
const assert = require('node:assert');
const { SIGN_IN, SIGNED_IN, ADVICE, NO_CASHBOX, STATE, SUMMARY } = require('./report');
const { header, run, assertRun } = require('./harness');
const { startService } = require('../fake/webkassa');

const LOGIN = 'shop@example.kz';
const PASSWORD = 'Pa55-w0rd!';
const APIKEY = 'int-key-7f3a';


const TOKEN_DISPLAY = '{\n    "Data": {\n      "Token": "…"\n    }\n  }';

function json(body, status = 200) {
  return { status, body: typeof body === 'string' ? body : JSON.stringify(body) };
}

// Every secret the service issued or was given must stay out of the report.
const secretsSeen = [];
function assertNoSecrets(result, secrets) {
  for (const secret of secrets.filter(Boolean)) {
    secretsSeen.push(secret);
    for (const [name, bytes] of [['stdout', result.stdout], ['tavrolin.log', result.log]]) {
      assert.ok(!bytes.includes(secret), `${name} shows the secret ${JSON.stringify(secret)}`);
    }
  }
}

async function runAgainst(routes, { cashbox = '', apikey = APIKEY, login = LOGIN, password = PASSWORD } = {}) {
  const service = await startService(routes);
  try {
    const args = ['-addr', service.addr, '-login', login, '-password', password];
    if (apikey) args.push('-apikey', apikey);
    if (cashbox) args.push('-cashbox', cashbox);
    const result = await run({ args });
    return { result, service };
  } finally {
    await service.close();
  }
}

function head(addr, cashbox = '') {
  return header({ addr, cashbox, login: LOGIN });
}

test('a successful run with a cash register: full report, bodies on the wire', async () => {
  const token = 'tok-4b1d9e';
  const state = { Data: { CashboxUniqueNumber: 'SWK 1', ShiftNumber: 7, Sum: 1.5, Token: token } };
  const { result, service } = await runAgainst(
    { '/api/Authorize': json({ Data: { Token: token }, Errors: [] }), '/api/Cashbox/State': json(state) },
    { cashbox: 'SWK 1' },
  );
  const report =
    head(service.addr, 'SWK 1') +
    SIGN_IN +
    '  HTTP 200 OK\n' +
    '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Errors": []\n  }\n' +
    SIGNED_IN +
    STATE +
    '  HTTP 200 OK\n' +
    '  ответ: {\n    "Data": {\n      "CashboxUniqueNumber": "SWK 1",\n      "ShiftNumber": 7,\n' +
    '      "Sum": 1.5,\n      "Token": "…"\n    }\n  }\n' +
    SUMMARY;
  assertRun(result, { status: 0, report });
  assert.strictEqual(service.requests.length, 2);
  const [signIn, question] = service.requests;
  assert.strictEqual(signIn.method, 'POST');
  assert.strictEqual(signIn.url, '/api/Authorize');
  assert.strictEqual(signIn.body, `{"Login":"${LOGIN}","Password":"${PASSWORD}"}`);
  assert.strictEqual(signIn.headers['x-api-key'], APIKEY);
  assert.strictEqual(signIn.headers['apikey'], APIKEY);
  assert.strictEqual(signIn.headers['content-type'], 'application/json');
  assert.strictEqual(question.url, '/api/Cashbox/State');
  assert.strictEqual(question.body, `{"CashboxUniqueNumber":"SWK 1","Token":"${token}"}`);
  assert.strictEqual(question.headers['x-api-key'], APIKEY);
  assertNoSecrets(result, [token, PASSWORD, APIKEY]);
});

test('known secrets as member names are masked; members follow the names as shown', async () => {
  const token = 'tok-5e551on';
  const state = `{"Data":{"${token}":{"Until":17},"${PASSWORD}":1,"k${APIKEY}":2,"A":0}}`;
  const { result, service } = await runAgainst(
    { '/api/Authorize': json({ Data: { Token: token }, Errors: [] }), '/api/Cashbox/State': json(state) },
    { cashbox: 'SWK 1' },
  );
  const report =
    head(service.addr, 'SWK 1') + SIGN_IN + '  HTTP 200 OK\n' +
    '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Errors": []\n  }\n' + SIGNED_IN + STATE + '  HTTP 200 OK\n' +
    '  ответ: {\n    "Data": {\n      "A": 0,\n      "k…": 2,\n      "…": 1\n    }\n  }\n' + SUMMARY;
  assertRun(result, { status: 0, report });
  assertNoSecrets(result, [token, PASSWORD, APIKEY]);
});

test('a successful run without a cash register: the two closing lines', async () => {
  const { result, service } = await runAgainst({ '/api/Authorize': json({ Data: { Token: 'abc' } }) }, { apikey: '' });
  assertRun(result, {
    status: 0,
    report: head(service.addr) + SIGN_IN + '  HTTP 200 OK\n  ответ: ' + TOKEN_DISPLAY + '\n' + SIGNED_IN + NO_CASHBOX,
  });
  assert.strictEqual(service.requests.length, 1);
  assert.strictEqual(service.requests[0].headers['x-api-key'], undefined);
  assert.strictEqual(service.requests[0].headers['apikey'], undefined);
  assertNoSecrets(result, ['abc', PASSWORD]);
});

// Sign-in replies and the lines they give after "  HTTP …".
const signInCases = [
  {
    title: 'failed sign-in with errors',
    reply: json({ Errors: [{ Code: 1, Text: 'Неверный логин или пароль' }, { Code: -5, Text: 'две\nстроки' }] }, 401),
    status: '401 Unauthorized',
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 1,\n        "Text": "Неверный логин или пароль"\n      },\n' +
      '      {\n        "Code": -5,\n        "Text": "две\\nстроки"\n      }\n    ]\n  }\n' +
      '  служба отказала: 1 Неверный логин или пароль\n  служба отказала: -5 две\nстроки\n',
    ok: false,
  },
  { title: 'null reply', reply: json('null'), lines: '  ответ: null\n', ok: false },
  {
    title: 'empty reply',
    reply: json(' \r\n '),
    lines: '  ответ: \n  разобрать ответ не удалось: unexpected end of JSON input\n',
    ok: false,
  },
  {
    title: 'html page',
    reply: { status: 502, body: '<html><body>Bad gateway</body></html>\n', headers: { 'Content-Type': 'text/html' } },
    status: '502 Bad Gateway',
    lines:
      '  ответ: <html><body>Bad gateway</body></html>\n' +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n",
    ok: false,
  },
  {
    title: 'cut-off reply',
    reply: json('{"Data":{"Token":"ab'),
    lines: '  ответ: {"Data":{"Token":"…\n  разобрать ответ не удалось: unexpected end of JSON input\n',
    ok: false,
  },
  {
    title: 'names in other cases',
    reply: json('{"data":{"TOKEN":"t0k"},"ERRORS":[{"code":3,"text":"внимание"}]}'),
    lines:
      '  ответ: {\n    "ERRORS": [\n      {\n        "code": 3,\n        "text": "внимание"\n      }\n    ],\n' +
      '    "data": {\n      "TOKEN": "…"\n    }\n  }\n  служба отказала: 3 внимание\n',
    ok: true,
  },
  {
    title: 'code as a string',
    reply: json('{"Data":{"Token":"t0k"},"Errors":[{"Code":"12","Text":"x"}]}'),
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Errors": [\n      {\n        "Code": "12",\n' +
      '        "Text": "x"\n      }\n    ]\n  }\n' +
      '  разобрать ответ не удалось: json: cannot unmarshal string into Errors.Code (want int64)\n',
    ok: false,
  },
  {
    title: 'code as 12.0',
    reply: json('{"Errors":[{"Code":12.0}]}'),
    lines:
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 12\n      }\n    ]\n  }\n' +
      '  разобрать ответ не удалось: json: cannot unmarshal number 12.0 into Errors.Code (want int64)\n',
    ok: false,
  },
  {
    title: 'errors null',
    reply: json('{"Errors":null,"Data":{"Token":""}}'),
    lines: '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Errors": null\n  }\n',
    ok: false,
  },
  {
    title: 'null and empty error entries',
    reply: json('{"Errors":[null,{}]}'),
    lines: '  ответ: {\n    "Errors": [\n      null,\n      {}\n    ]\n  }\n  служба отказала: 0 \n  служба отказала: 0 \n',
    ok: false,
  },
  {
    title: 'a token of blanks',
    reply: json('{"Data":{"Token":"   "}}'),
    lines: '  ответ: ' + TOKEN_DISPLAY + '\n',
    ok: true,
  },
  {
    title: '401 with a token still signs in',
    reply: json({ Data: { Token: 'still-valid' }, Errors: [{ Code: 401, Text: 'предупреждение' }] }, 401),
    status: '401 Unauthorized',
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Errors": [\n      {\n        "Code": 401,\n' +
      '        "Text": "предупреждение"\n      }\n    ]\n  }\n  служба отказала: 401 предупреждение\n',
    ok: true,
  },
  {
    title: 'a number beyond a double beside the token',
    reply: json('{"Data":{"Token":"tok-1e400"},"Sum":1e400}'),
    lines: '  ответ: {"Data":{"Token":"…"},"Sum":1e400}\n',
    ok: true,
  },
  {
    title: 'the service echoes secrets under innocent names',
    reply: json({
      Data: { Token: 'echo-tok' },
      Note: `вы вошли как ${LOGIN} с паролем ${PASSWORD}`,
      Key: APIKEY,
      Echo: 'prefix-echo-tok-suffix',
    }),
    lines:
      '  ответ: {\n    "Data": {\n      "Token": "…"\n    },\n    "Echo": "prefix-…-suffix",\n    "Key": "…",\n' +
      `    "Note": "вы вошли как ${LOGIN} с паролем …"\n  }\n`,
    ok: true,
  },
  {
    title: 'an html page that echoes the password',
    reply: { status: 500, body: `<html><pre>Login=${LOGIN}&Password=${PASSWORD}</pre></html>`, headers: {} },
    status: '500 Internal Server Error',
    lines:
      `  ответ: <html><pre>Login=${LOGIN}&Password=…</pre></html>\n` +
      "  разобрать ответ не удалось: invalid character '<' looking for beginning of value\n",
    ok: false,
  },
];

for (const c of signInCases) {
  test(`sign-in: ${c.title}`, async () => {
    const { result, service } = await runAgainst({ '/api/Authorize': c.reply });
    const ending = c.ok ? SIGNED_IN + NO_CASHBOX : ADVICE;
    assertRun(result, {
      status: 0,
      report: head(service.addr) + SIGN_IN + `  HTTP ${c.status || '200 OK'}\n` + c.lines + ending,
    });
    let token = '';
    try {
      token = JSON.parse(c.reply.body).Data.Token;
    } catch (_) {}
    assertNoSecrets(result, [PASSWORD, APIKEY, token && token.trim() ? token : '']);
  });
}

test('sign-in that cannot connect: the failure message and advice', async () => {
  const service = await startService({});
  const addr = service.addr;
  await service.close();
  const result = await run({ args: ['-addr', addr, '-login', LOGIN, '-password', PASSWORD, '-cashbox', 'X'] });
  const port = addr.split(':')[2];
  assertRun(result, {
    status: 0,
    report:
      header({ addr, cashbox: 'X', login: LOGIN }) +
      SIGN_IN +
      '  HTTP —\n' +
      `  ответ: связи нет: Post "${addr}/api/Authorize": dial tcp 127.0.0.1:${port}: connect: connection refused\n` +
      "  разобрать ответ не удалось: invalid character 'Ñ' looking for beginning of value\n" +
      ADVICE,
  });
});

test('an error status on the question is still followed by the summary', async () => {
  const { result, service } = await runAgainst(
    {
      '/api/Authorize': json({ Data: { Token: 'tk' } }),
      '/api/Cashbox/State': json({ Errors: [{ Code: 2, Text: 'Срок действия токена истек' }] }, 500),
    },
    { cashbox: '  ' },
  );
  assertRun(result, {
    status: 0,
    report:
      head(service.addr, '  ') +
      SIGN_IN +
      '  HTTP 200 OK\n  ответ: ' +
      TOKEN_DISPLAY +
      '\n' +
      SIGNED_IN +
      STATE +
      '  HTTP 500 Internal Server Error\n' +
      '  ответ: {\n    "Errors": [\n      {\n        "Code": 2,\n        "Text": "Срок действия токена истек"\n' +
      '      }\n    ]\n  }\n' +
      SUMMARY,
  });
  assert.strictEqual(service.requests[1].body, '{"CashboxUniqueNumber":"  ","Token":"tk"}');
});

test('a base address with a trailing slash doubles the slash', async () => {
  const service = await startService({
    '//api/Authorize': json({ Data: { Token: 't' } }),
    '//api/Cashbox/State': json({}),
  });
  try {
    const addr = service.addr + '/';
    const result = await run({ args: ['-addr', addr, '-login', 'l', '-password', 'p', '-cashbox', 'K'] });
    assert.strictEqual(result.status, 0);
    assert.deepStrictEqual(
      service.requests.map((r) => r.url),
      ['//api/Authorize', '//api/Cashbox/State'],
    );
    assert.ok(result.stdout.toString().includes('  HTTP 200 OK\n  ответ: {}\n'));
  } finally {
    await service.close();
  }
});

test('the secret checks above saw secrets', () => {
  assert.ok(secretsSeen.length > 10, 'no secrets were checked');
});

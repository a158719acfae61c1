'use strict';
// Every number a reply holds is displayed the way ECMAScript's Number-to-String
// writes the same literal's double (shortest digits, plain from 1e-6 up to
// below 1e21, exponent form otherwise); only negative zero differs, which the
// display writes as -0. A seeded generator makes the literals, so a failure
// names its seed and can be repeated: TAVROLIN_ORACLE_SEED=N.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { run } = require('./harness');
const { startService } = require('../fake/webkassa');

const SEED = Number(process.env.TAVROLIN_ORACLE_SEED || 20261215);
const driver = path.join(process.env.TAVROLIN_DRIVER_DIR || '', 'display_driver');

// mulberry32: small, seedable, good enough to spread literals around.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
  next.below = (n) => next() % n;
  next.digits = (count, leadingNonZero = true) => {
    let text = leadingNonZero ? String(1 + next.below(9)) : String(next.below(10));
    while (text.length < count) text += String(next.below(10));
    return text;
  };
  next.sign = () => (next.below(2) ? '-' : '');
  return next;
}

const bits = new DataView(new ArrayBuffer(8));
function doubleFromBits(high, low) {
  bits.setUint32(0, high >>> 0);
  bits.setUint32(4, low >>> 0);
  return bits.getFloat64(0);
}
function bitsOf(x) {
  bits.setFloat64(0, x);
  return [bits.getUint32(0), bits.getUint32(4)];
}
// The double n units in the last place away from x (same sign, away from zero
// for positive n).
function ulpsAway(x, n) {
  const [high, low] = bitsOf(x);
  const whole = (BigInt(high) << 32n) + BigInt(low) + BigInt(n);
  return doubleFromBits(Number(whole >> 32n), Number(whole & 0xffffffffn));
}

// Literal forms of one finite double: its own shortest text, 17 significant
// digits in exponent form, and a random precision.
function formsOf(x, random) {
  const forms = [String(x), x.toExponential(16), x.toPrecision(1 + random.below(40))];
  return forms.map((text) => (Object.is(x, -0) ? '-0' : text));
}

// The exact decimal text of (2m + 1) * 2^(e - 1): a value halfway between two
// neighbouring doubles m * 2^e and (m + 1) * 2^e, which must round to even.
function midpoint(m, e) {
  let numerator = 2n * m + 1n;
  const shift = e - 1;
  if (shift >= 0) return (numerator << BigInt(shift)).toString();
  numerator *= 5n ** BigInt(-shift);
  const text = numerator.toString().padStart(-shift + 1, '0');
  return `${text.slice(0, shift)}.${text.slice(shift)}`;
}

function literals(seed) {
  const random = generator(seed);
  const out = [];
  const add = (...texts) => out.push(...texts);

  // Random bit patterns: the whole exponent range, subnormals included.
  for (let i = 0; i < 12000; ++i) {
    const x = doubleFromBits(random(), random());
    if (Number.isFinite(x)) add(...formsOf(x, random));
  }
  // Subnormals on purpose.
  for (let i = 0; i < 2000; ++i) {
    const x = doubleFromBits((random() & 0x800fffff) >>> 0, random());
    add(...formsOf(x, random));
  }
  // Decimal literals with an exponent spread evenly over the range.
  for (let i = 0; i < 12000; ++i) {
    const digits = random.digits(1 + random.below(20));
    const mantissa = digits.length > 1 ? `${digits[0]}.${digits.slice(1)}` : digits;
    add(`${random.sign()}${mantissa}e${random.below(2) ? '-' : '+'}${random.below(330)}`);
  }
  // Integers around 2^53, up to 1e21 and beyond.
  const two53 = 2n ** 53n;
  for (let i = 0; i < 3000; ++i) add(`${random.sign()}${two53 - 2000n + BigInt(random.below(4000))}`);
  for (let i = 0; i < 12000; ++i) add(`${random.sign()}${random.digits(16 + random.below(12))}`);
  for (const n of [2n ** 63n, 2n ** 63n - 1n, 2n ** 64n, 2n ** 64n - 1n, 10n ** 21n - 1n, 10n ** 21n, 10n ** 21n + 1n]) {
    add(String(n), `-${n}`);
  }
  // Powers of ten, written in three ways.
  for (let k = -340; k <= 308; ++k) add(`1e${k}`, `-1E${k >= 0 ? '+' : ''}${k}`);
  for (let k = 0; k <= 308; ++k) add(`1${'0'.repeat(k)}`);
  for (let k = 1; k <= 330; ++k) add(`0.${'0'.repeat(k - 1)}1`);
  // Around the two edges of the plain form, and around the powers of ten.
  for (const edge of [1e-6, 1e21, 1e-7, 1e20, 1e22, 1e-5]) {
    for (let n = -40; n <= 40; ++n) {
      const x = ulpsAway(edge, n);
      add(...formsOf(x, random), x.toPrecision(21), `-${x.toPrecision(25)}`);
    }
  }
  for (let k = -320; k <= 308; k += 1) {
    const x = Number(`1e${k}`);
    add(String(ulpsAway(x, 1)), String(ulpsAway(x, -1)));
  }
  add('999999999999999999999', '999999999999999999999.5', '0.000000999999999999999999', '0.00000099999999999999995',
    '0.000001', '0.0000009999999999999999', '100000000000000000000', '99999999999999999999.99');
  // The smallest and largest doubles and their neighbourhood.
  add('5e-324', '4.9406564584124654e-324', '2.4703282292062328e-324', '2.4703282292062327e-324',
    '2.2250738585072014e-308', '2.2250738585072011e-308', '2.225073858507201e-308',
    '1.7976931348623157e308', '1.7976931348623158e308', '-1.7976931348623157e+308', '1.797693134862315708e308',
    '0', '-0', '0.0', '-0.0e5', '0e-999', '-0.000e+400');
  // Literals with many digits.
  for (let i = 0; i < 3000; ++i) {
    const whole = random.digits(1 + random.below(60));
    const fraction = random.digits(1 + random.below(700), false);
    const exponent = random.below(3) ? '' : `e${random.below(2) ? '-' : ''}${random.below(300)}`;
    add(`${random.sign()}${whole}.${fraction}${exponent}`);
  }
  for (let i = 0; i < 500; ++i) add(`0.${'0'.repeat(random.below(340))}${random.digits(1 + random.below(400))}`);
  // Ties: values exactly halfway between two doubles.
  for (let i = 0; i < 3000; ++i) {
    const m = two53 / 2n + BigInt(random()) * 1024n + BigInt(random.below(1024));
    const e = random.below(3) ? random.below(140) - 70 : random.below(2000) - 1074;
    const text = midpoint(m, e);
    if (text.length < 2000) add(random.sign() + text);
  }
  add('9007199254740993', '9007199254740995', '-9007199254740993', '4503599627370496.5', '4503599627370497.5');
  // A literal whose value is beyond every finite double would make the reply
  // not JSON at all: those are not numbers of a display.
  return out.filter((text) => Number.isFinite(Number(text)));
}

function expected(text) {
  const x = Number(text);
  return Object.is(x, -0) ? '-0' : String(x);
}

// The numbers of an array display, one per line.
function displayedNumbers(display, count) {
  const lines = display.split('\n');
  assert.strictEqual(lines[0], '[');
  assert.strictEqual(lines[lines.length - 1], '  ]');
  assert.strictEqual(lines.length, count + 2, 'one line per number');
  return lines.slice(1, -1).map((line, i) => line.slice(4, i + 1 < count ? -1 : undefined));
}

function compare(texts, shown, what) {
  const wrong = [];
  texts.forEach((text, i) => {
    if (shown[i] !== expected(text)) wrong.push(`${text} -> ${shown[i]}, wanted ${expected(text)}`);
  });
  assert.deepStrictEqual(wrong.slice(0, 20), [], `${what}: ${wrong.length} of ${texts.length} numbers wrong` +
    ` (seed ${SEED})`);
}

test(`the display of every number agrees with Number-to-String (seed ${SEED})`, () => {
  const texts = literals(SEED);
  assert.ok(texts.length > 60000, `only ${texts.length} literals`);
  const shown = spawnSync(driver, [], { input: `[${texts.join(',')}]`, maxBuffer: 1 << 28, timeout: 120000 });
  assert.strictEqual(shown.status, 0, String(shown.stderr));
  compare(texts, displayedNumbers(shown.stdout.toString('utf8'), texts.length), 'display driver');
  console.log(`# ${texts.length} literals compared`);
});

test('the program itself shows a state reply of numbers the same way', async () => {
  const random = generator(SEED + 1);
  const all = literals(SEED + 1);
  // As many randomly picked literals as fit into one reply.
  const texts = [];
  let size = 2;
  while (true) {
    const text = all[random.below(all.length)];
    if (size + text.length + 1 > 60000) break;
    texts.push(text);
    size += text.length + 1;
  }
  const token = 'tok-0racle-5e3d';
  const service = await startService({
    '/api/Authorize': { body: JSON.stringify({ Data: { Token: token }, Errors: [] }) },
    '/api/Cashbox/State': { body: `[${texts.join(',')}]` },
  });
  try {
    const result = await run({ args: ['-addr', service.addr, '-login', 'u@example.kz', '-password', 'Pa55-w0rd!',
      '-cashbox', 'SWK 1'] });
    assert.strictEqual(result.status, 0);
    const stdout = result.stdout.toString('utf8');
    const start = stdout.indexOf('  ответ: [\n');
    assert.ok(start >= 0, 'the state reply is displayed');
    const end = stdout.indexOf('\n  ]\n', start);
    const display = stdout.slice(start + '  ответ: '.length, end + 4);
    compare(texts, displayedNumbers(display, texts.length), 'whole run');
  } finally {
    await service.close();
  }
});

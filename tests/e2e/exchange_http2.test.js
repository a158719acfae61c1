'use strict';
// HTTP/2 replies that libcurl 7 got wrong and libcurl 8 gets right: an answer
// sent before the request body was read, a stream reset or a content-length
// mismatch after a complete header section, and header sections as large as
// HTTP/1.1 takes. Each against fakes on 127.0.0.1; on an older libcurl these
// skip with the reason.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { makeCertificates } = require('../fake/certificates');
const { startRawServer } = require('../fake/raw_server');
const { startH2Server } = require('../fake/h2_server');
const h2 = require('../fake/h2_frames');
const { runPost, needsLibcurl8 } = require('../fake/post_driver');

const noReply = '—';
const exchangeLimitMs = 20000;
let certificates;

before(() => {
  certificates = makeCertificates();
});
after(() => certificates.remove());

const path = '/api/Authorize';

async function withServer(start, action) {
  const server = await start();
  try {
    return await action(server);
  } finally {
    await server.close();
  }
}

// An answer on the header block, as gateways give 401, 403 and 429. libcurl
// 7.88 waited out the whole exchange limit after such a complete reply in
// about one run of five. Whole runs of the driver (two exchanges on one
// client, as a sign-in and a question) in a bounded loop; each must end far
// inside the limit. TAVROLIN_EARLY_ANSWER_RUNS sets the count for a longer
// run by hand.
describe('an answer before the request body was read', { skip: needsLibcurl8('its HTTP/2 could stall on it') }, () => {
  const runs = Number(process.env.TAVROLIN_EARLY_ANSWER_RUNS || 15);
  const errors = '{"Errors":[{"Code":1,"Text":"no"}]}';
  const cases = [
    { name: 'small body', members: ['Login=user', 'Password=secret'] },
    // More than the 65535-byte stream window: the client cannot send it all
    // before the server reads.
    { name: 'body beyond the stream window', members: ['Login=user', `Password=${'p'.repeat(100000)}`] },
  ];
  for (const c of cases) {
    test(`${c.name}: ${runs} whole runs`, () => withServer(
      () => startH2Server({ ...certificates.trusted, early: true, reply: () => ({ status: 401, body: errors }) }),
      async (server) => {
        const url = `https://127.0.0.1:${server.port}${path}`;
        for (let run = 1; run <= runs; run++) {
          const started = Date.now();
          const { exchanges } = await runPost({ url, env: certificates.env, members: c.members, repeat: 2 });
          const took = Date.now() - started;
          assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
            [['401 Unauthorized', errors], ['401 Unauthorized', errors]], `run ${run}`);
          assert.ok(took < exchangeLimitMs / 2, `run ${run} took ${took} ms: an exchange waited for its time limit`);
        }
        assert.equal(server.requests.length, 2 * runs);
      }));
  }
});

// What a server sends after its header section, frame by frame. Whatever
// ends the stream, the status text and what came before stand, as over
// HTTP/1.1; the timing of the frames makes no difference.
describe('a stream that ends badly after its header section', { skip: needsLibcurl8('its HTTP/2 dropped the reply') },
  () => {
    const data = ' {"Data":{"Token":"t1"}}';  // 24 bytes, trimmed to 23
    const shown = data.trim();
    const cases = [
      { name: 'HEADERS, DATA and RST_STREAM in one write',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200)), h2.dataFrame(s, data), h2.resetFrame(s)])]],
        expected: ['200 OK', shown] },
      { name: 'RST_STREAM 100 ms after HEADERS and DATA',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200)), h2.dataFrame(s, data)])],
          [100, h2.resetFrame(s)]],
        expected: ['200 OK', shown] },
      { name: 'RST_STREAM (CANCEL) right after HEADERS',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(401)), h2.resetFrame(s, h2.errorCode.cancel)])]],
        expected: ['401 Unauthorized', ''] },
      { name: 'content-length larger than the data',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200, [['content-length', '40']])),
          h2.dataFrame(s, data, { endStream: true })])]],
        expected: ['200 OK', shown] },
      { name: 'content-length larger than the data, the end 100 ms later',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200, [['content-length', '40']])),
          h2.dataFrame(s, data)])], [100, h2.dataFrame(s, '', { endStream: true })]],
        expected: ['200 OK', shown] },
      // The data frame that overruns the declared length is refused whole.
      { name: 'content-length smaller than the data',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200, [['content-length', '10']])),
          h2.dataFrame(s, data, { endStream: true })])]],
        expected: ['200 OK', ''] },
      { name: 'the same reply ended cleanly',
        frames: (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200, [['content-length', '24']])),
          h2.dataFrame(s, data, { endStream: true })])]],
        expected: ['200 OK', shown] },
    ];
    for (const c of cases) {
      test(c.name, () => withServer(
        () => h2.startH2FrameServer({ ...certificates.trusted, answer: ({ stream }) => c.frames(stream) }),
        async (server) => {
          const { exchanges } = await runPost({ url: `https://127.0.0.1:${server.port}${path}`, env: certificates.env });
          assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [c.expected]);
        }));
    }
  });

// The same header sections over HTTP/1.1 and HTTP/2: what HTTP/1.1 takes,
// HTTP/2 takes too, up to what nghttp2 refuses (one field over 64 KiB, a
// block in more than 8 CONTINUATION frames); beyond every limit the causes
// name the header limit, never the library's inner messages.
describe('header section sizes', { skip: needsLibcurl8('its HTTP/2 refused header sections over 128 KiB') }, () => {
  const random = (length) => crypto.randomBytes(length).toString('base64').slice(0, length);
  const manyFields = (count, length) => Array.from({ length: count }, (_, i) => [`x-filler-${i}`, random(length)]);
  const lineCause = (limit) => `net/http: server response header line exceeded ${limit} bytes; aborted`;
  const sectionCause = (limit) => `net/http: server response headers exceeded ${limit}; aborted`;
  const body = '{"Data":{}}';
  const ok = ['200 OK', body];

  const cases = [
    { name: 'one 90 KB field', fields: [['x-big', random(90000)]], http1: ok,
      http2: [noReply, lineCause(65536)] },
    { name: '150 fields of 1 KB', fields: manyFields(150, 1000), http1: ok, http2: ok },
    { name: 'one 110 KB field', fields: [['x-big', random(110000)]], http1: [noReply, lineCause(102400)],
      http2: [noReply, lineCause(65536)] },
    // Over HTTP/2 see the next test: 400 KB in one block needs more frames than nghttp2 takes.
    { name: '400 fields of 1 KB', fields: manyFields(400, 1000), http1: [noReply, sectionCause('307200 bytes')] },
    // libcurl 8 keeps at most 5000 fields of a reply.
    { name: '5001 short fields', fields: manyFields(5001, 2), http1: [noReply, sectionCause('5000 fields')] },
  ];
  for (const c of cases) {
    test(`${c.name} over HTTP/1.1`, () => withServer(() => startRawServer({ replies: [
      `HTTP/1.1 200 OK\r\n${c.fields.map(([name, value]) => `${name}: ${value}\r\n`).join('')}` +
      `Content-Length: ${body.length}\r\n\r\n${body}`] }), async (server) => {
      const url = `http://127.0.0.1:${server.port}${path}`;
      const { exchanges } = await runPost({ url });
      const [status, text] = c.http1;
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[status, status === noReply ? `связи нет: Post "${url}": ${text}` : text]]);
    }));

    if (c.http2) test(`${c.name} over HTTP/2`, () => withServer(() => startH2Server({ ...certificates.trusted,
      reply: () => ({ status: 200, body, headers: Object.fromEntries(c.fields) }) }), async (server) => {
      const url = `https://127.0.0.1:${server.port}${path}`;
      const { exchanges } = await runPost({ url, env: certificates.env });
      const [status, text] = c.http2;
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[status, status === noReply ? `связи нет: Post "${url}": ${text}` : text]]);
    }));
  }

  test('400 fields of 1 KB over HTTP/2, from a block of a few KB', () => withServer(() => h2.startH2FrameServer({
    ...certificates.trusted, answer: ({ stream }) => [[0, Buffer.concat([
      h2.headerFrames(stream, h2.repeatedFieldBlock(200, ['x-filler', random(1000)], 400)),
      h2.dataFrame(stream, body, { endStream: true })])]] }), async (server) => {
    const url = `https://127.0.0.1:${server.port}${path}`;
    const { exchanges } = await runPost({ url, env: certificates.env });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
      [[noReply, `связи нет: Post "${url}": ${sectionCause('307200 bytes')}`]]);
  }));

  // The same 90 KB block, uncompressed, in ever more frames.
  const block = h2.headerBlock(200, manyFields(90, 1000));
  for (const frames of [9, 10]) {
    const refused = frames > 9;
    test(`a header block in HEADERS and ${frames - 1} CONTINUATION frames ${refused ? 'is refused' : 'is taken'}`,
      () => withServer(() => h2.startH2FrameServer({ ...certificates.trusted, answer: ({ stream }) => [[0, Buffer.concat([
        h2.headerFrames(stream, block, { frameSize: Math.ceil(block.length / frames) }),
        h2.dataFrame(stream, body, { endStream: true })])]] }), async (server) => {
        const url = `https://127.0.0.1:${server.port}${path}`;
        const { exchanges } = await runPost({ url, env: certificates.env });
        assert.deepEqual(exchanges.map((e) => [e.status, e.text]),
          [refused ? [noReply, `связи нет: Post "${url}": ${sectionCause('8 CONTINUATION frames')}`] : ok]);
      }));
  }
});

// A stream the server provably never processed, refused with REFUSED_STREAM
// or left out by a GOAWAY whose last stream id is below it, is sent once more
// on a new connection, its whole body again; any other reset keeps its
// failure. The refusal comes as soon as the request's header block is in,
// while its body may still be on the way; the answer to the request sent
// again waits for its whole body.
describe('a stream the server refused', { skip: needsLibcurl8('its HTTP/2 could stall on it') }, () => {
  const reply = (s) => [[0, Buffer.concat([h2.headerFrames(s, h2.headerBlock(200)), h2.dataFrame(s, '{"ok":1}', { endStream: true })])]];
  const refused = (s) => [[0, h2.resetFrame(s, h2.errorCode.refusedStream)]];
  const goneAway = (s) => [[0, h2.goawayFrame(Math.max(0, s - 2))]];
  const members = ['Login=user', `Password=${'p'.repeat(30000)}`];
  const body = JSON.stringify({ Login: 'user', Password: 'p'.repeat(30000) });
  const cases = [
    { name: 'REFUSED_STREAM on the first stream', refuse: refused, at: 1 },
    { name: 'GOAWAY leaving out the first stream', refuse: goneAway, at: 1 },
    // The second exchange on the connection, as the state question after the sign-in.
    { name: 'REFUSED_STREAM on a reused connection', refuse: refused, at: 2 },
    { name: 'GOAWAY leaving out the stream of a reused connection', refuse: goneAway, at: 2 },
  ];
  for (const c of cases) {
    test(c.name, () => withServer(() => h2.startH2FrameServer({ ...certificates.trusted,
      afterBody: ({ connection }) => connection > 1 || c.at === 2,
      answer: ({ stream, connection }) => (connection === 1 && stream === 2 * c.at - 1 ? c.refuse(stream) : reply(stream)),
    }), async (server) => {
      const { exchanges } = await runPost({ url: `https://127.0.0.1:${server.port}${path}`, env: certificates.env,
        members, repeat: c.at });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), Array(c.at).fill(['200 OK', '{"ok":1}']));
      assert.equal(server.connections, 2);
      const again = server.requests.filter((r) => r.connection === 2);
      assert.equal(again.length, 1, 'sent once more');
      assert.equal(again[0].body.toString(), body);
    }));
  }

  test('refused again: not a third time', () => withServer(() => h2.startH2FrameServer({ ...certificates.trusted,
    answer: ({ stream }) => refused(stream) }), async (server) => {
    const url = `https://127.0.0.1:${server.port}${path}`;
    const { exchanges } = await runPost({ url, env: certificates.env, members });
    assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply, `связи нет: Post "${url}": EOF`]]);
    assert.equal(server.requests.length, 2);
  }));

  // The server may have begun on these: nothing is sent again.
  const kept = [
    { name: 'RST_STREAM INTERNAL_ERROR', frames: (s) => [[0, h2.resetFrame(s, h2.errorCode.internalError)]] },
    { name: 'GOAWAY that covers the stream', frames: (s) => [[0, h2.goawayFrame(s)], [50, h2.resetFrame(s, h2.errorCode.internalError)]] },
  ];
  for (const c of kept) {
    test(`${c.name}: not sent again`, () => withServer(() => h2.startH2FrameServer({ ...certificates.trusted,
      answer: ({ stream }) => c.frames(stream) }), async (server) => {
      const url = `https://127.0.0.1:${server.port}${path}`;
      const { exchanges } = await runPost({ url, env: certificates.env, members });
      assert.deepEqual(exchanges.map((e) => [e.status, e.text]), [[noReply,
        `связи нет: Post "${url}": stream error: stream ID 1; INTERNAL_ERROR; received from peer`]]);
      assert.equal(server.requests.length, 1);
    }));
  }
});

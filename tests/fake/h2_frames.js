'use strict';
// A fake HTTPS server on 127.0.0.1 that speaks HTTP/2 frame by frame (ALPN
// "h2"), so that a test decides exactly which frames go out in which write:
// a reply and a stream reset in one TCP write, a header block split into
// CONTINUATION frames of a chosen size, a content-length the data belies.
// It answers as soon as a request's header block is complete, before its body.
//
// answer({ stream, connection }) => [[delayMs, Buffer], ...]: the bytes of
// each part (made with the helpers below) written after the delay; a part
// whose bytes are null closes the connection instead (no GOAWAY, no reset). With
// afterBody (true, or a function of { stream, connection }) the answer waits
// for the end of the request's body instead. Each
// request is recorded with its connection, stream and the body received.
const tls = require('node:tls');
const { looseEnds, listenOnLoopback } = require('./loose_ends');

const type = { data: 0x0, headers: 0x1, rstStream: 0x3, settings: 0x4, ping: 0x6, goaway: 0x7, continuation: 0x9 };
const flag = { endStream: 0x1, ack: 0x1, endHeaders: 0x4 };
const errorCode = { noError: 0x0, protocolError: 0x1, internalError: 0x2, refusedStream: 0x7, cancel: 0x8 };
const preface = Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n', 'latin1');

function frame(frameType, flags, stream, payload = Buffer.alloc(0)) {
  const head = Buffer.alloc(9);
  head.writeUIntBE(payload.length, 0, 3);
  head[3] = frameType;
  head[4] = flags;
  head.writeUInt32BE(stream & 0x7fffffff, 5);
  return Buffer.concat([head, payload]);
}

// An HPACK integer with an n-bit prefix (RFC 7541, 5.1); first holds the
// pattern bits above the prefix.
function hpackInteger(value, bits, first = 0) {
  const max = (1 << bits) - 1;
  if (value < max) return Buffer.from([first | value]);
  const bytes = [first | max];
  let rest = value - max;
  while (rest >= 128) {
    bytes.push((rest % 128) + 128);
    rest = Math.floor(rest / 128);
  }
  bytes.push(rest);
  return Buffer.from(bytes);
}

function hpackString(text) {
  const bytes = Buffer.from(text, 'latin1');
  return Buffer.concat([hpackInteger(bytes.length, 7), bytes]);
}

// A header block: the status, then each [name, value] as a literal without
// indexing and without Huffman coding, so its size is plain to see.
function headerBlock(status, fields = []) {
  return Buffer.concat([
    Buffer.from([0x08]), hpackString(String(status)),  // ":status" by its static-table name
    ...fields.map(([name, value]) => Buffer.concat([Buffer.from([0x00]), hpackString(name), hpackString(value)])),
  ]);
}

// A header block that decodes to count copies of one field from a small
// block: the field once as a literal added to the dynamic table, then count - 1
// one-byte references to it (the table's first entry, index 62).
function repeatedFieldBlock(status, [name, value], count) {
  return Buffer.concat([
    Buffer.from([0x08]), hpackString(String(status)),
    Buffer.from([0x40]), hpackString(name), hpackString(value),
    Buffer.alloc(count - 1, 0x80 | 62),
  ]);
}

// The frames of one header block: HEADERS and as many CONTINUATION frames as
// the block needs at frameSize bytes each.
function headerFrames(stream, block, { frameSize = 16384, endStream = false } = {}) {
  const frames = [];
  for (let at = 0; at === 0 || at < block.length; at += frameSize) {
    const last = at + frameSize >= block.length;
    const flags = (last ? flag.endHeaders : 0) | (at === 0 && endStream ? flag.endStream : 0);
    frames.push(frame(at === 0 ? type.headers : type.continuation, flags, stream, block.subarray(at, at + frameSize)));
  }
  return Buffer.concat(frames);
}

function dataFrame(stream, bytes, { endStream = false } = {}) {
  return frame(type.data, endStream ? flag.endStream : 0, stream, Buffer.from(bytes));
}

function resetFrame(stream, code = errorCode.internalError) {
  const payload = Buffer.alloc(4);
  payload.writeUInt32BE(code);
  return frame(type.rstStream, 0, stream, payload);
}

// GOAWAY: the server processed no stream above lastStream.
function goawayFrame(lastStream, code = errorCode.noError) {
  const payload = Buffer.alloc(8);
  payload.writeUInt32BE(lastStream & 0x7fffffff);
  payload.writeUInt32BE(code, 4);
  return frame(type.goaway, 0, 0, payload);
}

function startH2FrameServer({ key, cert, answer, afterBody = false }) {
  const ends = looseEnds();
  const { later } = ends;
  const requests = [];
  let connections = 0;

  const server = tls.createServer({ key, cert, ALPNProtocols: ['h2'] }, (socket) => {
    connections += 1;
    const connection = connections;
    ends.track(socket);
    socket.setNoDelay(true);
    socket.write(frame(type.settings, 0, 0));
    let pending = Buffer.alloc(0);
    let prefaceSeen = false;
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      if (!prefaceSeen) {
        if (pending.length < preface.length) return;
        if (!pending.subarray(0, preface.length).equals(preface)) {
          socket.destroy();
          return;
        }
        prefaceSeen = true;
        pending = pending.subarray(preface.length);
      }
      while (pending.length >= 9) {
        const length = pending.readUIntBE(0, 3);
        if (pending.length < 9 + length) break;
        const frameType = pending[3];
        const flags = pending[4];
        const stream = pending.readUInt32BE(5) & 0x7fffffff;
        const payload = pending.subarray(9, 9 + length);
        pending = pending.subarray(9 + length);
        if (frameType === type.settings && !(flags & flag.ack)) socket.write(frame(type.settings, flag.ack, 0));
        const reply = () => {
          let delay = 0;
          for (const [ms, bytes] of answer({ stream, connection })) {
            delay += ms;
            later(delay, () => {
              if (socket.destroyed) return;
              if (bytes === null) socket.end();
              else socket.write(bytes);
            });
          }
        };
        // A request's header block is complete: answer now, body or not,
        // unless the answer waits for the body.
        if ((frameType === type.headers || frameType === type.continuation) && (flags & flag.endHeaders)) {
          const request = { stream, connection, body: Buffer.alloc(0) };
          requests.push(request);
          request.waits = typeof afterBody === 'function' ? afterBody(request) : afterBody;
          if (!request.waits || (flags & flag.endStream)) reply();
        }
        if (frameType === type.data) {
          const request = requests.find((r) => r.connection === connection && r.stream === stream);
          if (request) request.body = Buffer.concat([request.body, payload]);
          if (request && request.waits && (flags & flag.endStream)) reply();
        }
      }
    });
  });
  server.on('tlsClientError', () => {});
  return listenOnLoopback(server, ends, {
    requests,
    get connections() {
      return connections;
    },
  });
}

module.exports = { startH2FrameServer, headerBlock, repeatedFieldBlock, headerFrames, dataFrame, resetFrame, goawayFrame,
  errorCode };

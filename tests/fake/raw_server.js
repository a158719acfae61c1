'use strict';
// A raw HTTP/1.1 server on 127.0.0.1 that records every request byte for byte
// and answers with scripted bytes, so that tests see exactly what the client
// sends and can answer with replies no ordinary server would produce.
//
// reply: a string or Buffer written as is (the connection stays open), or
//   { data, end: true }         written, then the connection is closed
//   { parts: [[delayMs, data], ...], end } written piece by piece
//   { hang: true }              nothing is ever answered
//   (request) => reply          decided per request
// The replies are used in order; the last one serves every later request.
const net = require('node:net');
const { looseEnds, listenOnLoopback } = require('./loose_ends');
const tls = require('node:tls');

function parseRequests(buffer) {
  const requests = [];
  let rest = buffer;
  for (;;) {
    const end = rest.indexOf('\r\n\r\n');
    if (end < 0) break;
    const head = rest.subarray(0, end + 4).toString('latin1');
    const match = /\r\ncontent-length:\s*(\d+)/i.exec(head);
    const length = match ? Number(match[1]) : 0;
    if (rest.length < end + 4 + length) break;
    const body = rest.subarray(end + 4, end + 4 + length);
    requests.push({ head, body, raw: rest.subarray(0, end + 4 + length) });
    rest = rest.subarray(end + 4 + length);
  }
  return { requests, rest };
}

// options: { replies, tls: { key, cert, alpn } }
function startRawServer({ replies = ['HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n'], tls: tlsOptions } = {}) {
  const requests = [];
  const ends = looseEnds();
  const { later } = ends;
  let connections = 0;
  let next = 0;

  const answer = (socket, reply, request) => {
    if (typeof reply === 'function') reply = reply(request);
    if (reply === undefined || reply.hang) return;
    if (typeof reply === 'string' || Buffer.isBuffer(reply)) reply = { data: reply };
    const parts = reply.parts || [[0, reply.data]];
    let delay = 0;
    parts.forEach(([ms, data], index) => {
      delay += ms;
      later(delay, () => {
        if (socket.destroyed) return;
        socket.write(typeof data === 'string' ? Buffer.from(data, 'latin1') : data);
        if (index === parts.length - 1 && reply.end) socket.end();
      });
    });
  };

  const onConnection = (socket) => {
    connections += 1;
    const connection = connections;
    ends.track(socket);
    socket.setNoDelay(true);  // replies go out at once, as a real server's would
    let pending = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      const parsed = parseRequests(pending);
      pending = parsed.rest;
      for (const request of parsed.requests) {
        request.connection = connection;
        request.text = request.raw.toString('latin1');
        requests.push(request);
        const reply = replies[Math.min(next, replies.length - 1)];
        next += 1;
        answer(socket, reply, request);
      }
    });
  };

  const server = tlsOptions
    ? tls.createServer({ key: tlsOptions.key, cert: tlsOptions.cert, ALPNProtocols: tlsOptions.alpn || ['http/1.1'] },
      onConnection)
    : net.createServer(onConnection);
  server.on('tlsClientError', () => {});
  return listenOnLoopback(server, ends, {
    requests,
    get connections() {
      return connections;
    },
  });
}

module.exports = { startRawServer, parseRequests };

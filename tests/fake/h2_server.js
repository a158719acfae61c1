'use strict';
// A fake HTTPS server on 127.0.0.1 that speaks only HTTP/2 (chosen by ALPN)
// and records each request's header fields as received.
const http2 = require('node:http2');

// reply(request) => { status, body, headers }
// early: answer as soon as a request's header block is in, before reading its
// body (as gateways answer 401, 403 and 429); the body is then never read and
// the request is recorded with body null.
function startH2Server({ key, cert, reply, early = false }) {
  const requests = [];
  const sessions = new Set();
  let sessionsOpened = 0;
  // Header sections as large as the tests ask for (Node's own limit is 64 KiB).
  const server = http2.createSecureServer({ key, cert, allowHTTP1: false, maxSendHeaderBlockLength: 1 << 20 });
  server.on('session', (session) => {
    sessions.add(session);
    sessionsOpened += 1;
    session.on('close', () => sessions.delete(session));
    session.on('error', () => {});
  });
  const respond = (stream, request) => {
    requests.push(request);
    const answer = reply(request);
    stream.respond({ ':status': answer.status, ...(answer.headers || {}) });
    stream.end(answer.body || '');
  };
  server.on('stream', (stream, headers, flags, rawHeaders) => {
    stream.on('error', () => {});
    if (early) {
      respond(stream, { headers, rawHeaders, body: null });
      return;
    }
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => respond(stream, { headers, rawHeaders, body: Buffer.concat(chunks).toString('latin1') }));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        requests,
        get sessions() {
          return sessionsOpened;
        },
        close() {
          for (const session of sessions) session.destroy();
          return new Promise((done) => server.close(() => done()));
        },
      });
    });
  });
}

module.exports = { startH2Server };

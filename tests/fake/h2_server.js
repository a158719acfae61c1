'use strict';
// A fake HTTPS server on 127.0.0.1 that speaks only HTTP/2 (chosen by ALPN)
// and records each request's header fields as received.
const http2 = require('node:http2');

// reply(request) => { status, body, headers }
function startH2Server({ key, cert, reply }) {
  const requests = [];
  const sessions = new Set();
  let sessionsOpened = 0;
  const server = http2.createSecureServer({ key, cert, allowHTTP1: false });
  server.on('session', (session) => {
    sessions.add(session);
    sessionsOpened += 1;
    session.on('close', () => sessions.delete(session));
    session.on('error', () => {});
  });
  server.on('stream', (stream, headers, flags, rawHeaders) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('error', () => {});
    stream.on('end', () => {
      const request = { headers, rawHeaders, body: Buffer.concat(chunks).toString('latin1') };
      requests.push(request);
      const answer = reply(request);
      stream.respond({ ':status': answer.status, ...(answer.headers || {}) });
      stream.end(answer.body || '');
    });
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

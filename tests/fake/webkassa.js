'use strict';
// A fake Webkassa service on 127.0.0.1 for whole-program tests and the demo.
// Each path answers from a script; every request is recorded.
const http = require('node:http');
const http2 = require('node:http2');
const crypto = require('node:crypto');

// Every token this fake service handed out in this process, so that the test
// harness can check that none of them ever reaches a report.
const issuedTokens = new Set();

function noteTokens(body) {
  const text = Buffer.isBuffer(body) ? body.toString('utf8') : String(body);
  for (const match of text.matchAll(/"token"\s*:\s*"((?:[^"\\]|\\.)*)"/gi)) issuedTokens.add(match[1]);
}

// routes: { '/api/Authorize': reply | [reply, ...] | (request) => reply }
// reply: { status = 200, reason (the status line's own wording), body = '',
//   headers = {}, delayMs = 0, dropAfterBody = false (the connection breaks
//   after the body, which then falls short of its Content-Length) }
function startService(routes = {}) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const request = {
        method: req.method,
        url: req.url,
        rawHeaders: req.rawHeaders,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(request);
      let route = routes[req.url];
      if (Array.isArray(route)) route = route.length > 1 ? route.shift() : route[0];
      if (typeof route === 'function') route = route(request);
      const reply = route || { status: 404, body: '<html><body>Not Found</body></html>' };
      if (reply.body !== undefined) noteTokens(reply.body);
      const send = () => {
        if (res.destroyed) return;
        const headers = reply.headers || { 'Content-Type': 'application/json; charset=utf-8' };
        if (reply.reason) res.writeHead(reply.status || 200, reply.reason, headers);
        else res.writeHead(reply.status || 200, headers);
        if (reply.dropAfterBody) {
          // The connection breaks after these bytes, before the length the headers promised.
          res.write(reply.body, () => setTimeout(() => res.socket && res.socket.destroy(), 50));
          return;
        }
        res.end(reply.body === undefined ? '' : reply.body);
      };
      if (reply.delayMs) setTimeout(send, reply.delayMs);
      else send();
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        addr: `http://127.0.0.1:${port}`,
        requests,
        close() {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(done));
        },
      });
    });
  });
}

// The demo service over HTTPS with the given { key, cert }: HTTP/2 for a
// client that offers it by ALPN and HTTP/1.1 otherwise; each request's
// protocol is recorded (libcurl turns ALPN off under Wine, for one).
function startSecureService(certificate, routes = demoRoutes()) {
  const requests = [];
  const sockets = new Set();
  const server = http2.createSecureServer({ ...certificate, allowHTTP1: true }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({ url: req.url, httpVersion: req.httpVersion });
      const route = routes[req.url];
      const answer = route ? route({ body: Buffer.concat(chunks).toString('utf8') }) : { status: 404, body: '' };
      noteTokens(answer.body);
      res.writeHead(answer.status, { 'content-type': 'application/json; charset=utf-8' });
      res.end(answer.body);
    });
  });
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        addr: `https://127.0.0.1:${port}`,
        requests,
        close() {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(() => done()));
        },
      });
    });
  });
}

// Replies shaped like the real service's documented ones.
function demoRoutes() {
  const token = crypto.randomBytes(16).toString('hex');
  return {
    '/api/Authorize': (request) => {
      let body = {};
      try {
        body = JSON.parse(request.body);
      } catch (_) {}
      if (!body.Login || !body.Password) {
        return { status: 200, body: JSON.stringify({ Errors: [{ Code: 2, Text: 'Неверный логин или пароль' }] }) };
      }
      return { status: 200, body: JSON.stringify({ Data: { Token: token } }) };
    },
    '/api/Cashbox/State': (request) => {
      let body = {};
      try {
        body = JSON.parse(request.body);
      } catch (_) {}
      if (body.Token !== token) {
        return { status: 200, body: JSON.stringify({ Errors: [{ Code: 2, Text: 'Срок действия токена истек' }] }) };
      }
      return {
        status: 200,
        body: JSON.stringify({
          Data: {
            CashboxUniqueNumber: body.CashboxUniqueNumber,
            ShiftNumber: 128,
            ShiftOpened: '15.12.2026 09:02:11',
            LastDocumentDate: '15.12.2026 13:47:05',
            OfflineMode: false,
            CashSum: 48250.5,
            Sales: { Count: 37, Sum: 152340 },
            Returns: { Count: 1, Sum: 1200 },
          },
        }),
      };
    },
  };
}

module.exports = { startService, startSecureService, demoRoutes, issuedTokens };

// node webkassa.js --demo: serve the demo replies and print the address.
if (require.main === module) {
  startService(demoRoutes()).then((service) => {
    process.stdout.write(service.addr + '\n');
    const stop = () => service.close().then(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    // Never outlive the demo by long, whatever happens to the caller.
    setTimeout(stop, 10 * 60 * 1000).unref();
  });
}

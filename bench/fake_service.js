'use strict';
// The fake Webkassa service for the benchmarks, on 127.0.0.1 only: the demo
// replies of tests/fake/webkassa.js over HTTP and over HTTPS (a throw-away
// authority), and two variants of the state reply for the memory figures.
//
//   node bench/fake_service.js [--lifetime SECONDS]
//
// Prints one JSON line and serves until SIGTERM, SIGINT, the end of standard
// input or the lifetime (600 s unless given), whichever comes first:
//   { "http": addr, "https": addr, "deep": addr, "tiny": addr,
//     "SSL_CERT_FILE": file, "SSL_CERT_DIR": dir }
// deep answers the state question with 10000 nested arrays, tiny with {}.
// Every listener answers the same request with the same bytes.
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');

const { demoRoutes } = require(path.join(__dirname, '..', 'tests', 'fake', 'webkassa.js'));
const { makeCertificates } = require(path.join(__dirname, '..', 'tests', 'fake', 'certificates.js'));

const deepestReply = 10000;

// A state route that checks the token as the demo does and then answers with
// body instead of the demo's state.
function stateAnswering(routes, body) {
  const demoState = routes['/api/Cashbox/State'];
  return {
    ...routes,
    '/api/Cashbox/State': (request) => {
      const reply = demoState(request);
      return JSON.parse(reply.body).Errors ? reply : { status: 200, body };
    },
  };
}

function handler(routes) {
  return (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const route = routes[req.url];
      const reply = route
        ? route({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') })
        : { status: 404, body: '<html><body>Not Found</body></html>' };
      res.writeHead(reply.status || 200, { 'Content-Type': 'application/json; charset=utf-8' });
      res.end(reply.body);
    });
  };
}

function listen(server, scheme) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(`${scheme}://127.0.0.1:${server.address().port}`));
  });
}

async function main() {
  const lifetimeIndex = process.argv.indexOf('--lifetime');
  const lifetimeSeconds = lifetimeIndex > 0 ? Number(process.argv[lifetimeIndex + 1]) : 600;
  if (!(lifetimeSeconds > 0 && lifetimeSeconds <= 3600)) {
    process.stderr.write('--lifetime wants 1 to 3600 seconds\n');
    process.exit(2);
  }

  const certificates = makeCertificates();
  const sockets = new Set();
  const servers = [];
  const serve = (routes, tlsOptions) => {
    const server = tlsOptions ? https.createServer(tlsOptions, handler(routes)) : http.createServer(handler(routes));
    server.on(tlsOptions ? 'secureConnection' : 'connection', (socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    servers.push(server);
    return listen(server, tlsOptions ? 'https' : 'http');
  };

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    for (const socket of sockets) socket.destroy();
    for (const server of servers) server.close();
    certificates.remove();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
  setTimeout(stop, lifetimeSeconds * 1000).unref();

  // One set of routes for the demo listeners: the same token on both.
  const routes = demoRoutes();
  const addresses = {
    http: await serve(routes),
    https: await serve(routes, certificates.trusted),
    deep: await serve(stateAnswering(demoRoutes(), '['.repeat(deepestReply) + ']'.repeat(deepestReply))),
    tiny: await serve(stateAnswering(demoRoutes(), '{}')),
    ...certificates.env,
  };
  process.stdout.write(JSON.stringify(addresses) + '\n');
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});

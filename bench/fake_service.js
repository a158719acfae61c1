'use strict';
// The fake Webkassa service for the benchmarks, on 127.0.0.1 only: the demo
// replies of tests/fake/webkassa.js over HTTP and over HTTPS (a throw-away
// authority), and two variants of the state reply for the memory figures.
//
//   node bench/fake_service.js [--lifetime SECONDS]
//
// Prints one JSON line and serves until SIGTERM, SIGINT, the end of standard
// input or the lifetime (600 s unless given), whichever comes first:
//   { "http": addr, "https": addr, "deep": addr, "tiny": addr, "ordinary": addr,
//     "ordinary_https": addr,
//     "SSL_CERT_FILE": file, "SSL_CERT_DIR": dir }
// deep answers the state question with 10000 nested arrays, tiny with {},
// ordinary and ordinary_https with a 64 KiB state of ordinary members.
// Every listener answers the same request with the same bytes.
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');

const { demoRoutes } = require(path.join(__dirname, '..', 'tests', 'fake', 'webkassa.js'));
const { makeCertificates } = require(path.join(__dirname, '..', 'tests', 'fake', 'certificates.js'));

const deepestReply = 10000;
const replyLimit = 65536;

// A cash-register state of about 64 KiB made of ordinary members only: the
// register and its organisation, then shifts with their cashiers, sums and
// nested operations, names and addresses in Cyrillic, dates, amounts. No
// member name looks secret and no value is one of the run's secrets.
function ordinaryState(cashbox) {
  const streets = ['ул. Абая', 'пр. Назарбаева', 'ул. Толе би', 'мкр. Самал-2', 'ул. Жандосова'];
  const goods = ['Молоко 3,2% «Лактис»', 'Хлеб «Бородинский»', 'Кефир 1%', 'Сыр «Российский»', 'Чай чёрный'];
  const cashiers = ['Иванова Анна Петровна', 'Ахметов Данияр Серикович', 'Ким Елена Викторовна'];
  const head = {
    CashboxUniqueNumber: cashbox,
    RegistrationNumber: '600300012345',
    Organization: {
      Name: 'ТОО «Ромашка и партнёры»',
      Bin: '180440012345',
      Address: { City: 'Алматы', Street: 'ул. Абая', House: '150', Office: '12' },
    },
    Ofd: { Name: 'АО «Казахтелеком»', Host: 'ofd1.kz', Code: 3 },
  };
  const shifts = [];
  const text = () => JSON.stringify({ Data: { ...head, Shifts: shifts }, Errors: [] });
  for (let shift = 1; ; shift++) {
    const operations = [];
    for (let i = 0; i < 5; i++) {
      const n = shift * 10 + i;
      operations.push({
        Number: n,
        Date: `2024-03-${String(1 + (n % 28)).padStart(2, '0')}T${String(9 + (i % 9)).padStart(2, '0')}:15:00`,
        Name: goods[n % goods.length],
        Price: 100 + ((n * 37) % 900) + 0.25,
        Quantity: 1 + (n % 4),
        Discount: { Percent: n % 3 === 0 ? 5 : 0, Sum: n % 3 === 0 ? 12.5 : 0 },
      });
    }
    shifts.push({
      ShiftNumber: shift,
      Opened: `2024-03-${String(1 + (shift % 28)).padStart(2, '0')}T09:00:00`,
      Cashier: cashiers[shift % cashiers.length],
      Point: { City: 'Алматы', Address: `${streets[shift % streets.length]}, д. ${10 + shift}` },
      Totals: { Sales: shift * 1234.5, Returns: 0, Cash: shift * 800.25, Card: shift * 434.25 },
      Operations: operations,
    });
    if (Buffer.byteLength(text()) > replyLimit - 64) {
      shifts.pop();
      return text();
    }
  }
}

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
  const ordinaryRoutes = stateAnswering(demoRoutes(), ordinaryState('SWK00032685'));
  const addresses = {
    http: await serve(routes),
    https: await serve(routes, certificates.trusted),
    deep: await serve(stateAnswering(demoRoutes(), '['.repeat(deepestReply) + ']'.repeat(deepestReply))),
    tiny: await serve(stateAnswering(demoRoutes(), '{}')),
    ordinary: await serve(ordinaryRoutes),
    ordinary_https: await serve(ordinaryRoutes, certificates.trusted),
    ...certificates.env,
  };
  process.stdout.write(JSON.stringify(addresses) + '\n');
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});

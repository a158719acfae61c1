'use strict';
// A raw HTTP/1.1 server run as a process of its own, for a program that runs
// in a private network namespace (tests/fake/dns.js runs it there beside the
// fake name server): it listens on a fixed port of 127.0.0.1, answers each
// request by its path, and appends every request to a log file as one JSON
// line ({ head, body }), which the test reads after the run.
//   node namespace_server.js SPEC_JSON READY_FILE
// SPEC_JSON: { "port": 8080, "log": "/path", "replies": { "/path": "HTTP/1.1 ..." },
//              "otherwise": "HTTP/1.1 ..." }. The server ends after 120 s at most.
const fs = require('node:fs');
const net = require('node:net');
const { parseRequests } = require('./raw_server');

function serve(plan, readyFile) {
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    let pending = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      const parsed = parseRequests(pending);
      pending = parsed.rest;
      for (const request of parsed.requests) {
        fs.appendFileSync(plan.log, `${JSON.stringify({ head: request.head, body: request.body.toString('latin1') })}\n`);
        const path = request.head.split(' ')[1];
        socket.write(Buffer.from(plan.replies[path] ?? plan.otherwise, 'latin1'));
      }
    });
  });
  server.listen(plan.port, '127.0.0.1', () => fs.writeFileSync(readyFile, 'ready\n'));
  setTimeout(() => process.exit(0), 120000).unref();
}

// The requests a run left in the log, in order.
function readLog(log) {
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

if (require.main === module) {
  const [specText, readyFile] = process.argv.slice(2);
  serve(JSON.parse(specText), readyFile);
}

module.exports = { readLog };

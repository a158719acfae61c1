'use strict';
// A fake name server for a private network namespace: UDP on port 53 of the
// loopback addresses given, answering every query the one way it is told.
//   node dns.js MODE READY_FILE ADDRESS...
// MODE: silent (reads every query, never answers), nxdomain (the name does
// not exist), servfail (the server failed), loopback (every name is
// 127.0.0.1). READY_FILE is created once every
// address listens. The server ends after a lifetime of 120 s at most.
//
// Required as a module it gives underResolver: the command prefix that runs a
// program in private network and mount namespaces where only loopback
// exists, /etc/resolv.conf names the fake servers and one such server runs.
const dgram = require('node:dgram');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const rcodes = { nxdomain: 3, servfail: 2 };

// The answer to a query: its id and question, the code of the mode and, for
// "loopback", the address 127.0.0.1 for an A question (none for others).
function answer(query, mode) {
  let end = 12;
  while (end < query.length && query[end] !== 0) end += query[end] + 1;
  end += 5;  // the root label, type and class
  if (end > query.length) return null;
  const type = query.readUInt16BE(end - 4);
  const record = mode === 'loopback' && type === 1 ?
    Buffer.from([0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1]) : Buffer.alloc(0);
  const head = Buffer.from(query.subarray(0, 12));
  head[2] = 0x80 | (query[2] & 0x79);  // a reply to the opcode asked, RD as asked
  head[3] = 0x80 | (rcodes[mode] || 0);  // RA and the code
  head.writeUInt16BE(1, 4);  // the question
  head.writeUInt16BE(record.length > 0 ? 1 : 0, 6);
  head.writeUInt16BE(0, 8);
  head.writeUInt16BE(0, 10);
  return Buffer.concat([head, query.subarray(12, end), record]);
}

function serve(mode, readyFile, addresses) {
  let listening = 0;
  for (const address of addresses) {
    const socket = dgram.createSocket('udp4');
    socket.on('message', (query, peer) => {
      const reply = mode === 'silent' || query.length < 12 ? null : answer(query, mode);
      if (reply) socket.send(reply, peer.port, peer.address);
    });
    socket.bind(53, address, () => {
      listening += 1;
      if (listening === addresses.length) fs.writeFileSync(readyFile, 'ready\n');
    });
  }
  setTimeout(() => process.exit(0), 120000).unref();
}

// Why the namespaces cannot be made here, or null when they can.
let unavailableReason;
function resolverUnavailable() {
  if (unavailableReason !== undefined) return unavailableReason;
  const probe = spawnSync('unshare', ['--net', '--mount', 'sh', '-c',
    'ip link set lo up && mount --bind /dev/null /etc/resolv.conf'], { timeout: 10000, encoding: 'utf8' });
  unavailableReason = probe.status === 0 ? null :
    `private network and mount namespaces cannot be made here (run as root with unshare and ip): ${
      (probe.stderr || String(probe.error || probe.status)).trim()}`;
  return unavailableReason;
}

// The shell that sets the namespaces up: $0 the resolver configuration, $1
// the server script, $2 the mode, $3 the ready file, $4 the file that gets
// the program's own run time in milliseconds, $5 the server addresses, $6 the
// description of a web server to run beside it (tests/fake/namespace_server.js)
// or "-"; the program and its arguments follow. Each wait for a server is
// bounded.
const script = [
  'conf=$0 server=$1 mode=$2 ready=$3 times=$4 addresses=$5 web=$6; shift 6',
  'ip link set lo up && mount --bind "$conf" /etc/resolv.conf || exit 97',
  `"${process.execPath}" "$server" "$mode" "$ready" $addresses & dns=$!`,
  'web_pid=',
  `if [ "$web" != - ]; then "${process.execPath}" "${path.join(__dirname, 'namespace_server.js')}" "$web" "$ready.web" & web_pid=$!; fi`,
  'i=0; while { [ ! -e "$ready" ] || { [ -n "$web_pid" ] && [ ! -e "$ready.web" ]; }; } && [ $i -lt 200 ]; do',
  '  sleep 0.05; i=$((i + 1)); done',
  '[ -e "$ready" ] || { kill $dns $web_pid; exit 98; }',
  '[ -z "$web_pid" ] || [ -e "$ready.web" ] || { kill $dns $web_pid; exit 98; }',
  'start=$(date +%s%N); "$@"; status=$?; end=$(date +%s%N)',
  'echo $(((end - start) / 1000000)) > "$times"; kill $dns $web_pid 2>/dev/null; exit $status',
].join('\n');

// { prefix, runMs(), remove() } for one run: servers is the number of name
// servers (127.0.0.1, 127.0.0.2, ...), options the resolver's options line,
// web the description of a web server run in the namespace too (its port,
// log file and replies: tests/fake/namespace_server.js).
function underResolver({ mode, servers = 1, options = '', web }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-dns-'));
  const addresses = Array.from({ length: servers }, (_, i) => `127.0.0.${i + 1}`);
  const conf = path.join(dir, 'resolv.conf');
  fs.writeFileSync(conf, addresses.map((a) => `nameserver ${a}\n`).join('') + (options ? `options ${options}\n` : ''));
  const times = path.join(dir, 'run-ms');
  return {
    prefix: ['unshare', '--net', '--mount', 'sh', '-c', script, conf, __filename, mode, path.join(dir, 'ready'), times,
      addresses.join(' '), web ? JSON.stringify(web) : '-'],
    runMs: () => Number(fs.readFileSync(times, 'utf8')),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

if (require.main === module) {
  const [mode, readyFile, ...addresses] = process.argv.slice(2);
  if (!['silent', 'loopback', ...Object.keys(rcodes)].includes(mode) || !readyFile || addresses.length === 0) {
    process.stderr.write('usage: node dns.js silent|nxdomain|servfail|loopback READY_FILE ADDRESS...\n');
    process.exit(2);
  }
  serve(mode, readyFile, addresses);
}

module.exports = { underResolver, resolverUnavailable };

'use strict';
// A private network namespace with only loopback, shared by the processes of
// one test file: the program, the servers and the proxies meet on its
// 127.0.0.1, and no name outside it can be resolved or reached. A holder
// process keeps the namespace; nsenter puts each command into it.
const { spawn, spawnSync } = require('node:child_process');

// Why namespaces cannot be used here, or null when they can.
let unavailableReason;
function namespaceUnavailable() {
  if (unavailableReason !== undefined) return unavailableReason;
  const probe = spawnSync('unshare', ['-n', '-m', 'sh', '-c',
    'ip link set lo up && nsenter --net=/proc/$$/ns/net true && mount --bind /dev/null /etc/hostname'],
  { timeout: 10000, encoding: 'utf8' });
  unavailableReason = probe.status === 0 ? null :
    `private network and mount namespaces cannot be made here (run as root with unshare, nsenter and ip): ${
      (probe.stderr || String(probe.error || probe.status)).trim()}`;
  return unavailableReason;
}

// Resolves to { prefix, close() }: prefix goes in front of a command line to
// run it inside the namespace.
function makeNamespace({ lifetimeSeconds = 900 } = {}) {
  const holder = spawn('setpriv', ['--pdeathsig', 'KILL', 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && echo up && exec sleep ${lifetimeSeconds}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      holder.kill('SIGKILL');
      reject(new Error('the namespace holder did not start within 10 s'));
    }, 10000);
    holder.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    holder.stdout.once('data', () => {
      clearTimeout(timer);
      const closed = new Promise((done) => holder.on('close', done));
      resolve({
        prefix: ['nsenter', `--net=/proc/${holder.pid}/ns/net`, '--'],
        // With a private mount namespace too, whose /etc/hosts is hostsFile.
        withHosts(hostsFile) {
          return [...this.prefix, 'unshare', '-m', 'sh', '-c', 'mount --bind "$0" /etc/hosts && exec "$@"', hostsFile];
        },
        close() {
          holder.kill('SIGKILL');
          return closed;
        },
      });
    });
  });
}

module.exports = { makeNamespace, namespaceUnavailable };

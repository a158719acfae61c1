'use strict';
// Debian's squid and tinyproxy as the office proxy in whole-program tests:
// each a foreground process with its own configuration in a temporary
// directory, on 127.0.0.1, inside the test's network namespace. Each resolves
// the service's name from a hosts file of its own: squid through its
// hosts_file setting, tinyproxy in a mount namespace whose /etc/hosts is
// that file.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freePorts, locate, startProcess, waitFor, waitForPort, logLines } = require('./server_process');

// Both proxies run as unprivileged users, which must be able to read their
// files and write their logs.
function proxyDirectory(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tavrolin-${name}-`));
  fs.chmodSync(dir, 0o777);
  return dir;
}

function writeFiles(dir, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.writeFileSync(path.join(dir, name), text, { mode: 0o644 });
  }
}

function logReader(file, keep) {
  let mark = 0;
  return {
    mark() {
      mark = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter((l) => l !== '').length : 0;
    },
    entries(count = 0) {
      return logLines(file, { from: mark, count, keep });
    },
  };
}

// hosts: the text of a hosts file. users: { name: password } for basic
// proxy authentication; without users squid lets every client through.
async function startSquid({ prefix, hosts, users }) {
  const dir = proxyDirectory('squid');
  const [port] = await freePorts(1);
  const files = { hosts };
  const lines = [
    `http_port 127.0.0.1:${port}`,
    `pid_filename ${dir}/squid.pid`,
    `cache_log ${dir}/cache.log`,
    // Method, URL, user, status, how squid handled it, the client's port.
    'logformat tavrolin %rm %ru %un %>Hs %Ss %>p',
    `access_log stdio:${dir}/access.log tavrolin`,
    'cache_store_log none',
    'cache deny all',
    `hosts_file ${dir}/hosts`,
    // Names outside the hosts file fail at once: nothing answers there.
    'dns_nameservers 127.0.0.1',
    'pinger_enable off',
    'netdb_filename none',
    `coredump_dir ${dir}`,
    'shutdown_lifetime 0 seconds',
    'visible_hostname proxy.test',
  ];
  if (users) {
    files.htpasswd = Object.entries(users).map(([name, password]) =>
      `${name}:${execFileSync('openssl', ['passwd', '-apr1', password], { encoding: 'utf8' }).trim()}\n`).join('');
    lines.push(
      `auth_param basic program /usr/lib/squid/basic_ncsa_auth ${dir}/htpasswd`,
      'auth_param basic children 1 startup=1',
      'auth_param basic realm office',
      'acl known proxy_auth REQUIRED',
      'http_access allow known');
  } else {
    lines.push('http_access allow all');
  }
  lines.push('http_access deny all');
  files['squid.conf'] = lines.join('\n') + '\n';
  writeFiles(dir, files);
  const server = startProcess('squid', locate('squid'), ['-N', '-f', `${dir}/squid.conf`],
    { prefix, user: { name: 'proxy', group: 'proxy' } });
  // squid logs a connection that sends nothing; wait for its own word instead
  // of knocking on the port.
  await waitFor('squid to accept connections', () => !server.running ||
    (fs.existsSync(`${dir}/cache.log`) && fs.readFileSync(`${dir}/cache.log`, 'utf8').includes('Accepting HTTP')),
  30000).catch(() => {});
  if (!server.running || !fs.readFileSync(`${dir}/cache.log`, 'utf8').includes('Accepting HTTP')) {
    await server.stop();
    throw new Error(`squid did not start:\n${server.output()}\n${fs.readFileSync(`${dir}/cache.log`, 'utf8')}`);
  }
  const log = logReader(`${dir}/access.log`, (line) => !line.startsWith('NONE '));
  return {
    port,
    mark: log.mark,
    // The requests squid logged since the last mark: "METHOD URL USER STATUS
    // HOW client=N", the client's connections numbered 1, 2, ... in order.
    async entries(count = 0) {
      const clients = new Map();
      return (await log.entries(count)).map((line) => line.replace(/ (\d+)$/, (_, clientPort) => {
        if (!clients.has(clientPort)) clients.set(clientPort, clients.size + 1);
        return ` client=${clients.get(clientPort)}`;
      }));
    },
    async stop() {
      await server.stop(10000);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function startTinyproxy({ namespace, hosts }) {
  const dir = proxyDirectory('tinyproxy');
  const [port] = await freePorts(1);
  writeFiles(dir, {
    hosts,
    'tinyproxy.conf': [
      `Port ${port}`,
      'Listen 127.0.0.1',
      'Timeout 30',
      `LogFile "${dir}/tinyproxy.log"`,
      'LogLevel Connect',
      'MaxClients 10',
      'Allow 127.0.0.1',
    ].join('\n') + '\n',
  });
  const server = startProcess('tinyproxy', locate('tinyproxy'), ['-d', '-c', `${dir}/tinyproxy.conf`],
    { prefix: namespace.withHosts(`${dir}/hosts`), user: { name: 'nobody', group: 'nogroup' } });
  await waitForPort(server, port, { prefix: namespace.prefix });
  // The request lines tinyproxy received, as it logs them.
  const log = logReader(`${dir}/tinyproxy.log`, (line) => / Request \(file descriptor \d+\): /.test(line));
  return {
    port,
    mark: log.mark,
    async entries(count = 0) {
      return (await log.entries(count)).map((line) => line.replace(/^.* Request \(file descriptor \d+\): /, ''));
    },
    async stop() {
      await server.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startSquid, startTinyproxy };

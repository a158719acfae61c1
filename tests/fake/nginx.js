'use strict';
// Debian's nginx for whole-program tests: one foreground process with its own
// configuration in a temporary directory, listening on 127.0.0.1 only. Each
// server block writes its own access log in a format that shows what the
// program sent and how.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freePorts, locate, startProcess, waitForPort, logLines } = require('./server_process');

// One line per request. Values in double quotes; "-" stands for a field that
// was not there.
const LOG_FORMAT = [
  '$server_protocol $request_method $request_uri',
  'x-api-key="$http_x_api_key" apikey="$http_apikey"',
  'type="$content_type" length="$content_length"',
  'accept-encoding="$http_accept_encoding" user-agent="$http_user_agent"',
  'authorization="$http_authorization" proxy-authorization="$http_proxy_authorization" user="$remote_user"',
  'referer="$http_referer" tls="$ssl_protocol"',
  'connection=$connection request=$connection_requests',
  'status=$status encoding="$sent_http_content_encoding" transfer="$sent_http_transfer_encoding"',
].join(' ');

const quoted = (text) => `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;

// servers: [{ name, listen: '' | 'ssl' | 'ssl http2', config: 'directives' or
//   (port of a server name) => 'directives' }]
// tls: { key, cert } for the ssl servers. files: { 'relative/path': text }
// written into the server's directory, which relative paths in config name.
// prefix: runs nginx inside it (a namespace).
// Resolves to { port(name), mark(), entries(name, count), stop() }.
async function startNginx({ servers, tls, files = {}, prefix = [] }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrolin-nginx-'));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  const ports = await freePorts(servers.length);
  const portOf = new Map(servers.map((server, i) => [server.name, ports[i]]));
  if (tls) {
    fs.writeFileSync(path.join(dir, 'server.key'), tls.key);
    fs.writeFileSync(path.join(dir, 'server.pem'), tls.cert);
  }
  fs.mkdirSync(path.join(dir, 'html'), { recursive: true });
  const blocks = servers.map((server) => `
  server {
    listen 127.0.0.1:${portOf.get(server.name)} ${server.listen || ''};
    access_log ${path.join(dir, `${server.name}.log`)} tavrolin;
    ${typeof server.config === 'function' ? server.config((name) => portOf.get(name)) : server.config || ''}
  }`);
  const config = `
daemon off;
master_process off;
pid ${path.join(dir, 'nginx.pid')};
error_log ${path.join(dir, 'error.log')} info;
events { worker_connections 64; }
http {
  log_format tavrolin ${quoted(LOG_FORMAT)};
  server_tokens off;
  ssl_protocols TLSv1.2 TLSv1.3;
  default_type application/json;
  root ${path.join(dir, 'html')};
  client_body_temp_path ${path.join(dir, 'body')};
  proxy_temp_path ${path.join(dir, 'proxy')};
  fastcgi_temp_path ${path.join(dir, 'fastcgi')};
  uwsgi_temp_path ${path.join(dir, 'uwsgi')};
  scgi_temp_path ${path.join(dir, 'scgi')};
  ${tls ? `ssl_certificate ${path.join(dir, 'server.pem')};\n  ssl_certificate_key ${path.join(dir, 'server.key')};` : ''}
${blocks.join('\n')}
}
`;
  const configFile = path.join(dir, 'nginx.conf');
  fs.writeFileSync(configFile, config);
  const server = startProcess('nginx', locate('nginx'), ['-p', dir, '-c', configFile, '-e', path.join(dir, 'error.log')],
    { prefix });
  for (const port of ports) await waitForPort(server, port, { prefix });
  const marks = new Map();
  return {
    dir,
    port: (name) => portOf.get(name),
    // Remembers where each log ends now; entries() reads from there.
    mark() {
      for (const { name } of servers) marks.set(name, fs.existsSync(logFile(name)) ? readLines(name).length : 0);
    },
    // The requests logged by server name since the last mark, at least
    // count of them (waited for), in the form of entries().
    async entries(name, count = 0) {
      const lines = await logLines(logFile(name), { from: marks.get(name) || 0, count });
      return normalise(lines);
    },
    async stop() {
      await server.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };

  function logFile(name) {
    return path.join(dir, `${name}.log`);
  }
  function readLines(name) {
    return fs.readFileSync(logFile(name), 'utf8').split('\n').filter((line) => line !== '');
  }
}

// Log lines made comparable: the User-Agent must be the program's own
// product identifier and is shown as UA; connections are numbered 1, 2, ...
// in the order they first appear.
function normalise(lines) {
  const connections = new Map();
  return lines.map((line) => {
    const agent = /user-agent="([^"]*)"/.exec(line);
    assert.ok(agent, `no user-agent field in the log line ${line}`);
    assert.match(agent[1], /^tavrolin\/[0-9.]+$/, `User-Agent in ${line}`);
    return line
      .replace(/user-agent="[^"]*"/, 'user-agent=UA')
      .replace(/connection=(\d+)/, (_, n) => {
        if (!connections.has(n)) connections.set(n, connections.size + 1);
        return `connection=${connections.get(n)}`;
      });
  });
}

// The expected log line of one request; fields left out take the values of
// a POST of the program with an API key.
function entry({ protocol = 'HTTP/1.1', method = 'POST', uri, apiKey = '-', type = 'application/json',
  length, acceptEncoding = 'gzip', authorization = '-', user = '-', referer = '-', tls = '-',
  connection = 1, request = 1, status = 200, encoding = '-', transfer = '-' }) {
  return `${protocol} ${method} ${uri} x-api-key="${apiKey}" apikey="${apiKey}" type="${type}" length="${length}" ` +
    `accept-encoding="${acceptEncoding}" user-agent=UA authorization="${authorization}" proxy-authorization="-" ` +
    `user="${user}" referer="${referer}" tls="${tls}" connection=${connection} request=${request} ` +
    `status=${status} encoding="${encoding}" transfer="${transfer}"`;
}

module.exports = { startNginx, entry };

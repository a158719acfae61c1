'use strict';
// A fake HTTP proxy on 127.0.0.1. CONNECT requests get a tunnel to one local
// port whatever host they name; any other request is passed byte for byte to
// one local origin port, so the origin sees exactly what the client sent to
// the proxy. The head of every request that reaches the proxy is recorded.
const net = require('node:net');
const tls = require('node:tls');
const { looseEnds, listenOnLoopback } = require('./loose_ends');

// options: { tunnelTo: port, originPort: port, refuseConnect: 'NNN Reason',
//   dropConnect: what the proxy does once it has read a CONNECT request instead of
//     opening the tunnel: 'close' (ends the connection), 'reset' (resets it), or
//     'close after 200' (answers "200 Connection established", then ends it),
//   connectDelayMs: how long a CONNECT waits for its answer once the tunnel is up,
//   tls: { key, cert } for an https:// proxy }
function startProxy({ tunnelTo, originPort, refuseConnect, dropConnect, connectDelayMs = 0, tls: tlsOptions } = {}) {
  const heads = [];
  const { track, later, end } = looseEnds();
  const onClient = (client) => {
    track(client);
    let pending = Buffer.alloc(0);
    const onData = (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      // Whatever the client sends while the upstream connection opens (a
      // body that follows its head in a later packet) must wait, not be lost:
      // a flowing stream with no 'data' listener drops what it reads.
      client.removeListener('data', onData);
      client.pause();
      const head = pending.subarray(0, end + 4).toString('latin1');
      heads.push(head);
      const isConnect = head.startsWith('CONNECT ');
      if (isConnect && dropConnect) {
        // A TLS connection is reset through the TCP connection it runs on.
        if (dropConnect === 'reset') (client._parent || client).resetAndDestroy();
        else client.end(dropConnect === 'close after 200' ? 'HTTP/1.1 200 Connection established\r\n\r\n' : undefined);
        return;
      }
      if (isConnect && refuseConnect) {
        client.end(`HTTP/1.1 ${refuseConnect}\r\nContent-Length: 0\r\n\r\n`);
        return;
      }
      const upstream = net.connect(isConnect ? tunnelTo : originPort, '127.0.0.1');
      track(upstream);
      const relay = () => {
        if (client.destroyed || upstream.destroyed) return;
        if (isConnect) {
          client.write('HTTP/1.1 200 Connection established\r\n\r\n');
          upstream.write(pending.subarray(end + 4));
        } else {
          upstream.write(pending);
        }
        client.pipe(upstream);
        upstream.pipe(client);
      };
      upstream.on('connect', () => (isConnect && connectDelayMs > 0 ? later(connectDelayMs, relay) : relay()));
      upstream.on('close', () => client.destroy());
      client.on('close', () => upstream.destroy());
    };
    client.on('data', onData);
  };
  const server = tlsOptions ? tls.createServer({ key: tlsOptions.key, cert: tlsOptions.cert }, onClient) :
    net.createServer(onClient);
  server.on('tlsClientError', () => {});
  return listenOnLoopback(server, { end }, { heads });
}

module.exports = { startProxy };

'use strict';
// What a fake service leaves running, its open sockets and pending timers,
// ended at once when the service closes; and the service's start on a free
// port of 127.0.0.1.

function looseEnds() {
  const sockets = new Set();
  const timers = new Set();
  return {
    track(socket) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => {});
    },
    later(ms, action) {
      const timer = setTimeout(() => {
        timers.delete(timer);
        action();
      }, ms);
      timers.add(timer);
    },
    end() {
      for (const timer of timers) clearTimeout(timer);
      for (const socket of sockets) socket.destroy();
    },
  };
}

// Resolves to the service's handle: its port, the members of shown (getters
// stay getters) and close(), which ends what ends tracks and the server.
function listenOnLoopback(server, ends, shown = {}) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const handle = {
        port: server.address().port,
        close() {
          ends.end();
          return new Promise((done) => server.close(() => done()));
        },
      };
      resolve(Object.defineProperties(handle, Object.getOwnPropertyDescriptors(shown)));
    });
  });
}

module.exports = { looseEnds, listenOnLoopback };

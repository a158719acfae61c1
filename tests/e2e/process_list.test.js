'use strict';
// The password and the API key must not stay visible in the process list
// while the run waits for the service.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { run } = require('./harness');
const { startService } = require('../fake/webkassa');

function readCmdline(pid) {
  return fs.readFileSync(`/proc/${pid}/cmdline`);
}

test('secret values are blanked in the process list', async (t) => {
  if (!fs.existsSync('/proc/self/cmdline')) return t.skip('no /proc here');
  const spellings = [
    { args: ['-password', 'Pw-Secret-1', '-apikey', 'Key-Secret-1'], secrets: ['Pw-Secret-1', 'Key-Secret-1'] },
    { args: ['--password=Pw-Secret-2', '--apikey=Key-Secret-2'], secrets: ['Pw-Secret-2', 'Key-Secret-2'] },
    { args: ['-password=Pw-Secret-3', '--apikey', 'Key-Secret-3'], secrets: ['Pw-Secret-3', 'Key-Secret-3'] },
    // The address's password: the argument is blanked from where it begins.
    {
      args: ['-password', 'Pw-Secret-4', '-apikey', 'Key-Secret-4'],
      addr: (addr) => addr.replace('http://', 'http://u:Addr-Secret-4@'),
      secrets: ['Pw-Secret-4', 'Key-Secret-4', 'Addr-Secret-4'],
    },
    {
      args: ['-password', 'Pw-Secret-5', '-apikey', 'Key-Secret-5'],
      addr: (addr) => '--addr=' + addr.replace('http://', 'http://u:Addr-Secret-5@'),
      secrets: ['Pw-Secret-5', 'Key-Secret-5', 'Addr-Secret-5'],
    },
  ];
  for (const { args, secrets, addr = (a) => a } of spellings) {
    const service = await startService({ '/api/Authorize': { status: 200, body: '{}', delayMs: 1500 } });
    try {
      let seen = null;
      const result = await run({
        args: [...(addr(service.addr).startsWith('--addr=') ? [addr(service.addr)] : ['-addr', addr(service.addr)]),
          '-login', 'visible-login', ...args],
        onStart(child) {
          // Look while the sign-in request is waiting for its answer.
          const deadline = Date.now() + 5000;
          const poll = () => {
            if (service.requests.length > 0) {
              try {
                seen = readCmdline(child.pid);
              } catch (_) {}
              return;
            }
            if (Date.now() < deadline) setTimeout(poll, 20);
          };
          poll();
        },
      });
      assert.strictEqual(result.status, 0);
      assert.ok(seen, 'the process list was not read while the run waited');
      for (const secret of secrets) assert.ok(!seen.includes(secret), `${secret} is visible: ${seen}`);
      const text = seen.toString('latin1');
      assert.ok(text.includes('visible-login'), text);
      assert.ok(text.includes('-login'), text);
      assert.ok(/-password/.test(text) && /-apikey/.test(text), text);
    } finally {
      await service.close();
    }
  }
});

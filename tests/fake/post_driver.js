'use strict';
// Runs the post driver (built beside the unit tests) and reads its output:
// for each exchange the status text and the reply text, as length-prefixed
// fields. The client's environment is cleared of proxy settings unless a test
// gives them.
const { execFile, spawnSync } = require('node:child_process');
const path = require('node:path');

const driverPath = (name = 'post_driver') => path.join(process.env.TAVROLIN_DRIVER_DIR || '', name);

const clearedVariables = ['HTTP_PROXY', 'http_proxy', 'HTTPS_PROXY', 'https_proxy', 'NO_PROXY', 'no_proxy',
  'ALL_PROXY', 'all_proxy', 'REQUEST_METHOD'];

function parseExchanges(output) {
  const exchanges = [];
  let at = 0;
  const field = () => {
    const newline = output.indexOf(0x0a, at);
    const length = Number(output.subarray(at, newline).toString());
    const value = output.subarray(newline + 1, newline + 1 + length);
    at = newline + 1 + length;
    return value;
  };
  while (at < output.length) {
    const status = field().toString('utf8');
    const reply = field();
    exchanges.push({ status, reply, text: reply.toString('utf8') });
  }
  return exchanges;
}

// Where private network namespaces can be made: the command prefix, or null.
let namespacePrefix;
function netnsPrefix() {
  if (namespacePrefix !== undefined) return namespacePrefix;
  namespacePrefix = null;
  for (const flags of ['-n', '-rn']) {
    const probe = spawnSync('unshare', [flags, 'sh', '-c', 'ip link set lo up'], { timeout: 10000 });
    if (probe.status === 0) {
      namespacePrefix = ['unshare', flags, 'sh', '-c', 'ip link set lo up && exec "$0" "$@"'];
      break;
    }
  }
  return namespacePrefix;
}

// options: { url, apiKey, members, repeat, env, netns, timing, prefix }; prefix is
// a command the driver runs under (its arguments follow), such as unshare.
// resolves to { exchanges, stderr }
function runPost({ url, apiKey = '', members = ['Login=user', 'Password=secret'], repeat = 1, env = {},
  netns = false, timing = false, prefix = [] }) {
  const args = [];
  if (repeat !== 1) args.push('--repeat', String(repeat));
  if (timing) args.push('--timing');
  args.push(url, apiKey, ...members);
  const childEnv = { ...process.env };
  for (const name of clearedVariables) delete childEnv[name];
  Object.assign(childEnv, env);
  let command = driverPath();
  let commandArgs = args;
  if (prefix.length > 0) {
    command = prefix[0];
    commandArgs = [...prefix.slice(1), driverPath(), ...args];
  }
  if (netns) {
    const prefix = netnsPrefix();
    if (!prefix) throw new Error('private network namespaces are not available');
    command = prefix[0];
    commandArgs = [...prefix.slice(1), driverPath(), ...args];
  }
  return new Promise((resolve, reject) => {
    execFile(command, commandArgs, { env: childEnv, encoding: 'buffer', timeout: 90000, maxBuffer: 1 << 24 },
      (error, stdout, stderr) => {
        // post never fails, so any exit but 0 (a crash, a sanitizer report)
        // is a fault of its own.
        if (error) {
          reject(new Error(`post_driver failed (${error.code ?? error.signal}): ${stderr.toString()}`));
          return;
        }
        resolve({ exchanges: parseExchanges(stdout), stderr: stderr.toString() });
      });
  });
}

// The libcurl the exchange runs on as [major, minor, patch], asked once.
let linkedVersion;
function libcurlVersion() {
  if (linkedVersion) return linkedVersion;
  const result = spawnSync(driverPath('libcurl_version'), [], { encoding: 'utf8', timeout: 10000 });
  if (result.status !== 0) throw new Error(`libcurl_version failed: ${result.stderr || result.error}`);
  linkedVersion = result.stdout.trim().split('.').map(Number);
  return linkedVersion;
}

// A skip reason for a test that needs libcurl 8 or later, or false.
function needsLibcurl8(what) {
  const version = libcurlVersion();
  return version[0] >= 8 ? false : `libcurl ${version.join('.')} is older than 8: ${what}`;
}

module.exports = { runPost, netnsPrefix, parseExchanges, libcurlVersion, needsLibcurl8 };

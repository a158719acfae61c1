'use strict';
// The Windows guide (ПРОЧТИ.txt) followed as written, under Wine's cmd in a
// fresh prefix: the zip's folder where the guide says it lands, its listing,
// the commands typed into an interactive cmd (the password and key put in
// for the placeholders, and the address of a fake service added), the batch
// file made the guide's way with a Cyrillic password, and the proxy query.
// The zip's folder is the one tavrolin.exe came from when it came from a zip
// (the release test hands that one over); otherwise it is laid out here as
// scripts/release.sh lays it out.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startService, demoRoutes } = require('../fake/webkassa');
const { ROOT, BUILD, freshPrefix, russianLocale, inTerminal, within } = require('./shop_wine');

const EXE = process.env.TAVROLIN_EXE;
if (!EXE) throw new Error('TAVROLIN_EXE is not set: run scripts/test-windows.sh');

const GUIDE_NAME = 'ПРОЧТИ.txt';
const VERSION = /project\(tavrolin VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];

// x86_64 or x86, from the machine field of the exe's PE header.
function architecture(exe) {
  const bytes = fs.readFileSync(exe);
  const pe = bytes.readUInt32LE(0x3c);
  return bytes.readUInt16LE(pe + 4) === 0x8664 ? 'x86_64' : 'x86';
}

// The folder as the zip holds it: { dir, name }.
function zipFolder() {
  const from = path.dirname(path.resolve(EXE));
  if (fs.existsSync(path.join(from, GUIDE_NAME))) return { dir: from, name: path.basename(from) };
  const name = `tavrolin-${VERSION}-windows-${architecture(EXE)}`;
  const dir = path.join(BUILD, 'guide-stage', name);
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(EXE, path.join(dir, 'tavrolin.exe'));
  const text = fs.readFileSync(path.join(ROOT, 'packaging', 'guide-windows.txt'), 'utf8')
    .replaceAll('@PROJECT_VERSION@', VERSION).replaceAll('\n', '\r\n');
  fs.writeFileSync(path.join(dir, GUIDE_NAME), '\ufeff' + text);
  // The notices its build wrote beside it (build-windows*/licenses).
  const notices = [path.resolve(path.dirname(EXE), '../../licenses'), path.join(BUILD, 'licenses')]
    .find((candidate) => fs.existsSync(candidate));
  if (notices) fs.cpSync(notices, path.join(dir, 'notices'), { recursive: true });
  return { dir, name };
}

function guideLines(folder) {
  const text = fs.readFileSync(path.join(folder.dir, GUIDE_NAME), 'utf8');
  assert.ok(text.startsWith('\ufeff'), 'the guide has no byte-order mark for Notepad');
  return text.slice(1).split('\r\n');
}

// The one line of the guide that matches pattern, trimmed.
function guideLine(lines, pattern, what) {
  const found = lines.filter((line) => pattern.test(line));
  assert.ok(found.length >= 1, `the guide has no line for ${what}`);
  return found[0].trim();
}

let prefix;
let folder;
test.before(() => {
  folder = zipFolder();
  prefix = freshPrefix('guide');
  // "Extract all" into C:\ as the guide says.
  fs.cpSync(folder.dir, path.join(prefix.driveC, folder.name), { recursive: true });
});
test.after(() => prefix && prefix.close());

test('the zip\'s layout is the guide\'s: the folder, the files it lists, the paths it names', () => {
  const lines = guideLines(folder);
  assert.match(folder.name, new RegExp(`^tavrolin-${VERSION.replace(/\./g, '\\.')}-windows-(x86_64|x86)$`));
  // The listing under "а в ней:" names what the folder holds.
  const start = lines.findIndex((line) => line.endsWith('а в ней:'));
  assert.ok(start > 0, 'no listing of the folder');
  const listed = [];
  for (let i = start + 1; /^  \S/.test(lines[i]); i++) listed.push(lines[i].trim().split(/\s+/)[0]);
  assert.deepStrictEqual(listed.sort(), ['notices\\', 'tavrolin.exe', GUIDE_NAME].sort());
  for (const entry of listed) {
    const at = path.join(prefix.driveC, folder.name, entry.replace(/\\$/, ''));
    assert.ok(fs.existsSync(at), `${entry} is listed but not in the zip's folder`);
    assert.strictEqual(fs.statSync(at).isDirectory(), entry.endsWith('\\'), entry);
  }
  const actual = fs.readdirSync(path.join(prefix.driveC, folder.name)).sort();
  assert.deepStrictEqual(actual, ['notices', 'tavrolin.exe', GUIDE_NAME].sort(), 'the folder holds more than listed');
  // Where the program lands, and the zips named, for both architectures.
  const exePath = guideLine(lines, new RegExp(`C:\\\\${folder.name}\\\\tavrolin\\.exe`), 'the path of the exe');
  assert.ok(exePath.includes(`C:\\${folder.name}\\tavrolin.exe`), exePath);
  for (const arch of ['x86_64', 'x86']) {
    guideLine(lines, new RegExp(`tavrolin-${VERSION.replace(/\./g, '\\.')}-windows-${arch}\\.zip`), `the ${arch} zip`);
  }
  guideLine(lines, /«Тип системы»/, 'how to see 32- or 64-bit');
  guideLine(lines, /Windows 7 с пакетом обновления 1 \(SP1\)/, 'the oldest Windows');
});

// Typing into an interactive cmd: each command waits for the prompt to come back.
function session(extraEnv) {
  const window = inTerminal(prefix, ['cmd'], { cwd: prefix.driveC, extraEnv, timeoutMs: 400000 });
  let prompts = 0;
  const promptCount = () => (window.text().match(/(^|\n)[A-Z]:\\[^\n>]*>/g) || []).length;
  return {
    window,
    async ready() {
      assert.ok(await window.waitFor(/(^|\n)[A-Z]:\\[^\n>]*>/, 60000), `no prompt:\n${window.text()}`);
      prompts = promptCount();
    },
    // Types a command and waits for the next prompt; answer, when given,
    // is typed when the terminal shows the question it answers.
    async run(command, { question, answer } = {}) {
      const before = window.text().length;
      window.type(`${command}\r`);
      if (question) {
        assert.ok(await window.waitFor(question, 120000), `${command}: no ${question}\n${window.text().slice(before)}`);
        window.type(answer);
      }
      const wanted = prompts + 1;
      const back = await new Promise((resolve) => {
        const started = Date.now();
        const poll = setInterval(() => {
          if (promptCount() >= wanted || Date.now() - started > 120000) {
            clearInterval(poll);
            resolve(promptCount() >= wanted);
          }
        }, 100);
      });
      assert.ok(back, `${command}: the prompt did not come back:\n${window.text().slice(before)}`);
      prompts = promptCount();
      return window.text().slice(before);
    },
    async close() {
      window.type('exit\r');
      await within(window.exited, 30000);
      window.kill();
    },
  };
}

function passwordsSent(service) {
  return service.requests.filter((r) => r.url === '/api/Authorize').map((r) => JSON.parse(r.body).Password);
}

test('the guide\'s cmd recipes, typed as written, reach the exe and its log', async (t) => {
  const locale = russianLocale();
  if (!locale) return t.skip('no Russian locale can be made here (localedef, locale sources): no OEM code page 866');
  const lines = guideLines(folder);
  const service = await startService(demoRoutes());
  const addr = ` -addr ${service.addr}`;
  const password = 'Пароль-ёЖ&1 ъ';
  const cmd = session(locale);
  try {
    await cmd.ready();
    const cd = guideLine(lines, new RegExp(`^\\s*\\(?(32-разрядная: )?cd /d C:\\\\${folder.name}\\)?$`), 'cd /d');
    await cmd.run(cd.replace(/^\(32-разрядная: /, '').replace(/\)$/, ''));

    // The run from cmd, the guide's placeholders filled in.
    const run = guideLine(lines, /^  tavrolin\.exe -login .* -password "ПАРОЛЬ"/, 'running from cmd');
    const shown = await cmd.run(run.replace('ПАРОЛЬ', password).replace('КЛЮЧ', 'ключ-1') + addr);
    assert.ok(shown.includes('Готово. Пришлите tavrolin.log'), shown);
    assert.ok(!shown.includes('Нажмите Enter'), `a console shared with cmd asked for Enter:\n${shown}`);
    assert.deepStrictEqual(passwordsSent(service), [password]);
    const logPath = path.join(prefix.driveC, folder.name, 'tavrolin.log');
    const log = fs.readFileSync(logPath, 'utf8');
    assert.ok(log.startsWith('Проба связи с ККМ — ') && log.endsWith('адаптер пишется по факту, а не по догадке.\n'), log);
    const status = await cmd.run(guideLine(lines, /^Код выхода показывает команда\s+echo %ERRORLEVEL%/, 'the exit code')
      .replace(/^Код выхода показывает команда\s+/, ''));
    assert.match(status, /\n0\n/);

    // The batch file made the guide's way, then run as the guide says.
    const batchPassword = 'Пароль-ёЖ&1';
    const makers = lines.filter((line) => /^  echo .*проба\.bat$/.test(line)).map((line) => line.trim());
    assert.strictEqual(makers.length, 2, 'the guide does not make the batch file with two echo lines');
    await cmd.run(makers[0].replace('ПАРОЛЬ', batchPassword).replace(' > проба.bat', `${addr} > проба.bat`));
    await cmd.run(makers[1]);
    const batchShown = await cmd.run('проба.bat', { question: /Готово\. Пришлите tavrolin\.log[\s\S]*\n.*(клавиш|key)/i,
      answer: '\r' });
    assert.ok(batchShown.includes('Готово. Пришлите tavrolin.log'), batchShown);
    assert.deepStrictEqual(passwordsSent(service).slice(1), [batchPassword]);

    // What the guide warns of: the same line in a file saved as UTF-8 does not arrive as typed.
    const line = makers[0].replace(/^echo /, '').replace('ПАРОЛЬ', batchPassword).replace(' > проба.bat', addr);
    fs.writeFileSync(path.join(prefix.driveC, folder.name, 'блокнот.bat'), `@echo off\r\n${line}\r\n`);
    await cmd.run('блокнот.bat');
    const sent = passwordsSent(service);
    assert.strictEqual(sent.length, 3);
    assert.notStrictEqual(sent[2], batchPassword, 'a UTF-8 batch file passed the password as typed');
    t.diagnostic(`${batchPassword} from a UTF-8 batch file arrived as ${sent[2]}`);

    // Where Windows keeps the proxy: the guide's query shows it.
    const settings = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings';
    const set = prefix.wine(['reg', 'add', settings, '/v', 'ProxyServer', '/t', 'REG_SZ', '/d', '10.0.0.5:3128', '/f']);
    assert.strictEqual(set.status, 0, set.stderr.toString());
    const query = guideLine(lines, /^  reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings" \/v ProxyServer$/,
      'the proxy query');
    assert.match(await cmd.run(query), /ProxyServer\s+REG_SZ\s+10\.0\.0\.5:3128/);
  } finally {
    await cmd.close();
    await service.close();
  }
});

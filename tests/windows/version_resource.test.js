'use strict';
// The exe's version resource, which Explorer's Properties shows: product,
// the project's version, a description and the licence's name. Read from
// the file's bytes, where each string of the resource is UTF-16 text right
// after its key.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { EXE } = require('./wine');

const version = /project\(tavrolin VERSION ([0-9.]+)/.exec(
  fs.readFileSync(path.resolve(__dirname, '../../CMakeLists.txt'), 'utf8'))[1];

// The value that follows KEY in the resource: UTF-16 text up to its NUL,
// after the key's own NUL and the padding to a 4-byte boundary.
function value(bytes, key) {
  const at = bytes.indexOf(Buffer.from(`${key}\0`, 'utf16le'));
  if (at < 0) return null;
  let start = at + (key.length + 1) * 2;
  while (bytes.readUInt16LE(start) === 0) start += 2;
  let end = start;
  while (bytes.readUInt16LE(end) !== 0) end += 2;
  return bytes.subarray(start, end).toString('utf16le');
}

test('the exe carries its version resource', () => {
  const bytes = fs.readFileSync(EXE);
  assert.ok(bytes.indexOf(Buffer.from('VS_VERSION_INFO', 'utf16le')) >= 0, 'no VS_VERSION_INFO');
  const [major, minor, patch] = version.split('.').map(Number);
  // VS_FIXEDFILEINFO: its signature, then the file version (major, minor, patch, 0).
  const fixed = bytes.indexOf(Buffer.from([0xbd, 0x04, 0xef, 0xfe]));
  assert.ok(fixed >= 0, 'no VS_FIXEDFILEINFO');
  assert.deepStrictEqual([bytes.readUInt16LE(fixed + 10), bytes.readUInt16LE(fixed + 8),
    bytes.readUInt16LE(fixed + 14), bytes.readUInt16LE(fixed + 12)], [major, minor, patch, 0]);
  assert.deepStrictEqual({
    ProductName: value(bytes, 'ProductName'),
    ProductVersion: value(bytes, 'ProductVersion'),
    FileVersion: value(bytes, 'FileVersion'),
    OriginalFilename: value(bytes, 'OriginalFilename'),
    FileDescription: value(bytes, 'FileDescription'),
    LegalCopyright: value(bytes, 'LegalCopyright'),
  }, {
    ProductName: 'tavrolin',
    ProductVersion: version,
    FileVersion: version,
    OriginalFilename: 'tavrolin.exe',
    FileDescription: 'tavrolin — проба связи с сервисом Webkassa',
    LegalCopyright: 'Copyright (c) 2026 tavrolin developers. MIT License',
  });
});

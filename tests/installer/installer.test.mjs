// Runs resources/helper-bootstrap.mjs the way ZEL Connect does: a real Node.js process that
// downloads from a real https server on loopback (certificate from a throw-away CA handed
// over through NODE_EXTRA_CA_CERTS), with packages signed by the minisign tool.
//
// Run: node --test tests/installer/
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import {
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SCRIPT_SOURCE = join(ROOT, 'resources/helper-bootstrap.mjs');
const PACKAGE_FIXTURES = join(ROOT, 'tests/fixtures/helper-package');
const REFERENCE_HELPER = readFileSync(join(ROOT, 'tests/fixtures/helper/index.mjs'));
const PACKAGE_NAME = 'zel-helper-latest.tgz';

const VERSION_RECORD = '.phien-ban'; // the installed helper's version, in the helper home
const OLD_HELPER = 'export const version = "earlier";\n';
const NEW_HELPER = 'export const version = "new";\n';

const STEPS = {
  signature: 'Đang tải chữ ký của gói…',
  download: 'Đang tải gói ZEL Helper…',
  check: 'Đang kiểm tra chữ ký…',
  valid: 'Chữ ký hợp lệ',
  unpack: 'Đang giải nén…',
  place: 'Đang đặt ZEL Helper vào chỗ…',
  done: 'Đã cài ZEL Helper',
  restored: 'Đã khôi phục bản ZEL Helper trước đó',
};

let work; // everything this file creates lives below it
let appDir; // the application's working folder with resources/ (script and trusted key)
let keylessAppDir; // the same without helper-package.pub
let caFile;
let server;
let proxy;
let refusingProxy;
const routes = new Map();
const sockets = new Set(); // server-side sockets, destroyed at the end

// ----------------------------------------------------------------------------------------
// Certificates, servers

function makeCertificates(dir) {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=ZEL installer test CA');
  openssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost');
  writeFileSync(
    join(dir, 'server.ext'),
    'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n',
  );
  openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-set_serial', '1', '-days', '2',
    '-out', 'server.pem', '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) };
}

function listen(srv) {
  srv.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((done) => srv.listen(0, '127.0.0.1', () => done(srv.address().port)));
}

// An http proxy that tunnels every CONNECT to the test server, whatever host was asked for,
// and notes the requested targets; or, with refuse, answers 407 to each.
async function startProxy({ refuse = false } = {}) {
  const srv = http.createServer((req, res) => res.writeHead(405).end());
  srv.targets = [];
  srv.on('connect', (req, client, head) => {
    srv.targets.push(req.url);
    if (refuse) {
      client.end('HTTP/1.1 407 Proxy Authentication Required\r\ncontent-length: 0\r\n\r\n');
      return;
    }
    const upstream = net.connect(server.port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client).pipe(upstream);
    });
    sockets.add(upstream);
    const close = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on('error', close).on('close', close);
    client.on('error', close).on('close', close);
  });
  srv.port = await listen(srv);
  return srv;
}

// Answers
const sendBytes = (bytes) => (req, res) => {
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes.length });
  res.end(bytes);
};

// The body in pieces, without a length (chunked) unless withLength.
const sendInPieces = (bytes, pieceSize, { withLength = false, pauseMs = 2 } = {}) => async (req, res) => {
  res.writeHead(200, withLength ? { 'content-length': bytes.length } : {});
  for (let at = 0; at < bytes.length && !res.destroyed; at += pieceSize) {
    res.write(bytes.subarray(at, at + pieceSize));
    await new Promise((done) => setTimeout(done, pauseMs));
  }
  res.end();
};

// Announces the whole length, sends half, closes the connection.
const sendTruncated = (bytes) => (req, res) => {
  res.writeHead(200, { 'content-length': bytes.length });
  res.write(bytes.subarray(0, bytes.length >> 1), () => req.socket.end());
};

// Announces the whole length, sends half, then nothing more.
const sendHalfThenStall = (bytes) => (req, res) => {
  res.writeHead(200, { 'content-length': bytes.length });
  res.write(bytes.subarray(0, bytes.length >> 1));
};

// One byte every 100 ms.
const sendTrickle = (bytes) => (req, res) => {
  res.writeHead(200, { 'content-length': bytes.length });
  let at = 0;
  const timer = setInterval(() => (at < bytes.length ? res.write(bytes.subarray(at, ++at)) : res.end()), 100);
  res.on('close', () => clearInterval(timer));
};

const sendRedirect = () => (req, res) => res.writeHead(302, { location: `${req.url}?moved` }).end('moved');

let published = 0;

// Serves a package and (unless signature is null) its .minisig; returns the package URL.
function publish(respond, signature, host = '127.0.0.1') {
  published += 1;
  const path = `/p${published}/${PACKAGE_NAME}`;
  routes.set(path, respond);
  if (signature !== null) routes.set(`${path}.minisig`, sendBytes(signature));
  return `https://${host}:${server.port}${path}`;
}

// ----------------------------------------------------------------------------------------
// Packages: a tiny tar writer, gzip, minisign

function tarHeader({ name, type = '0', mode = 0o644, size = 0, linkname = '', devmajor = 0, devminor = 0 }) {
  assert.ok(Buffer.byteLength(name) <= 100, `test tar writer: name too long: ${name}`);
  const block = Buffer.alloc(512);
  const text = (value, offset, length) => block.write(value, offset, length, 'utf8');
  const octal = (value, offset, length) => text(`${value.toString(8).padStart(length - 1, '0')}\0`, offset, length);
  text(name, 0, 100);
  octal(mode, 100, 8);
  octal(0, 108, 8);
  octal(0, 116, 8);
  octal(size, 124, 12);
  octal(1704067200, 136, 12);
  text(type, 156, 1);
  text(linkname, 157, 100);
  text('ustar\0' + '00', 257, 8);
  octal(devmajor, 329, 8);
  octal(devminor, 337, 8);
  block.fill(0x20, 148, 156);
  let sum = 0;
  for (const byte of block) sum += byte;
  text(`${sum.toString(8).padStart(6, '0')}\0 `, 148, 8);
  return block;
}

function tarEntry(fields, data = '') {
  const bytes = Buffer.from(data);
  const pad = Buffer.alloc((512 - (bytes.length % 512)) % 512);
  return Buffer.concat([tarHeader({ ...fields, size: bytes.length }), bytes, pad]);
}

const folder = (name, mode = 0o755) => tarEntry({ name, type: '5', mode });
const file = (name, content = 'x', mode = 0o644) => tarEntry({ name, mode }, content);
const special = (name, type, linkname = '') => tarEntry({ name, type, linkname, devmajor: 1, devminor: 3 });

function paxRecord(key, value) {
  const body = ` ${key}=${value}\n`;
  let length = Buffer.byteLength(body);
  while (length !== Buffer.byteLength(body) + String(length).length) length = Buffer.byteLength(body) + String(length).length;
  return `${length}${body}`;
}
const paxHeader = (records) =>
  tarEntry({ name: 'PaxHeader', type: 'x' }, Object.entries(records).map(([k, v]) => paxRecord(k, v)).join(''));
const gnuLongName = (name) => tarEntry({ name: '././@LongLink', type: 'L' }, `${name}\0`);

const tgz = (...entries) => gzipSync(Buffer.concat([...entries, Buffer.alloc(1024)]));
const helperPackage = (content = NEW_HELPER) => tgz(folder('helper/'), file('helper/index.mjs', content));

// The trusted comment a release of the helper is signed with.
const helperComment = (version = '1.0.0', platform = 'linux') => `zel-helper ${version} ${platform}`;

function sign(bytes, { key = 'dev', legacy = false, comment = helperComment() } = {}) {
  const dir = mkdtempSync(join(work, 'sign-'));
  const target = join(dir, PACKAGE_NAME);
  writeFileSync(target, bytes);
  const keyFile = join(PACKAGE_FIXTURES, 'keys', `${key}.key`);
  const args = ['-S', ...(legacy ? ['-l'] : []), '-s', keyFile, '-m', target, '-x', `${target}.minisig`, '-t', comment];
  execFileSync('minisign', args, { stdio: 'pipe' });
  return readFileSync(`${target}.minisig`);
}

// The signature with one comment line rewritten by `edit` (which must change it).
function editComment(signature, which, edit) {
  const text = signature.toString('utf8');
  const edited = text.replace(new RegExp(`^(${which} comment: )(.*)$`, 'm'), (line, prefix, comment) => prefix + edit(comment));
  assert.notEqual(edited, text);
  return Buffer.from(edited);
}

const editTrustedComment = (signature) => editComment(signature, 'trusted', (comment) => `${comment} (sửa)`);

// ----------------------------------------------------------------------------------------
// Running the installer, looking at the result

// With stopWith, the installer gets that signal once it says it is downloading the package.
function runInstaller(home, url, { env = {}, trustCa = true, app = appDir, stopWith = null } = {}) {
  return new Promise((done, reject) => {
    const child = spawn(process.execPath, [join(app, 'resources/helper-bootstrap.mjs'), home, url], {
      cwd: app,
      env: { PATH: process.env.PATH, ...(trustCa ? { NODE_EXTRA_CA_CERTS: caFile } : {}), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (text) => {
      stdout += text;
      if (stopWith && stdout.includes(`${STEPS.download}\n`)) child.kill(stopWith);
    });
    child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const lines = (text) => (text === '' ? [] : text.replace(/\n$/, '').split('\n'));
      assert.ok(stdout === '' || stdout.endsWith('\n'), 'stdout ends with a full line');
      assert.ok(stderr === '' || stderr.endsWith('\n'), 'stderr ends with a full line');
      done({ code, signal, out: lines(stdout), err: lines(stderr) });
    });
  });
}

// A parent folder holding the helper home ("home") and a neighbour file.
function makeParent({ earlierHelper = true } = {}) {
  const parent = mkdtempSync(join(work, 'case-'));
  const home = join(parent, 'home');
  writeFileSync(join(parent, 'neighbour.txt'), 'next to the helper home\n');
  if (earlierHelper) {
    mkdirSync(join(home, 'helper'), { recursive: true });
    writeFileSync(join(home, 'helper/index.mjs'), OLD_HELPER);
  }
  return { parent, home };
}

// Every entry below dir: relative path, type, permission bits, content digest or link target.
function tree(dir) {
  const out = [];
  const walk = (folderPath) => {
    for (const name of readdirSync(folderPath).sort()) {
      const full = join(folderPath, name);
      const info = lstatSync(full);
      const mode = (info.mode & 0o7777).toString(8);
      const rel = relative(dir, full);
      if (info.isDirectory()) {
        out.push(`${rel}/ ${mode}`);
        walk(full);
      } else if (info.isSymbolicLink()) out.push(`${rel} -> ${readlinkSync(full)}`);
      else out.push(`${rel} ${mode} ${info.isFile() ? createHash('sha256').update(readFileSync(full)).digest('hex') : 'special'}`);
    }
  };
  walk(dir);
  return out;
}

function assertOneClearLine(result) {
  const last = result.err.at(-1);
  assert.ok(last, 'a reason on stderr');
  assert.match(last, /^[A-ZĐÂÊÔƠƯÁÀẢÃẠ][^\n]*\.$/u, 'one sentence');
  assert.doesNotMatch(result.err.join('\n'), /^\s+at |Error:|node:internal/m, 'no stack trace');
}

// ----------------------------------------------------------------------------------------

before(() => {
  work = mkdtempSync(join(tmpdir(), 'zel-installer-test-'));
  const certs = makeCertificates(work);
  caFile = certs.ca;
  for (const [dir, withKey] of [['app', true], ['keyless-app', false]]) {
    mkdirSync(join(work, dir, 'resources'), { recursive: true });
    copyFileSync(SCRIPT_SOURCE, join(work, dir, 'resources/helper-bootstrap.mjs'));
    if (withKey) copyFileSync(join(PACKAGE_FIXTURES, 'keys/dev.pub'), join(work, dir, 'resources/helper-package.pub'));
  }
  appDir = join(work, 'app');
  keylessAppDir = join(work, 'keyless-app');
  server = https.createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
    const route = routes.get(new URL(req.url, 'https://x').pathname);
    if (route) route(req, res);
    else res.writeHead(404).end('not found');
  });
  return (async () => {
    server.port = await listen(server);
    proxy = await startProxy();
    refusingProxy = await startProxy({ refuse: true });
  })();
});

after(() => {
  for (const socket of sockets) socket.destroy();
  for (const srv of [server, proxy, refusingProxy]) srv?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('installs', () => {
  for (const earlierHelper of [false, true]) {
    test(`the reference package from pack.sh ${earlierHelper ? 'over an earlier helper' : 'into a new home'}`, async () => {
      const out = join(work, `packed-${earlierHelper}`);
      execFileSync(join(PACKAGE_FIXTURES, 'pack.sh'), [out]);
      const url = publish(sendBytes(readFileSync(join(out, PACKAGE_NAME))), readFileSync(join(out, `${PACKAGE_NAME}.minisig`)));
      const { parent, home } = makeParent({ earlierHelper });
      if (earlierHelper) writeFileSync(join(home, 'helper/left-over.txt'), 'from the earlier helper');

      const result = await runInstaller(home, url);

      assert.equal(result.code, 0, result.err.join('\n'));
      assert.deepEqual(result.err, []);
      assert.deepEqual(result.out, [
        STEPS.signature,
        STEPS.download,
        'Đã tải 100%',
        STEPS.check,
        STEPS.valid,
        STEPS.unpack,
        STEPS.place,
        STEPS.done,
      ]);
      assert.deepEqual(readFileSync(join(home, 'helper/index.mjs')), REFERENCE_HELPER);
      // The package's content replaced the earlier folder as a whole; no staging or
      // moved-aside folder is left, and the parent only holds what it held. pack.sh signs
      // version 1.0.0, which the home now records.
      assert.deepEqual(readdirSync(join(home, 'helper')), ['index.mjs']);
      assert.deepEqual(readdirSync(home).sort(), [VERSION_RECORD, 'helper']);
      assert.equal(readFileSync(join(home, VERSION_RECORD), 'utf8'), '1.0.0\n');
      assert.deepEqual(readdirSync(parent).sort(), ['home', 'neighbour.txt']);
    });
  }

  test("a certificate authority in the system's bundle is trusted without NODE_EXTRA_CA_CERTS", async () => {
    const out = join(work, 'packed-system-trust');
    execFileSync(join(PACKAGE_FIXTURES, 'pack.sh'), [out]);
    const url = publish(sendBytes(readFileSync(join(out, PACKAGE_NAME))), readFileSync(join(out, `${PACKAGE_NAME}.minisig`)));
    const { home } = makeParent({ earlierHelper: false });

    const result = await runInstaller(home, url, { trustCa: false, env: { SSL_CERT_FILE: caFile } });

    assert.equal(result.code, 0, result.err.join('\n'));
    assert.deepEqual(readFileSync(join(home, 'helper/index.mjs')), REFERENCE_HELPER);
  });

  test('progress: every 10 % with a known size, every 5 MB without one', async () => {
    const cases = [
      {
        blob: randomBytes(1024 * 1024),
        respond: (bytes) => sendInPieces(bytes, 64 * 1024, { withLength: true }),
        check(lines) {
          const percents = lines.map((line) => Number(/^Đã tải (\d+)%$/.exec(line)?.[1]));
          assert.ok(percents.length >= 2 && percents.length <= 10, lines.join(' | '));
          assert.ok(percents.every((p, i) => p % 10 === 0 && (i === 0 || p > percents[i - 1])), lines.join(' | '));
          assert.equal(percents.at(-1), 100);
        },
      },
      {
        blob: randomBytes(11 * 1024 * 1024),
        respond: (bytes) => sendInPieces(bytes, 256 * 1024),
        check(lines) {
          const megabytes = lines.map((line) => Number(/^Đã tải (\d+,\d) MB$/.exec(line)?.[1].replace(',', '.')));
          assert.equal(megabytes.length, 2, lines.join(' | '));
          assert.ok(megabytes[0] >= 5 && megabytes[0] < 10 && megabytes[1] >= 10, lines.join(' | '));
        },
      },
    ];
    for (const { blob, respond, check } of cases) {
      const bytes = tgz(folder('helper/'), file('helper/index.mjs', NEW_HELPER), file('helper/blob.bin', blob));
      const { home } = makeParent();
      const result = await runInstaller(home, publish(respond(bytes), sign(bytes)));
      assert.equal(result.code, 0, result.err.join('\n'));
      const from = result.out.indexOf(STEPS.download) + 1;
      const to = result.out.indexOf(STEPS.check);
      check(result.out.slice(from, to));
      assert.ok(readFileSync(join(home, 'helper/blob.bin')).equals(blob));
    }
  });

  test('set-uid, set-gid and sticky bits are dropped; owner keeps read and write', async () => {
    const bytes = tgz(
      folder('helper/', 0o1777),
      file('helper/index.mjs', NEW_HELPER, 0o4755),
      file('helper/group-tool', 'x', 0o2750),
      file('helper/read-only', 'x', 0o444),
      folder('helper/private/', 0o700),
      file('helper/private/plain', 'x', 0o640),
    );
    const { home } = makeParent();
    const result = await runInstaller(home, publish(sendBytes(bytes), sign(bytes)));
    assert.equal(result.code, 0, result.err.join('\n'));
    const modes = Object.fromEntries(
      ['', 'index.mjs', 'group-tool', 'read-only', 'private', 'private/plain'].map((name) => [
        name || '.',
        (statSync(join(home, 'helper', name)).mode & 0o7777).toString(8),
      ]),
    );
    assert.deepEqual(modes, {
      '.': '755',
      'index.mjs': '755',
      'group-tool': '750',
      'read-only': '644',
      private: '755',
      'private/plain': '640',
    });
  });
});

describe('refuses', () => {
  const GOOD = helperPackage();
  // package: the served bytes; signature: made from them (null = no .minisig, 404);
  // respond: how the package is sent; url/env/trustCa/app: how the installer is run.
  const unsafe = (...entries) => ({ package: () => tgz(...entries) });
  const cases = [
    // Signature
    { name: 'a signature by a key the app does not trust', signature: (b) => sign(b, { key: 'other' }), code: 4, error: /^Gói ZEL Helper được ký bằng khóa không được tin cậy, gói đã bị từ chối\.$/ },
    { name: 'a legacy "Ed" signature', signature: (b) => sign(b, { legacy: true }), code: 4, error: /kiểu cũ/ },
    { name: 'an edited trusted comment', signature: (b) => editTrustedComment(sign(b)), code: 4, error: /Ghi chú tin cậy .* đã bị sửa/ },
    { name: 'a package changed after signing', signature: () => sign(helperPackage('changed')), code: 4, error: /^Chữ ký của gói ZEL Helper không hợp lệ, gói đã bị từ chối\.$/ },
    { name: 'a missing .minisig (404)', signature: () => null, code: 3, error: /^Không tải được chữ ký của gói ZEL Helper: máy chủ trả lời 404\.$/ },
    { name: 'a missing trusted key next to the script', app: () => keylessAppDir, code: 4, error: /helper-package\.pub/ },
    // Transport
    { name: 'an http:// URL', url: (u) => u.replace('https:', 'http:'), code: 2, error: /https:\/\// },
    { name: 'a server certificate the system does not trust', trustCa: false, code: 3, error: /chứng chỉ .* không được tin cậy/ },
    { name: 'a certificate for another host, through the proxy', url: (u) => u.replace('127.0.0.1', 'wrong-name.test'), env: () => ({ HTTPS_PROXY: `http://127.0.0.1:${proxy.port}` }), code: 3, error: /chứng chỉ của máy chủ wrong-name\.test.* không được tin cậy/ },
    { name: 'a proxy that refuses the tunnel', env: () => ({ HTTPS_PROXY: `http://127.0.0.1:${refusingProxy.port}` }), code: 3, error: /proxy .*407/ },
    { name: 'a redirect', respond: sendRedirect, code: 3, error: /chuyển sang địa chỉ khác \(302\)/ },
    { name: 'a truncated download', respond: sendTruncated, code: 3, error: /^Không tải được gói ZEL Helper: kết nối bị ngắt giữa chừng/ },
    { name: 'a download that stalls', respond: sendHalfThenStall, env: () => ({ ZEL_INSTALLER_STALL_MS: '300' }), code: 3, error: /ngừng gửi dữ liệu quá 0,3 giây/ },
    { name: 'a download over the time limit', respond: sendTrickle, env: () => ({ ZEL_INSTALLER_TIMEOUT_MS: '700' }), code: 3, error: /đã quá 0,7 giây mà chưa tải xong\.$/ },
    { name: 'a stop by SIGTERM while downloading', respond: sendHalfThenStall, stopWith: 'SIGTERM', code: 7, error: /^Đã dừng cài ZEL Helper giữa chừng, bản trước vẫn được giữ nguyên\.$/ },
    { name: 'a Content-Length over the package limit', env: () => ({ ZEL_INSTALLER_MAX_PACKAGE_BYTES: '100' }), code: 5, error: /^Gói ZEL Helper quá lớn \(hơn 100 byte\), gói đã bị từ chối\.$/ },
    { name: 'a body without length over the package limit', respond: (b) => sendInPieces(b, 40), env: () => ({ ZEL_INSTALLER_MAX_PACKAGE_BYTES: '100' }), code: 5, error: /quá lớn \(hơn 100 byte\)/ },
    // Content
    { name: 'an entry "../x"', ...unsafe(folder('helper/'), file('../x')), code: 5, error: /^Gói ZEL Helper có mục không an toàn \(\.\.\/x\), gói đã bị từ chối\.$/ },
    { name: 'an absolute entry', package: ({ parent }) => tgz(file(join(parent, 'x'))), code: 5, error: /mục không an toàn \(\/.*\/x\)/ },
    { name: 'an entry "a/../../x"', ...unsafe(folder('a/'), file('a/../../x')), code: 5, error: /mục không an toàn \(a\/\.\.\/\.\.\/x\)/ },
    { name: 'a pax path "../x"', ...unsafe(paxHeader({ path: '../x' }), file('harmless')), code: 5, error: /mục không an toàn \(\.\.\/x\)/ },
    { name: 'a pax path with a NUL byte', ...unsafe(paxHeader({ path: 'helper/a\0b' }), file('harmless')), code: 5, error: /mục không an toàn/ },
    { name: 'a GNU long name "../x"', ...unsafe(gnuLongName('../x'), file('harmless')), code: 5, error: /mục không an toàn \(\.\.\/x\)/ },
    { name: 'a top-level name the installer keeps for itself', ...unsafe(folder('.truoc-helper/'), file('.truoc-helper/index.mjs')), code: 5, error: /mục không an toàn \(\.truoc-helper\/\)/ },
    { name: 'a version record of its own', ...unsafe(folder('helper/'), file('.phien-ban', '99.0.0\n')), code: 5, error: /mục không an toàn \(\.phien-ban\)/ },
    { name: 'an empty name', ...unsafe(file('')), code: 5, error: /mục không an toàn \(tên trống\)/ },
    { name: 'a symlink (followed by a file through it)', ...unsafe(special('helper', '2', '../..'), file('helper/x')), code: 5, error: /liên kết tượng trưng \(helper\)/ },
    { name: 'a hardlink', ...unsafe(folder('helper/'), special('helper/x', '1', '../../x')), code: 5, error: /liên kết cứng \(helper\/x\)/ },
    { name: 'a character device', ...unsafe(folder('helper/'), special('helper/x', '3')), code: 5, error: /thiết bị ký tự \(helper\/x\)/ },
    { name: 'a FIFO', ...unsafe(folder('helper/'), special('helper/x', '6')), code: 5, error: /FIFO \(helper\/x\)/ },
    { name: 'too many entries', ...unsafe(folder('helper/'), file('helper/a'), file('helper/b'), file('helper/x')), env: () => ({ ZEL_INSTALLER_MAX_ENTRIES: '3' }), code: 5, error: /quá nhiều mục \(hơn 3\)/ },
    { name: 'too much unpacked', ...unsafe(folder('helper/'), file('helper/x', Buffer.alloc(4096))), env: () => ({ ZEL_INSTALLER_MAX_UNPACKED_BYTES: '1000' }), code: 5, error: /quá lớn khi giải nén \(hơn 1\.000 byte\)/ },
    { name: 'a damaged archive', package: () => Buffer.from('this is not gzip data'), code: 5, error: /^Gói ZEL Helper bị hỏng, không giải nén được\.$/ },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { parent, home } = makeParent();
      const bytes = c.package ? c.package({ parent }) : GOOD;
      const signature = c.signature ? c.signature(bytes) : sign(bytes);
      const url = publish((c.respond ?? sendBytes)(bytes), signature);
      const before = tree(parent);

      const result = await runInstaller(home, c.url ? c.url(url) : url, {
        env: c.env?.() ?? {},
        trustCa: c.trustCa ?? true,
        app: c.app?.() ?? appDir,
        stopWith: c.stopWith,
      });

      assert.equal(result.code, c.code, `exit code; stderr: ${result.err.join(' | ')}`);
      assertOneClearLine(result);
      assert.match(result.err.at(-1), c.error);
      if (c.code !== 5) assert.ok(!result.out.includes(STEPS.unpack), 'nothing unpacked before the signature holds');
      // The earlier helper is untouched, nothing was left or written anywhere else.
      assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), OLD_HELPER);
      assert.deepEqual(tree(parent), before);
      assert.deepEqual(tree(parent).filter((line) => /(^|\/)x( |\/|$)/.test(line)), []);
    });
  }
});

describe('proxy', () => {
  const proxyUrl = () => `http://127.0.0.1:${proxy.port}`;
  const cases = [
    { name: 'HTTPS_PROXY', env: () => ({ HTTPS_PROXY: proxyUrl() }), viaProxy: true },
    { name: 'https_proxy (lower case)', env: () => ({ https_proxy: proxyUrl() }), viaProxy: true },
    { name: 'NO_PROXY=localhost', env: () => ({ HTTPS_PROXY: proxyUrl(), NO_PROXY: 'localhost' }), viaProxy: false },
    { name: 'no_proxy list with a leading dot', env: () => ({ HTTPS_PROXY: proxyUrl(), no_proxy: 'example.test, .localhost' }), viaProxy: false },
    { name: 'NO_PROXY=*', env: () => ({ HTTPS_PROXY: proxyUrl(), NO_PROXY: '*' }), viaProxy: false },
    { name: 'NO_PROXY with the right port', env: () => ({ HTTPS_PROXY: proxyUrl(), NO_PROXY: `localhost:${server.port}` }), viaProxy: false },
    { name: 'NO_PROXY with another port', env: () => ({ HTTPS_PROXY: proxyUrl(), NO_PROXY: 'localhost:1' }), viaProxy: true },
    { name: 'NO_PROXY naming a mere string suffix', env: () => ({ HTTPS_PROXY: proxyUrl(), NO_PROXY: 'calhost' }), viaProxy: true },
  ];
  for (const c of cases) {
    test(`${c.name}: ${c.viaProxy ? 'through the proxy' : 'direct'}`, async () => {
      const bytes = helperPackage();
      const url = publish(sendBytes(bytes), sign(bytes), 'localhost');
      const { home } = makeParent();
      proxy.targets.length = 0;

      const result = await runInstaller(home, url, { env: c.env() });

      assert.equal(result.code, 0, result.err.join('\n'));
      assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), NEW_HELPER);
      const target = `localhost:${server.port}`;
      assert.deepEqual(proxy.targets, c.viaProxy ? [target, target] : []);
    });
  }
});

describe('recovery after an interrupted swap', () => {
  test('an earlier helper moved aside comes back first, then the new one replaces it', async () => {
    const { home } = makeParent({ earlierHelper: false });
    mkdirSync(join(home, '.truoc-helper'), { recursive: true });
    writeFileSync(join(home, '.truoc-helper/index.mjs'), OLD_HELPER);
    mkdirSync(join(home, '.cai-dat-stale/helper'), { recursive: true });

    const bytes = helperPackage();
    const refused = await runInstaller(home, publish(sendBytes(bytes), sign(bytes, { key: 'other' })));
    assert.equal(refused.code, 4);
    assert.equal(refused.out[0], STEPS.restored);
    assert.deepEqual(readdirSync(home), ['helper']);
    assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), OLD_HELPER);

    mkdirSync(join(home, '.truoc-helper'));
    const installed = await runInstaller(home, publish(sendBytes(bytes), sign(bytes)));
    assert.equal(installed.code, 0, installed.err.join('\n'));
    assert.ok(!installed.out.includes(STEPS.restored), 'a moved-aside copy next to its entry is only dropped');
    assert.deepEqual(readdirSync(home).sort(), [VERSION_RECORD, 'helper']);
    assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), NEW_HELPER);
    assert.ok(!existsSync(join(home, '.truoc-helper')));
  });
});

describe('versions: the trusted comment names the package, and no older one replaces the installed helper', () => {
  const CASE_HELPER = 'export const version = "case";\n';
  const raise = (comment) => comment.replace('1.3.9', '9.9.9');
  // installed: the version of a package installed just before (null: the earlier helper,
  // which has no version record); record: a version record written by hand instead;
  // comment: the trusted comment signed (or signature: the whole .minisig); installs: the
  // version recorded after it, or code and error.
  const cases = [
    { name: 'a newer version', installed: '1.4.0', comment: helperComment('1.4.1'), installs: '1.4.1' },
    { name: 'the same version again', installed: '1.4.0', comment: helperComment('1.4.0'), installs: '1.4.0' },
    { name: 'any version over a helper without a version record', installed: null, comment: helperComment('0.0.1'), installs: '0.0.1' },
    { name: 'any version over a record that is not a version', installed: null, record: '9.9\n', comment: helperComment('0.0.1'), installs: '0.0.1' },
    { name: 'an untrusted comment claiming an older version, another platform', installed: '1.4.0', signature: (b) => editComment(sign(b, { comment: helperComment('1.4.0') }), 'untrusted', () => helperComment('0.0.1', 'win32')), installs: '1.4.0' },
    { name: 'an older version', installed: '1.4.0', comment: helperComment('1.3.9'), code: 5, error: /^Gói ZEL Helper bản 1\.3\.9 cũ hơn bản đã cài \(1\.4\.0\), gói đã bị từ chối\.$/ },
    { name: 'an older version that is newer as text', installed: '1.10.0', comment: helperComment('1.9.0'), code: 5, error: /bản 1\.9\.0 cũ hơn bản đã cài \(1\.10\.0\)/ },
    { name: 'an older version whose untrusted comment claims a newer one', installed: '1.4.0', signature: (b) => editComment(sign(b, { comment: helperComment('1.3.9') }), 'untrusted', () => helperComment('9.9.9')), code: 5, error: /bản 1\.3\.9 cũ hơn/ },
    { name: 'an older version whose trusted comment was raised after signing', installed: '1.4.0', signature: (b) => editComment(sign(b, { comment: helperComment('1.3.9') }), 'trusted', raise), code: 4, error: /^Ghi chú tin cậy trong chữ ký của gói ZEL Helper đã bị sửa, gói đã bị từ chối\.$/ },
    { name: 'another platform', installed: null, comment: helperComment('2.0.0', 'win32'), code: 5, error: /^Gói ZEL Helper này dành cho hệ điều hành khác \(win32\), gói đã bị từ chối\.$/ },
    { name: 'another product', installed: null, comment: 'zel-agent 2.0.0 linux', code: 4, error: /^Chữ ký này dành cho gói "zel-agent", không phải gói ZEL Helper, gói đã bị từ chối\.$/ },
    { name: 'a comment naming only the file', installed: null, comment: PACKAGE_NAME, code: 4, error: /^Chữ ký của gói ZEL Helper không ghi tên và phiên bản của gói \("zel-helper-latest\.tgz"\), gói đã bị từ chối\.$/ },
    { name: 'a comment without a version', installed: null, comment: 'zel-helper linux', code: 4, error: /không ghi tên và phiên bản/ },
    { name: 'a version with a leading zero', installed: null, comment: helperComment('1.04.0'), code: 4, error: /không ghi tên và phiên bản/ },
    { name: 'a comment with more after the platform', installed: null, comment: `${helperComment('2.0.0')} extra`, code: 4, error: /không ghi tên và phiên bản/ },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { parent, home } = makeParent();
      let current = OLD_HELPER;
      if (c.installed) {
        const earlier = helperPackage(NEW_HELPER);
        const first = await runInstaller(home, publish(sendBytes(earlier), sign(earlier, { comment: helperComment(c.installed) })));
        assert.equal(first.code, 0, first.err.join('\n'));
        assert.equal(readFileSync(join(home, VERSION_RECORD), 'utf8'), `${c.installed}\n`);
        current = NEW_HELPER;
      }
      if (c.record) writeFileSync(join(home, VERSION_RECORD), c.record);
      const bytes = helperPackage(CASE_HELPER);
      const signature = c.signature ? c.signature(bytes) : sign(bytes, { comment: c.comment });
      const before = tree(parent);

      const result = await runInstaller(home, publish(sendBytes(bytes), signature));

      if (c.installs) {
        assert.equal(result.code, 0, result.err.join('\n'));
        assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), CASE_HELPER);
        assert.equal(readFileSync(join(home, VERSION_RECORD), 'utf8'), `${c.installs}\n`);
        assert.deepEqual(readdirSync(home).sort(), [VERSION_RECORD, 'helper']);
        return;
      }
      assert.equal(result.code, c.code, `exit code; stderr: ${result.err.join(' | ')}`);
      assertOneClearLine(result);
      assert.match(result.err.at(-1), c.error);
      assert.ok(!result.out.includes(STEPS.unpack), 'refused before anything is unpacked');
      assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), current);
      assert.deepEqual(tree(parent), before);
    });
  }
});

describe('deep paths', () => {
  const GOOD = helperPackage();
  const levels = (count) => Array.from({ length: count }, () => 'a').join('/');
  // Each package is tried, then a good one must install into the same home.
  const cases = [
    { name: 'a file 64 levels deep installs', entries: () => [folder('helper/'), paxHeader({ path: `helper/${levels(62)}/x` }), file('placeholder')], installs: true },
    { name: 'a file 65 levels deep is refused', entries: () => [folder('helper/'), paxHeader({ path: `helper/${levels(63)}/x` }), file('placeholder')], error: /^Gói ZEL Helper có mục nằm quá sâu \(hơn 64 cấp thư mục: helper\/a\/a\/.*…\), gói đã bị từ chối\.$/ },
    { name: 'a folder 3,000 levels deep is refused', entries: () => [folder('helper/'), gnuLongName(`${levels(3000)}/`), folder('placeholder/')], error: /mục nằm quá sâu \(hơn 64 cấp thư mục: a\/a\/a/ },
  ];
  for (const c of cases) {
    test(`${c.name}; a good package installs after it`, async () => {
      const { home } = makeParent();
      const bytes = tgz(...c.entries());

      const result = await runInstaller(home, publish(sendBytes(bytes), sign(bytes)));

      if (c.installs) {
        assert.equal(result.code, 0, result.err.join('\n'));
        assert.ok(statSync(join(home, 'helper', levels(62), 'x')).isFile());
      } else {
        assert.equal(result.code, 5, `exit code; stderr: ${result.err.join(' | ')}`);
        assertOneClearLine(result);
        assert.match(result.err.at(-1), c.error);
        assert.deepEqual(readdirSync(home), ['helper'], 'no work folder is left');
        assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), OLD_HELPER);
      }
      const next = await runInstaller(home, publish(sendBytes(GOOD), sign(GOOD)));
      assert.equal(next.code, 0, next.err.join('\n'));
      assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), NEW_HELPER);
      assert.deepEqual(readdirSync(home).sort(), [VERSION_RECORD, 'helper']);
    });
  }

  test('a stale work folder deeper than PATH_MAX, left by a crashed run, is removed and blocks nothing', async () => {
    const { home } = makeParent();
    const stale = join(home, '.cai-dat-crashed');
    mkdirSync(stale);
    // 3,000 nested folders and a file at the bottom, built by relative steps (a full path
    // that long cannot be named), in a process of its own so this one keeps its folder.
    const build = 'const fs = require("node:fs"); process.chdir(process.argv[1]);' +
      'for (let i = 0; i < 3000; i++) { fs.mkdirSync("a"); process.chdir("a"); } fs.writeFileSync("goi.tgz", "x");';
    execFileSync(process.execPath, ['-e', build, stale]);
    const bytes = helperPackage();

    const result = await runInstaller(home, publish(sendBytes(bytes), sign(bytes)));

    assert.equal(result.code, 0, result.err.join('\n'));
    assert.equal(readFileSync(join(home, 'helper/index.mjs'), 'utf8'), NEW_HELPER);
    assert.deepEqual(readdirSync(home).sort(), [VERSION_RECORD, 'helper']);
  });
});

#!/usr/bin/env node
// Installs or updates the ZEL Helper. ZEL Connect runs it as
//
//   node <resource dir>/resources/helper-bootstrap.mjs <helper home> <package url>
//
// Every line on standard output is one progress step shown to the user. When the run
// fails, the last line on standard error is one sentence saying why, and nothing follows it.
//
// Steps:
//   1. Create the helper home when missing and tidy up after an interrupted earlier run: a
//      ".truoc-<name>" whose "<name>" is missing is put back, other ".truoc-*" leftovers are
//      removed, and so are stale ".cai-dat-*" work folders as far as possible (one that
//      cannot be removed stays and hinders nothing: every run works in a fresh one).
//   2. Download "<package url>.minisig" (at most 4 KiB) into memory, then the package into
//      "goi.tgz" in a fresh work folder "<home>/.cai-dat-<random>" (mode 0700), hashing it
//      on the way. https only, no redirects (a 3xx answer fails the run), the server certificate
//      checked against the system's trust (see trustedCertificates), through the http
//      proxy of HTTPS_PROXY unless NO_PROXY names the host. A body shorter than its
//      Content-Length fails the run.
//   3. Verify the minisign signature with the trusted key "helper-package.pub" next to this
//      script: prehashed Ed25519 ("ED") only, the key id must be the trusted key's, and the
//      global signature over signature and trusted comment must hold as well. Only then is
//      the trusted comment read. It must be exactly "zel-helper <version> <platform>" (one
//      space apart): <version> is "<major>.<minor>.<patch>", decimal numbers without
//      leading zeros, compared number by number; <platform> is this system's Node.js name
//      ("linux"). A package for another platform, or older than the version recorded in
//      "<home>/.phien-ban", is refused; an equal version is installed again. Without a
//      record (or with one that does not read as a version) there is nothing to compare
//      with. The untrusted comment is never read. Nothing is unpacked before all this.
//   4. Unpack the .tgz into the staging folder "noi-dung" of the work folder.
//      Only regular files and folders with relative names free of ".." and at most 64
//      names deep are taken (the depth is checked before anything of the entry is created);
//      anything else refuses the whole package. Files keep at most mode 0755 (owner read
//      and write always), folders get 0755; set-uid, set-gid and sticky bits are dropped.
//   5. For each top-level entry of the staging folder: move "<home>/<name>" aside to
//      "<home>/.truoc-<name>", move the new one into place, remove the old one. Then
//      replace "<home>/.phien-ban" by a file holding "<version>\n", written in the work
//      folder, flushed and renamed into place.
// Top-level entries named ".cai-dat-*", ".truoc-*" or ".phien-ban" belong to the installer
// and refuse a package that has them. Nothing is written outside the helper home. On
// failure the work folder is removed, however deep, and the earlier helper stays as it
// was. A package without helper/index.mjs still installs; ZEL Connect reports that case
// itself.
//
// Exit codes:
//   0  installed
//   1  unexpected internal error
//   2  wrong invocation: arguments, a URL that is not https:, a bad ZEL_INSTALLER_* value
//   3  download failed: network, proxy, certificate, HTTP status, redirect, cut-off body,
//      time limit or stall limit
//   4  signature refused, or the trusted key helper-package.pub is missing or damaged; a
//      trusted comment that does not name zel-helper and a version counts as refused
//   5  package refused: for another platform, older than the installed helper, too large,
//      damaged archive, unsafe or too deep entry, too many entries, too large when unpacked
//   6  the helper home could not be written (permissions, disk full, ...)
//   7  stopped by SIGINT, SIGTERM or SIGHUP; the earlier helper stays as it was
//
// Environment:
//   HTTPS_PROXY, https_proxy   proxy as http://[user:password@]host[:port] (the lower-case
//                              name wins); requests are tunnelled with CONNECT
//   NO_PROXY, no_proxy         comma list of hosts reached without the proxy: "*" for all,
//                              "example.com" or ".example.com" (the host and its subdomains),
//                              optionally with ":port"
//   SSL_CERT_FILE              the system's bundle of trusted certificates, when it is not
//                              in one of the usual places
//   NODE_EXTRA_CA_CERTS        extra trusted certificates
//   Limits, meant for tests. Each takes a positive integer and can only lower the default:
//   ZEL_INSTALLER_MAX_PACKAGE_BYTES   size of the downloaded package (default 512 MiB)
//   ZEL_INSTALLER_MAX_UNPACKED_BYTES  total size of the unpacked contents (default 1 GiB)
//   ZEL_INSTALLER_MAX_ENTRIES         files and folders in the package (default 20000)
//   ZEL_INSTALLER_TIMEOUT_MS          both downloads together (default 10 minutes)
//   ZEL_INSTALLER_STALL_MS            longest wait for data while downloading (default 60 s)
//
// helper-package.pub is a minisign public key file; its "untrusted comment:" line may be
// left out. Node.js 18 or later, built-in modules only.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import tls from 'node:tls';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const MiB = 1024 * 1024;

const EXIT = { ok: 0, internal: 1, usage: 2, download: 3, signature: 4, package: 5, disk: 6, stopped: 7 };

const DEFAULT_LIMITS = {
  maxPackageBytes: 512 * MiB,
  maxUnpackedBytes: 1024 * MiB,
  maxEntries: 20000,
  timeoutMs: 10 * 60 * 1000,
  stallMs: 60 * 1000,
};
const LIMIT_VARIABLES = {
  maxPackageBytes: 'ZEL_INSTALLER_MAX_PACKAGE_BYTES',
  maxUnpackedBytes: 'ZEL_INSTALLER_MAX_UNPACKED_BYTES',
  maxEntries: 'ZEL_INSTALLER_MAX_ENTRIES',
  timeoutMs: 'ZEL_INSTALLER_TIMEOUT_MS',
  stallMs: 'ZEL_INSTALLER_STALL_MS',
};
const MAX_SIGNATURE_BYTES = 4096;
// pax and GNU long-name records: size of one, and how many may precede a real entry.
const MAX_META_BYTES = MiB;
const MAX_META_RUN = 16;
// A progress line at most every this many bytes when the server sends no length.
const PROGRESS_STEP_BYTES = 5 * MiB;

const STAGING_PREFIX = '.cai-dat-';
const BACKUP_PREFIX = '.truoc-';
// The installed helper's version, "<major>.<minor>.<patch>\n", written when it is installed.
const VERSION_RECORD = '.phien-ban';
// What the trusted comment of a helper package's signature names.
const PRODUCT = 'zel-helper';
// Entry paths deeper than this many names are refused.
const MAX_DEPTH = 64;
const TRUSTED_KEY_FILE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'helper-package.pub');

const PACKAGE = { name: 'gói ZEL Helper', Name: 'Gói ZEL Helper' };
const SIGNATURE = { name: 'chữ ký của gói ZEL Helper', Name: 'Chữ ký của gói ZEL Helper' };

// ---------------------------------------------------------------------------------------
// Messages

class InstallError extends Error {
  constructor(exitCode, message) {
    super(message);
    this.exitCode = exitCode;
  }
}

function fail(exitCode, message) {
  throw new InstallError(exitCode, message);
}

function refusePackage(what) {
  fail(EXIT.package, `Gói ZEL Helper có ${what}, gói đã bị từ chối.`);
}

function damagedPackage() {
  return new InstallError(EXIT.package, 'Gói ZEL Helper bị hỏng, không giải nén được.');
}

function progress(line) {
  process.stdout.write(`${line}\n`);
}

// Text from outside (entry names, codes) as it may appear inside a one-line message.
function shown(text, max = 80) {
  const clean = String(text).replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, '?');
  return clean.length > max ? `${clean.slice(0, max)}…` : clean;
}

// 20000 as "20.000", the Vietnamese way, whatever locale data Node.js was built with.
function grouped(value) {
  return String(value).replace(/\B(?=(\d{3})+$)/g, '.');
}

function decimal(value) {
  return value.toFixed(1).replace('.', ',');
}

function formatSize(bytes) {
  if (bytes < MiB) return `${grouped(bytes)} byte`;
  const mib = bytes / MiB;
  return `${Number.isInteger(mib) ? grouped(mib) : decimal(mib)} MB`;
}

function formatDuration(ms) {
  if (ms >= 60000) return `${Number.isInteger(ms / 60000) ? ms / 60000 : decimal(ms / 60000)} phút`;
  return `${Number.isInteger(ms / 1000) ? ms / 1000 : decimal(ms / 1000)} giây`;
}

// ---------------------------------------------------------------------------------------
// Arguments and limits

function readArguments(argv) {
  if (argv.length !== 2) {
    fail(EXIT.usage, 'Trình cài ZEL Helper được gọi sai cách: cần thư mục cài và địa chỉ gói.');
  }
  const [home, address] = argv;
  if (!path.isAbsolute(home)) fail(EXIT.usage, 'Thư mục cài ZEL Helper phải là đường dẫn tuyệt đối.');
  let url;
  try {
    url = new URL(address);
  } catch {
    fail(EXIT.usage, 'Địa chỉ gói ZEL Helper không hợp lệ.');
  }
  if (url.protocol !== 'https:') {
    fail(EXIT.usage, 'Chỉ tải gói ZEL Helper qua https://, địa chỉ đã cho bị từ chối.');
  }
  url.hash = '';
  return { home: path.resolve(home), url };
}

function readLimits(env) {
  const limits = { ...DEFAULT_LIMITS };
  for (const [key, variable] of Object.entries(LIMIT_VARIABLES)) {
    const value = env[variable];
    if (value === undefined || value === '') continue;
    if (!/^[1-9][0-9]{0,14}$/.test(value)) fail(EXIT.usage, `Giá trị của ${variable} không hợp lệ: cần một số nguyên dương.`);
    limits[key] = Math.min(limits[key], Number(value));
  }
  return limits;
}

function signatureUrl(packageUrl) {
  const url = new URL(packageUrl);
  url.pathname += '.minisig';
  return url;
}

// ---------------------------------------------------------------------------------------
// Proxy choice

function hostOf(url) {
  return url.hostname.replace(/^\[(.*)\]$/, '$1').toLowerCase();
}

function portOf(url) {
  return url.port ? Number(url.port) : 443;
}

// One NO_PROXY entry as { host, port }: "host", ".host", "*.host", "host:port", "[v6]:port".
function parseNoProxyEntry(entry) {
  let host = entry;
  let port = null;
  const bracketed = /^\[([^\]]*)\](?::(\d+))?$/.exec(entry);
  const withPort = /^([^:]*):(\d+)$/.exec(entry);
  if (bracketed) [, host, port] = bracketed;
  else if (withPort) [, host, port] = withPort;
  host = host.replace(/^\*?\./, '');
  return { host, port: port === null || port === undefined ? null : Number(port) };
}

function bypassesProxy(url, noProxy) {
  const host = hostOf(url);
  const port = portOf(url);
  for (const raw of noProxy.split(',')) {
    const entry = raw.trim().toLowerCase();
    if (entry === '') continue;
    if (entry === '*') return true;
    const rule = parseNoProxyEntry(entry);
    if (rule.host === '' || (rule.port !== null && rule.port !== port)) continue;
    if (host === rule.host || host.endsWith(`.${rule.host}`)) return true;
  }
  return false;
}

// The http proxy to tunnel through for this URL, or null to connect directly.
function proxyFor(url, env) {
  const setting = env.https_proxy || env.HTTPS_PROXY || '';
  if (setting === '' || bypassesProxy(url, env.no_proxy || env.NO_PROXY || '')) return null;
  let proxy;
  try {
    proxy = new URL(setting.includes('://') ? setting : `http://${setting}`);
  } catch {
    fail(EXIT.download, 'Địa chỉ máy chủ proxy trong HTTPS_PROXY không hợp lệ.');
  }
  if (proxy.protocol !== 'http:') {
    fail(EXIT.download, 'Máy chủ proxy trong HTTPS_PROXY phải có dạng http://, loại proxy khác chưa được hỗ trợ.');
  }
  return proxy;
}

// ---------------------------------------------------------------------------------------
// Download

function networkReason(error, where) {
  const code = typeof error?.code === 'string' ? error.code : '';
  switch (code) {
    case 'ENOTFOUND':
    case 'EAI_AGAIN':
      return `không tìm thấy ${where}`;
    case 'ECONNREFUSED':
      return `${where} từ chối kết nối`;
    case 'ECONNRESET':
    case 'EPIPE':
      return `kết nối tới ${where} bị ngắt`;
    case 'ETIMEDOUT':
    case 'ENETUNREACH':
    case 'EHOSTUNREACH':
      return `không kết nối được tới ${where}`;
    default:
  }
  if (/CERT|SELF_SIGNED|UNABLE_TO_GET_ISSUER|UNABLE_TO_VERIFY|ALTNAME/.test(code)) {
    return `chứng chỉ của ${where} không được tin cậy (${shown(code)})`;
  }
  if (code.startsWith('ERR_SSL') || code.startsWith('ERR_TLS')) {
    return `không lập được kết nối an toàn tới ${where} (${shown(code)})`;
  }
  return code ? `lỗi mạng (${shown(code)})` : 'lỗi mạng';
}

// Where Linux distributions keep the system's bundle of trusted certificates.
const SYSTEM_BUNDLES = ['/etc/ssl/certs/ca-certificates.crt', '/etc/pki/tls/certs/ca-bundle.crt', '/etc/ssl/cert.pem'];
let trusted = null;

// The TLS context every download shares: building it parses a few hundred certificates,
// which is worth doing once, not per connection.
function trustedContext(env) {
  trusted ??= tls.createSecureContext({ ca: trustedCertificates(env) });
  return trusted;
}

// The certificates downloads trust: Node.js's own list, the system's bundle (SSL_CERT_FILE
// when set, else the first bundle found), and NODE_EXTRA_CA_CERTS. Node.js reads only the
// first and the last by itself, and naming any list replaces its default, so all three
// are named here; a certificate authority the administrator added to the system counts.
function trustedCertificates(env) {
  const system = env.SSL_CERT_FILE || SYSTEM_BUNDLES.find((file) => fs.existsSync(file));
  const pems = new Set(tls.rootCertificates);
  for (const file of [system, env.NODE_EXTRA_CA_CERTS]) {
    if (!file) continue;
    let text;
    try {
      text = fs.readFileSync(file, 'latin1');
    } catch {
      continue;  // an unreadable bundle adds nothing; the check itself stays on
    }
    for (const pem of text.match(/-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/g) ?? []) pems.add(pem);
  }
  return [...pems];
}

// TLS to the real host: certificate checked against the trusted certificates and the host
// name, with SNI unless the host is an IP address. Through a proxy, `socket` is the tunnel.
function connectTls(url, socket) {
  const host = hostOf(url);
  return tls.connect({
    ...(socket ? { socket } : { port: portOf(url) }),
    host,
    servername: net.isIP(host) ? undefined : host,
    secureContext: trustedContext(process.env),
    rejectUnauthorized: true,
    ALPNProtocols: ['http/1.1'],
  });
}

// Asks the proxy for a tunnel to the URL's host and port; calls onTunnel(socket) on 200.
function openTunnel(proxy, url, onTunnel, onFailure) {
  const target = `${url.hostname}:${portOf(url)}`;
  const where = `máy chủ proxy ${shown(proxy.host)}`;
  const headers = { host: target };
  if (proxy.username || proxy.password) {
    const credentials = `${decodeURIComponent(proxy.username)}:${decodeURIComponent(proxy.password)}`;
    headers['proxy-authorization'] = `Basic ${Buffer.from(credentials).toString('base64')}`;
  }
  const request = http.request({
    host: hostOf(proxy),
    port: proxy.port ? Number(proxy.port) : 80,
    method: 'CONNECT',
    path: target,
    headers,
    agent: false,
  });
  request.on('connect', (response, socket, head) => {
    if (response.statusCode !== 200) {
      socket.destroy();
      onFailure(`${where} từ chối mở đường hầm (${response.statusCode})`);
      return;
    }
    if (head.length > 0) socket.unshift(head);
    onTunnel(socket);
  });
  request.on('error', (error) => onFailure(networkReason(error, where)));
  request.end();
  return request;
}

/**
 * Fetches an https URL and resolves with its body as a list of chunks, or hands each chunk
 * to `sink` as it arrives (and resolves with an empty list).
 * Refuses any status but 200, a body over maxBytes and a body shorter than its
 * Content-Length; gives up at the deadline (timeLimitMs after the start of the run) or
 * after stallMs without data.
 * onData(received, total) follows the progress; total is null when the size is unknown.
 */
function download(url, { subject, maxBytes, deadline, timeLimitMs, stallMs, env, onData = () => {}, sink = null }) {
  const proxy = proxyFor(url, env);
  const where = `máy chủ ${shown(url.host)}`;
  return new Promise((resolve, reject) => {
    const toDestroy = [];
    let settled = false;
    let stallTimer = null;
    const settle = (error, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(deadlineTimer);
      clearTimeout(stallTimer);
      for (const item of toDestroy) item.destroy();
      if (error) reject(error);
      else resolve(value);
    };
    const cannot = (reason) => settle(new InstallError(EXIT.download, `Không tải được ${subject.name}: ${reason}.`));
    const tooLarge = () =>
      settle(new InstallError(EXIT.package, `${subject.Name} quá lớn (hơn ${formatSize(maxBytes)}), gói đã bị từ chối.`));
    const stillMoving = () => {
      clearTimeout(stallTimer);
      stallTimer = setTimeout(() => cannot(`máy chủ ngừng gửi dữ liệu quá ${formatDuration(stallMs)}`), stallMs);
    };
    const deadlineTimer = setTimeout(
      () => cannot(`đã quá ${formatDuration(timeLimitMs)} mà chưa tải xong`),
      Math.max(0, deadline - Date.now()),
    );
    stillMoving();

    const receive = (response) => {
      stillMoving();
      const status = response.statusCode;
      if (status >= 300 && status < 400) {
        cannot(`máy chủ chuyển sang địa chỉ khác (${status}), điều này không được hỗ trợ`);
        return;
      }
      if (status !== 200) {
        cannot(`máy chủ trả lời ${status}`);
        return;
      }
      const lengthHeader = response.headers['content-length'];
      const total = lengthHeader === undefined ? null : Number(lengthHeader);
      if (total !== null && total > maxBytes) {
        tooLarge();
        return;
      }
      const chunks = [];
      let received = 0;
      const cutOff = () => {
        const of = total === null ? '' : ` trên ${formatSize(total)}`;
        cannot(`kết nối bị ngắt giữa chừng (mới nhận ${formatSize(received)}${of})`);
      };
      response.on('data', (chunk) => {
        stillMoving();
        received += chunk.length;
        if (received > maxBytes) {
          tooLarge();
          return;
        }
        if (sink) {
          try {
            sink(chunk);
          } catch (error) {
            settle(error);
            return;
          }
        } else {
          chunks.push(chunk);
        }
        onData(received, total);
      });
      response.on('end', () => {
        if (total !== null && received !== total) cutOff();
        else settle(null, chunks);
      });
      response.on('error', cutOff);
      response.on('close', () => {
        if (!response.complete) cutOff();
      });
    };

    const request = (socket) => {
      toDestroy.push(socket);
      socket.on('error', (error) => cannot(networkReason(error, where)));
      const req = https.request({
        method: 'GET',
        path: `${url.pathname}${url.search}`,
        headers: { host: url.host, 'user-agent': 'zel-helper-bootstrap', 'accept-encoding': 'identity' },
        createConnection: () => socket,
      });
      req.on('response', receive);
      req.on('error', (error) => cannot(networkReason(error, where)));
      req.end();
    };

    if (proxy) toDestroy.push(openTunnel(proxy, url, (tunnel) => request(connectTls(url, tunnel)), cannot));
    else request(connectTls(url, null));
  });
}

// Progress lines for the package: every 10 % when the size is known, else every 5 MB.
function downloadProgress() {
  let shownTenths = 0;
  let shownSteps = 0;
  return (received, total) => {
    if (total) {
      const tenths = Math.floor((received * 10) / total);
      if (tenths > shownTenths) {
        shownTenths = tenths;
        progress(`Đã tải ${tenths * 10}%`);
      }
    } else {
      const steps = Math.floor(received / PROGRESS_STEP_BYTES);
      if (steps > shownSteps) {
        shownSteps = steps;
        progress(`Đã tải ${decimal(received / MiB)} MB`);
      }
    }
  };
}

// ---------------------------------------------------------------------------------------
// Signature (minisign)

// The file split at "\n" into byte lines without a trailing "\r"; trailing empty lines dropped.
function byteLines(bytes) {
  const lines = [];
  let start = 0;
  while (start <= bytes.length) {
    let end = bytes.indexOf(0x0a, start);
    if (end < 0) end = bytes.length;
    let line = bytes.subarray(start, end);
    if (line.length > 0 && line[line.length - 1] === 0x0d) line = line.subarray(0, line.length - 1);
    lines.push(line);
    start = end + 1;
  }
  while (lines.length > 0 && lines[lines.length - 1].length === 0) lines.pop();
  return lines;
}

function startsWithText(line, prefix) {
  return line.toString('latin1', 0, prefix.length) === prefix;
}

// Base64 that decodes to exactly `length` bytes and re-encodes to the same text.
function decodeBase64(line, length) {
  const text = line.toString('latin1');
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(text)) throw new Error('not base64');
  const bytes = Buffer.from(text, 'base64');
  if (bytes.length !== length || bytes.toString('base64') !== text) throw new Error('wrong length');
  return bytes;
}

function ed25519PublicKey(raw) {
  return crypto.createPublicKey({ format: 'jwk', key: { kty: 'OKP', crv: 'Ed25519', x: raw.toString('base64url') } });
}

// Public key file: ["untrusted comment: ..." line,] base64("Ed" | key id (8) | key (32)).
function parsePublicKey(bytes) {
  const lines = byteLines(bytes);
  const keyLine = lines.length > 0 && startsWithText(lines[0], 'untrusted comment:') ? lines[1] : lines[0];
  if (!keyLine || lines.length > 2) throw new Error('not a public key file');
  const raw = decodeBase64(keyLine, 42);
  if (raw.toString('latin1', 0, 2) !== 'Ed') throw new Error('not an Ed25519 key');
  return { keyId: raw.subarray(2, 10), key: ed25519PublicKey(raw.subarray(10)) };
}

function readTrustedKey(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch {
    fail(EXIT.signature, 'Không đọc được khóa để kiểm tra gói ZEL Helper (helper-package.pub), hãy cài lại ZEL Connect.');
  }
  try {
    return parsePublicKey(bytes);
  } catch {
    fail(EXIT.signature, 'Khóa để kiểm tra gói ZEL Helper (helper-package.pub) bị hỏng, hãy cài lại ZEL Connect.');
  }
}

// Signature file: "untrusted comment: ..." line, base64(algorithm (2) | key id (8) |
// signature (64)), "trusted comment: <text>" line, base64(global signature (64)).
function parseSignatureFile(bytes) {
  const lines = byteLines(bytes);
  if (lines.length !== 4) throw new Error('expected four lines');
  const [comment, signatureLine, trustedLine, globalLine] = lines;
  if (!startsWithText(comment, 'untrusted comment:')) throw new Error('no untrusted comment');
  if (!startsWithText(trustedLine, 'trusted comment: ')) throw new Error('no trusted comment');
  const raw = decodeBase64(signatureLine, 74);
  return {
    algorithm: raw.toString('latin1', 0, 2),
    keyId: raw.subarray(2, 10),
    signature: raw.subarray(10),
    trustedComment: trustedLine.subarray('trusted comment: '.length),
    globalSignature: decodeBase64(globalLine, 64),
  };
}


// "1.10.0" as [1, 10, 0]; null unless it is three decimal numbers without leading zeros.
function parseVersion(text) {
  if (!/^(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})$/.test(text)) return null;
  return text.split('.').map(Number);
}

function compareVersions(a, b) {
  for (let i = 0; i < 3; i += 1) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The version recorded in the helper home, or null when there is none. The record is only
// ever replaced whole, so one that does not read as a version was not written by this
// installer; it counts as missing rather than blocking every later installation.
function installedVersion(home) {
  let text;
  try {
    text = fs.readFileSync(path.join(home, VERSION_RECORD), 'latin1');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
  const match = /^([0-9.]+)\n$/.exec(text);
  return match && parseVersion(match[1]) ? match[1] : null;
}

// Records `version` as the installed one: written in the work folder, flushed, then renamed
// over the record, so that a crash leaves either the earlier record or the new one.
function recordVersion(home, work, version) {
  const fresh = path.join(work, 'phien-ban');
  const fd = fs.openSync(fresh, CREATE_FLAGS, 0o644);
  try {
    writeAll(fd, Buffer.from(`${version}\n`, 'latin1'));
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(fresh, path.join(home, VERSION_RECORD));
}

/**
 * Reads the trusted comment "zel-helper <version> <platform>" and returns the version.
 * Refuses a comment of another form, one naming another product, a package for another
 * platform, and a version older than `installed` (null: nothing to compare with).
 */
function checkTrustedComment(comment, installed) {
  const text = comment.toString('utf8');
  const match = /^([a-z0-9][a-z0-9-]*) ([0-9.]+) ([a-z0-9]+)$/.exec(text);
  const version = match && parseVersion(match[2]);
  if (!version) {
    fail(EXIT.signature, `Chữ ký của gói ZEL Helper không ghi tên và phiên bản của gói ("${shown(text)}"), gói đã bị từ chối.`);
  }
  const [, product, versionText, platform] = match;
  if (product !== PRODUCT) {
    fail(EXIT.signature, `Chữ ký này dành cho gói "${shown(product)}", không phải gói ZEL Helper, gói đã bị từ chối.`);
  }
  if (platform !== process.platform) {
    fail(EXIT.package, `Gói ZEL Helper này dành cho hệ điều hành khác (${shown(platform)}), gói đã bị từ chối.`);
  }
  if (installed !== null && compareVersions(version, parseVersion(installed)) < 0) {
    fail(EXIT.package, `Gói ZEL Helper bản ${versionText} cũ hơn bản đã cài (${installed}), gói đã bị từ chối.`);
  }
  return versionText;
}

// Throws unless the signature file signs the package, whose BLAKE2b-512 digest is given,
// with the trusted key, and its trusted comment names a helper package for this platform
// no older than `installed`; returns the package's version. The comment is read only once
// the global signature, which covers it, holds.
function verifyPackage(trustedKey, signatureBytes, packageDigest, installed) {
  const refuse = (message) => fail(EXIT.signature, message);
  let signature;
  try {
    signature = parseSignatureFile(signatureBytes);
  } catch {
    refuse('Tệp chữ ký của gói ZEL Helper bị hỏng, gói đã bị từ chối.');
  }
  if (signature.algorithm === 'Ed') {
    refuse('Chữ ký của gói ZEL Helper thuộc kiểu cũ không còn được chấp nhận, gói đã bị từ chối.');
  }
  if (signature.algorithm !== 'ED') {
    refuse('Chữ ký của gói ZEL Helper dùng thuật toán không được hỗ trợ, gói đã bị từ chối.');
  }
  if (!signature.keyId.equals(trustedKey.keyId)) {
    refuse('Gói ZEL Helper được ký bằng khóa không được tin cậy, gói đã bị từ chối.');
  }
  if (!crypto.verify(null, packageDigest, trustedKey.key, signature.signature)) {
    refuse('Chữ ký của gói ZEL Helper không hợp lệ, gói đã bị từ chối.');
  }
  const signedComment = Buffer.concat([signature.signature, signature.trustedComment]);
  if (!crypto.verify(null, signedComment, trustedKey.key, signature.globalSignature)) {
    refuse('Ghi chú tin cậy trong chữ ký của gói ZEL Helper đã bị sửa, gói đã bị từ chối.');
  }
  return checkTrustedComment(signature.trustedComment, installed);
}

// ---------------------------------------------------------------------------------------
// Archive reading (gzip + tar: ustar, GNU long names, pax)

// Reads a byte stream in exact amounts.
class ByteReader {
  constructor(stream) {
    this.iterator = stream[Symbol.asyncIterator]();
    this.buffer = Buffer.alloc(0);
  }

  async more() {
    let step;
    try {
      step = await this.iterator.next();
    } catch {
      throw damagedPackage();
    }
    if (step.done) return false;
    this.buffer = this.buffer.length > 0 ? Buffer.concat([this.buffer, step.value]) : step.value;
    return true;
  }

  // Exactly n bytes; null when the stream ends before the first of them.
  async read(n) {
    while (this.buffer.length < n) {
      if (!(await this.more())) {
        if (this.buffer.length === 0) return null;
        throw damagedPackage();
      }
    }
    const bytes = this.buffer.subarray(0, n);
    this.buffer = this.buffer.subarray(n);
    return bytes;
  }

  // Hands the next n bytes to sink, piece by piece.
  async pass(n, sink) {
    let left = n;
    while (left > 0) {
      if (this.buffer.length === 0 && !(await this.more())) throw damagedPackage();
      const piece = this.buffer.subarray(0, Math.min(left, this.buffer.length));
      this.buffer = this.buffer.subarray(piece.length);
      left -= piece.length;
      sink(piece);
    }
  }

  async skip(n) {
    await this.pass(n, () => {});
  }

  close() {
    this.iterator.return?.();
  }
}

const BLOCK = 512;

function padding(size) {
  return (BLOCK - (size % BLOCK)) % BLOCK;
}

function textField(block, offset, length) {
  const field = block.subarray(offset, offset + length);
  const end = field.indexOf(0);
  return field.subarray(0, end < 0 ? length : end).toString('utf8');
}

// Octal, or base-256 when the first byte has its high bit set (GNU, for large sizes).
function numberField(block, offset, length) {
  const field = block.subarray(offset, offset + length);
  if (field[0] & 0x80) {
    let value = field[0] & 0x7f;
    for (const byte of field.subarray(1)) value = value * 256 + byte;
    if (!Number.isSafeInteger(value)) throw damagedPackage();
    return value;
  }
  const text = field.toString('latin1').replace(/[\0 ]+$/, '').replace(/^ +/, '');
  if (!/^[0-7]*$/.test(text)) throw damagedPackage();
  return text === '' ? 0 : parseInt(text, 8);
}

// The header block as { name, mode, size, type }, or null for an end-of-archive block.
function parseHeader(block) {
  if (block.every((byte) => byte === 0)) return null;
  let sum = 0;
  for (let i = 0; i < BLOCK; i += 1) sum += i >= 148 && i < 156 ? 0x20 : block[i];
  if (numberField(block, 148, 8) !== sum) throw damagedPackage();
  const name = textField(block, 0, 100);
  // POSIX ustar keeps a name prefix; the old GNU format ("ustar  ") uses that room otherwise.
  const prefix = block.toString('latin1', 257, 263) === 'ustar\0' ? textField(block, 345, 155) : '';
  return {
    name: prefix ? `${prefix}/${name}` : name,
    mode: numberField(block, 100, 8),
    size: numberField(block, 124, 12),
    type: String.fromCharCode(block[156]),
  };
}

// pax records "<length> <key>=<value>\n".
function parsePax(data) {
  const records = new Map();
  let at = 0;
  while (at < data.length) {
    const space = data.indexOf(0x20, at);
    const lengthText = space < 0 ? '' : data.toString('latin1', at, space);
    if (!/^[1-9][0-9]{0,7}$/.test(lengthText)) throw damagedPackage();
    const end = at + Number(lengthText);
    if (end > data.length || data[end - 1] !== 0x0a) throw damagedPackage();
    const record = data.subarray(space + 1, end - 1);
    const equals = record.indexOf(0x3d);
    if (equals < 1) throw damagedPackage();
    records.set(record.toString('utf8', 0, equals), record.toString('utf8', equals + 1));
    at = end;
  }
  return records;
}

const META_TYPES = new Set(['x', 'g', 'L', 'K']);

/**
 * The next real entry as { name, mode, size, type }, with pax "path"/"size" and GNU long
 * names applied, or null at the end of the archive. Its data is next in the reader.
 */
async function nextEntry(reader, tally, limits) {
  let pax = new Map();
  let longName = null;
  for (let metaHeaders = 0; ; metaHeaders += 1) {
    const block = await reader.read(BLOCK);
    const header = block && parseHeader(block);
    if (!header) return null;
    if (!META_TYPES.has(header.type)) {
      const size = pax.has('size') ? paxSize(pax.get('size')) : header.size;
      return { ...header, name: pax.get('path') ?? longName ?? header.name, size };
    }
    if (metaHeaders >= MAX_META_RUN || header.size > MAX_META_BYTES) throw damagedPackage();
    countBytes(tally, header.size, limits);
    const data = await reader.read(header.size + padding(header.size));
    if (data === null) throw damagedPackage();
    const content = data.subarray(0, header.size);
    if (header.type === 'x') pax = new Map([...pax, ...parsePax(content)]);
    // GNU long name: the name, then NUL padding. A NUL inside is left for the name check.
    if (header.type === 'L') longName = content.toString('utf8').replace(/\0+$/, '');
    // 'g' (pax global header) and 'K' (GNU long link target) carry nothing we use.
  }
}

function paxSize(text) {
  if (!/^[0-9]{1,15}$/.test(text)) throw damagedPackage();
  return Number(text);
}

function countBytes(tally, size, limits) {
  tally.bytes += size;
  if (tally.bytes > limits.maxUnpackedBytes) {
    refusePackage(`nội dung quá lớn khi giải nén (hơn ${formatSize(limits.maxUnpackedBytes)})`);
  }
}

// ---------------------------------------------------------------------------------------
// Unpacking into the staging folder

const REFUSED_TYPES = {
  1: 'liên kết cứng',
  2: 'liên kết tượng trưng',
  3: 'tệp thiết bị ký tự',
  4: 'tệp thiết bị khối',
  6: 'tệp FIFO',
};

function shownName(name) {
  return name === '' ? 'tên trống' : shown(name);
}

// The entry's path as relative parts; refuses absolute paths, "..", NUL bytes, empty names
// and top-level names this installer keeps for itself.
function safeParts(name) {
  const parts = name.split('/').filter((part) => part !== '' && part !== '.');
  const unsafe =
    name === '' ||
    name.includes('\0') ||
    name.startsWith('/') ||
    parts.includes('..') ||
    (parts.length > 0 &&
      (parts[0].startsWith(STAGING_PREFIX) || parts[0].startsWith(BACKUP_PREFIX) || parts[0] === VERSION_RECORD));
  if (unsafe) refusePackage(`mục không an toàn (${shownName(name)})`);
  return parts;
}

function makeFolders(staging, parts) {
  let folder = staging;
  for (const part of parts) {
    folder = path.join(folder, part);
    try {
      fs.mkdirSync(folder, { mode: 0o700 });
    } catch (error) {
      if (error.code === 'EEXIST' && fs.lstatSync(folder).isDirectory()) continue;
      throw error;
    }
    fs.chmodSync(folder, 0o755);
  }
}

function writeAll(fd, bytes) {
  let done = 0;
  while (done < bytes.length) done += fs.writeSync(fd, bytes, done, bytes.length - done);
}

const CREATE_FLAGS =
  fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW;

async function writeFile(reader, target, entry) {
  const fd = fs.openSync(target, CREATE_FLAGS, 0o600);
  try {
    await reader.pass(entry.size, (piece) => writeAll(fd, piece));
    fs.fchmodSync(fd, (entry.mode & 0o755) | 0o600);
  } finally {
    fs.closeSync(fd);
  }
}

async function unpackEntry(reader, entry, staging) {
  const parts = safeParts(entry.name);
  // Checked before any of its folders exists: a deeper tree would not be one that every
  // later run can name and clean up.
  if (parts.length > MAX_DEPTH) refusePackage(`mục nằm quá sâu (hơn ${MAX_DEPTH} cấp thư mục: ${shownName(entry.name)})`);
  const isFolder = entry.type === '5';
  try {
    if (isFolder) {
      makeFolders(staging, parts);
      await reader.skip(entry.size);
    } else {
      if (parts.length === 0) refusePackage(`mục không an toàn (${shownName(entry.name)})`);
      makeFolders(staging, parts.slice(0, -1));
      await writeFile(reader, path.join(staging, ...parts), entry);
    }
  } catch (error) {
    if (['EEXIST', 'ENOTDIR', 'EISDIR'].includes(error.code)) refusePackage(`mục trùng tên (${shownName(entry.name)})`);
    if (error.code === 'ENAMETOOLONG') refusePackage(`tên mục quá dài (${shownName(entry.name)})`);
    throw error;
  }
  await reader.skip(padding(entry.size));
}

// Unpacks the gzip'd tar in the file `archive` into `staging`, refusing it as a whole on the
// first entry that is not a safe regular file or folder, or when a limit is passed.
async function unpack(archive, staging, limits) {
  const gunzip = zlib.createGunzip();
  const source = fs.createReadStream(archive);
  source.on('error', (error) => gunzip.destroy(error));
  source.pipe(gunzip);
  const reader = new ByteReader(gunzip);
  const tally = { entries: 0, bytes: 0 };
  try {
    for (;;) {
      const entry = await nextEntry(reader, tally, limits);
      if (!entry) return;
      if (REFUSED_TYPES[entry.type]) refusePackage(`${REFUSED_TYPES[entry.type]} (${shownName(entry.name)})`);
      if (!['0', '\0', '5'].includes(entry.type)) {
        refusePackage(`mục thuộc loại không được hỗ trợ (${shownName(entry.name)})`);
      }
      tally.entries += 1;
      if (tally.entries > limits.maxEntries) {
        refusePackage(`quá nhiều mục (hơn ${grouped(limits.maxEntries)})`);
      }
      countBytes(tally, entry.size, limits);
      await unpackEntry(reader, entry, staging);
    }
  } finally {
    reader.close();
    gunzip.destroy();
  }
}

// ---------------------------------------------------------------------------------------
// Helper home: recovery, staging, swap

function exists(file) {
  try {
    fs.lstatSync(file);
    return true;
  } catch (error) {
    if (error.code === 'ENOENT') return false;
    throw error;
  }
}

// The names in the current folder that are folders; everything else in it is removed.
function clearFilesHere() {
  const folders = [];
  for (const entry of fs.readdirSync('.', { withFileTypes: true })) {
    if (entry.isDirectory()) folders.push(entry.name);
    else fs.unlinkSync(entry.name);
  }
  return folders;
}

// Enters the folder `name` of the current folder, making sure that what was entered is
// that folder itself and not something a symbolic link, put there meanwhile, leads to.
function enterFolder(name) {
  const changed = () => fail(EXIT.disk, 'Không dọn được thư mục cài ZEL Helper: một thư mục bị thay đổi trong lúc xóa.');
  const seen = fs.lstatSync(name);
  if (!seen.isDirectory()) changed();
  process.chdir(name);
  const entered = fs.statSync('.');
  if (entered.dev !== seen.dev || entered.ino !== seen.ino) changed();
}

/**
 * Removes a file or a whole folder tree, of any depth. fs.rmSync recurses once per level
 * and names every entry by its full path, so a few thousand levels overflow its stack and a
 * path longer than PATH_MAX cannot be named at all. This walk instead steps into each
 * folder and names entries relative to it, keeping only the pending folder names of each
 * level. The working folder is put back before it returns.
 */
function remove(file) {
  let info;
  try {
    info = fs.lstatSync(file);
  } catch (error) {
    if (error.code === 'ENOENT') return;
    throw error;
  }
  if (!info.isDirectory()) {
    fs.unlinkSync(file);
    return;
  }
  let back = '/';
  try {
    back = process.cwd();
  } catch {
    // The working folder is gone; nothing relies on it, so "/" will do afterwards.
  }
  try {
    enterFolder(file);
    const levels = [{ name: null, pending: clearFilesHere() }];
    while (levels.length > 0) {
      const level = levels.at(-1);
      if (level.pending.length > 0) {
        const name = level.pending.pop();
        enterFolder(name);
        levels.push({ name, pending: clearFilesHere() });
        continue;
      }
      levels.pop();
      if (levels.length > 0) {
        process.chdir('..');
        fs.rmdirSync(level.name);
      }
    }
  } finally {
    try {
      process.chdir(back);
    } catch {
      process.chdir('/');
    }
  }
  fs.rmdirSync(file);
}

// Undoes what an interrupted run left: puts back an earlier entry moved aside whose
// replacement never arrived, drops other moved-aside copies and staging folders.
function recoverEarlierRun(home) {
  let restored = false;
  for (const name of fs.readdirSync(home)) {
    const file = path.join(home, name);
    if (name.startsWith(STAGING_PREFIX)) {
      // Each run works in a fresh folder of its own, so one that cannot be removed is
      // left for a later run rather than stopping this one.
      try {
        remove(file);
      } catch {
        // left as it is
      }
    } else if (name.startsWith(BACKUP_PREFIX)) {
      const target = path.join(home, name.slice(BACKUP_PREFIX.length));
      if (name.length > BACKUP_PREFIX.length && !exists(target)) {
        fs.renameSync(file, target);
        restored = true;
      } else {
        remove(file);
      }
    }
  }
  if (restored) progress('Đã khôi phục bản ZEL Helper trước đó');
}

// Replaces each top-level entry of the home by the staged one. Between the two renames the
// earlier entry exists as ".truoc-<name>", which recoverEarlierRun puts back if need be.
function moveIntoPlace(home, staging) {
  for (const name of fs.readdirSync(staging)) {
    const target = path.join(home, name);
    const backup = path.join(home, `${BACKUP_PREFIX}${name}`);
    remove(backup);
    const hadEarlier = exists(target);
    if (hadEarlier) fs.renameSync(target, backup);
    try {
      fs.renameSync(path.join(staging, name), target);
    } catch (error) {
      if (hadEarlier) fs.renameSync(backup, target);
      throw error;
    }
    try {
      remove(backup);
    } catch {
      // The new entry is in place; the next run removes what is left of the old one.
    }
  }
}

// ---------------------------------------------------------------------------------------
// Main

// What end() needs to know: the work folder to remove, and whether it already ran.
const state = { work: null, ended: false };

async function install(argv, env) {
  const { home, url } = readArguments(argv);
  const limits = readLimits(env);
  const deadline = Date.now() + limits.timeoutMs;
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  recoverEarlierRun(home);
  const trustedKey = readTrustedKey(TRUSTED_KEY_FILE);
  const common = { deadline, timeLimitMs: limits.timeoutMs, stallMs: limits.stallMs, env };

  progress('Đang tải chữ ký của gói…');
  const signature = Buffer.concat(
    await download(signatureUrl(url), { ...common, subject: SIGNATURE, maxBytes: MAX_SIGNATURE_BYTES }),
  );
  // What this run writes stays in one work folder inside the home: the package as it
  // arrives (hashed on the way, so memory stays small whatever its size), then its
  // content. Nothing in it is unpacked before the signature holds.
  state.work = fs.mkdtempSync(path.join(home, STAGING_PREFIX));
  const archive = path.join(state.work, 'goi.tgz');
  const staging = path.join(state.work, 'noi-dung');
  progress('Đang tải gói ZEL Helper…');
  const digest = crypto.createHash('blake2b512');
  const fd = fs.openSync(archive, CREATE_FLAGS, 0o600);
  try {
    await download(url, {
      ...common,
      subject: PACKAGE,
      maxBytes: limits.maxPackageBytes,
      onData: downloadProgress(),
      sink: (chunk) => {
        digest.update(chunk);
        writeAll(fd, chunk);
      },
    });
  } finally {
    fs.closeSync(fd);
  }

  progress('Đang kiểm tra chữ ký…');
  const version = verifyPackage(trustedKey, signature, digest.digest(), installedVersion(home));
  progress('Chữ ký hợp lệ');

  progress('Đang giải nén…');
  fs.mkdirSync(staging, { mode: 0o700 });
  await unpack(archive, staging, limits);

  progress('Đang đặt ZEL Helper vào chỗ…');
  moveIntoPlace(home, staging);
  recordVersion(home, state.work, version);
  remove(state.work);
  state.work = null;
  progress('Đã cài ZEL Helper');
}

function diskReason(code) {
  switch (code) {
    case 'ENOSPC':
      return 'ổ đĩa đã đầy';
    case 'EDQUOT':
      return 'đã hết hạn mức dung lượng';
    case 'EACCES':
    case 'EPERM':
      return 'không có quyền ghi';
    case 'EROFS':
      return 'ổ đĩa chỉ cho đọc';
    default:
      return `lỗi ${shown(code)}`;
  }
}

function describeFailure(error) {
  if (error instanceof InstallError) return { code: error.exitCode, message: error.message };
  if (typeof error?.code === 'string' && typeof error?.syscall === 'string') {
    return { code: EXIT.disk, message: `Không ghi được ZEL Helper vào thư mục cài: ${diskReason(error.code)}.` };
  }
  return { code: EXIT.internal, message: 'Không cài được ZEL Helper do một lỗi không lường trước.' };
}

// Removes the work folder, writes the final line (on failure) and exits.
function end(error) {
  if (state.ended) return;
  state.ended = true;
  if (state.work) {
    try {
      remove(state.work);
    } catch {
      // The next run removes it.
    }
  }
  if (!error) process.exit(EXIT.ok);
  const { code, message } = describeFailure(error);
  process.stderr.write(`${shown(message, 400)}\n`);
  process.exit(code);
}

process.stdout.on('error', () => {});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () =>
    end(new InstallError(EXIT.stopped, 'Đã dừng cài ZEL Helper giữa chừng, bản trước vẫn được giữ nguyên.')),
  );
}
install(process.argv.slice(2), process.env).then(() => end(null), end);

// End-to-end tests of who counts as the helper: a program of another user of the machine
// listening on a helper port, answering /health exactly like the helper, must neither be
// taken for it nor be sent what the page forwards. The real binary runs under Xvfb inside
// the private namespaces of sandbox.sh (as root); the stranger runs as user 65534 through
// setpriv, and reports every connection and every byte it receives.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/helper_peer.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import { launchApp, waitUntil } from './lib/app.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { installFixture, killProcess } from './lib/helper.mjs';
import { useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const STRANGER_UID = 65534;
const FOREIGN_TEXT = 'Không chuyển tiếp: chương trình trên cổng này không thuộc người dùng hiện tại';
const TEXT_META = (status) => `{"headers":{"content-type":"text/plain; charset=utf-8"},"status":${status}}`;

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report, calls, call } = suite;

// Answers every request on the port with a helper's health answer, and prints a line for
// each connection it accepts and each one that closes, with the bytes it received.
const STRANGER = `
const net = require('node:net');
const [host, port] = process.argv.slice(1);
const answer = JSON.stringify({ app: 'zel-helper', version: 'stranger' });
const server = net.createServer((socket) => {
  let bytes = 0;
  let text = '';
  console.log('accepted');
  socket.on('data', (data) => {
    bytes += data.length;
    text += data.toString('latin1');
    if (text.includes('\\r\\n\\r\\n')) {
      socket.end('HTTP/1.1 200 OK\\r\\ncontent-type: application/json\\r\\ncontent-length: ' + answer.length +
        '\\r\\nconnection: close\\r\\n\\r\\n' + answer);
    }
  });
  socket.on('error', () => {});
  socket.on('close', () => console.log('closed ' + bytes));
});
server.listen(Number(port), host, () => console.log('listening'));
`;

/** Starts the stranger as another user on `host`:`port`; ends it with the test. */
async function startStranger(t, host, port) {
  const proc = spawn(
    'setpriv',
    [`--reuid=${STRANGER_UID}`, `--regid=${STRANGER_UID}`, '--clear-groups', process.execPath, '-e', STRANGER, host, String(port)],
    { stdio: ['ignore', 'pipe', 'pipe'], cwd: '/' },
  );
  const seen = { accepted: 0, closed: 0, bytes: 0, listening: false, stderr: '' };
  let pending = '';
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (d) => {
    pending += d;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      if (line === 'listening') seen.listening = true;
      else if (line === 'accepted') seen.accepted += 1;
      else if (line.startsWith('closed ')) {
        seen.closed += 1;
        seen.bytes += Number(line.slice(7));
      }
    }
  });
  proc.stderr.on('data', (d) => (seen.stderr += d));
  const exited = new Promise((r) => proc.once('exit', r));
  t.after(async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGKILL');
      await exited;
    }
  });
  await Promise.race([
    waitUntil(() => seen.listening, { what: `the stranger to listen on ${host}:${port}` }),
    exited.then((code) => {
      throw new Error(`the stranger ended (${code}): ${seen.stderr.trim()}`);
    }),
  ]);
  return {
    seen,
    /** Resolves once every connection the stranger took so far has closed. */
    settled: () => waitUntil(() => seen.accepted === seen.closed && seen.accepted, { what: 'the stranger\'s connections to close' }),
  };
}

/** GET /health straight from the test, as any program of the machine may ask. */
function health(port) {
  return new Promise((resolvePromise, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/health', agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolvePromise({ status: res.statusCode, body: JSON.parse(body) }));
    });
    request.on('error', reject);
  });
}

async function start(t, profile) {
  profile.writeRecord('app');
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display });
  t.after(() => app.stop());
  const page = await report(app, () => true, { since });
  assert.equal(page.href, APP_ORIGIN, 'the first page is on the app host');
  return { app, page };
}


function forward(url, { method = 'GET', body = { $bytes: [] } } = {}) {
  return { command: 'helper_http', args: body, headers: { 'x-zelh-url': url, 'x-zelh-method': method } };
}

function decode(result) {
  assert.equal(result.ok, true, `helper_http failed: ${JSON.stringify(result)}`);
  const bytes = Buffer.from(result.value);
  const length = bytes.readUInt32BE(0);
  const metaText = bytes.subarray(4, 4 + length).toString('utf8');
  return { bytes, length, metaText, meta: JSON.parse(metaText), body: bytes.subarray(4 + length) };
}

async function status(app, page) {
  const result = await call(app, page, { command: 'helper_status' });
  assert.equal(result.ok, true, JSON.stringify(result));
  return result.value;
}

describe('a helper port held by another user', () => {
  const canSwitchUser = process.getuid?.() === 0 && spawnSync('setpriv', ['--version']).status === 0;
  // A listener on 127.0.0.1, and one on every address of both families, whose IPv4
  // connections the system lists among the IPv6 sockets.
  const strangers = [
    { name: 'listening on 127.0.0.1', host: '127.0.0.1' },
    { name: 'listening on every address of both families', host: '::' },
  ];
  for (const kind of strangers) {
    test(`${kind.name}: not the helper, and sent nothing`, { timeout: TEST_TIMEOUT, skip: !canSwitchUser && 'needs root and setpriv to run a program as another user' }, async (t) => {
      const stranger = await startStranger(t, kind.host, 4488);
      // By its answer alone the stranger would pass for the helper.
      assert.deepEqual(await health(4488), { status: 200, body: { app: 'zel-helper', version: 'stranger' } });
      await stranger.settled();
      const before = stranger.seen.bytes;

      const profile = freshProfile();
      const { app, page } = await start(t, profile);
      const nothing = await status(app, page);
      assert.equal(nothing.running, null, 'the stranger does not count as a running helper');
      assert.equal(nothing.managed, false);

      // Installed and wanted: the application starts its own helper, which takes the next port.
      installFixture(profile);
      assert.deepEqual(await call(app, page, { command: 'helper_keep', args: { on: true } }), { ok: true, promise: true, value: null });
      const running = await waitUntil(async () => (await status(app, page)).running, { what: 'the own helper to answer' });
      assert.deepEqual(running, { port: 4489, version: '1.0.0-test' });
      const env = JSON.parse(decode(await call(app, page, forward('http://127.0.0.1:4489/env'))).body.toString('utf8'));
      t.after(() => killProcess(env.pid));
      assert.equal((await status(app, page)).managed, true);

      // Pairing data for the stranger's port is refused before a byte of it goes out.
      const secret = [...Buffer.from('{"pairKey":"secret"}')];
      const [pairing, asked] = await calls(app, page, [
        forward('http://127.0.0.1:4488/pair', { method: 'POST', body: { $bytes: secret } }),
        forward('http://127.0.0.1:4488/health'),
      ]);
      for (const [what, result] of [['the pairing request', pairing], ['the health request', asked]]) {
        const answer = decode(result);
        assert.equal(answer.metaText, TEXT_META(403), what);
        assert.deepEqual([...answer.bytes.subarray(0, 4)], [0, 0, 0, 0x45], `${what}: the refusal's 69-byte meta block`);
        assert.equal(answer.body.toString('utf8'), FOREIGN_TEXT, what);
      }
      const own = decode(await call(app, page, forward('http://127.0.0.1:4489/health')));
      assert.equal(own.meta.status, 200, 'the own helper is still reached');

      await stranger.settled();
      assert.ok(stranger.seen.accepted > 1, 'the application did connect to the stranger');
      assert.equal(stranger.seen.bytes, before, 'no byte from the application reached the stranger');
    });
  }
});

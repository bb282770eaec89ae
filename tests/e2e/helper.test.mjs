// End-to-end tests of the helper commands: helper_http forwarding one exchange to a helper
// on the loopback interface, and helper_status, helper_keep and helper_key. The real binary
// runs under Xvfb inside the private namespaces of sandbox.sh; the pages on the app host
// call the commands through window.__APP_SHELL__, and the helper is the reference fixture
// (tests/fixtures/helper/index.mjs), a real Node.js process on the namespace's own loopback.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/helper.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitUntil } from './lib/app.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { helperPaths, installFixture, listening, processEnded, startFixture } from './lib/helper.mjs';
import { cmd, useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const REFUSAL_TEXT = 'Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488–4496)';
const TEXT_META = (status) => `{"headers":{"content-type":"text/plain; charset=utf-8"},"status":${status}}`;
const LOST_PREFIX = 'Mất kết nối ZEL Helper: ';

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report, calls, call } = suite;

/** A running application on `profile`, opened on the app host, and its first page's report. */
async function start(t, { profile = freshProfile(), env = {} } = {}) {
  profile.writeRecord('app');
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, env });
  t.after(() => app.stop());
  const page = await report(app, () => true, { since });
  assert.equal(page.href, APP_ORIGIN, 'the first page is on the app host');
  return { app, profile, page };
}

/**
 * A helper_http call. `url`, `method` and `headers` become the x-zelh-* headers when they
 * are not undefined; `headers` may be given as an object (sent as JSON) or as raw text.
 */
function forward({ url, method, headers, body = { $bytes: [] } } = {}) {
  const h = {};
  if (url !== undefined) h['x-zelh-url'] = url;
  if (method !== undefined) h['x-zelh-method'] = method;
  if (headers !== undefined) h['x-zelh-headers'] = typeof headers === 'string' ? headers : JSON.stringify(headers);
  return { command: 'helper_http', args: body, headers: h };
}

/** Splits a helper_http answer into its length prefix, meta text, meta object and body. */
function decode(result) {
  assert.equal(result.ok, true, `helper_http failed: ${JSON.stringify(result)}`);
  const bytes = Buffer.from(result.value);
  assert.ok(bytes.length >= 4, 'the answer holds at least its length prefix');
  const length = bytes.readUInt32BE(0);
  assert.ok(4 + length <= bytes.length, 'the meta block fits in the answer');
  const metaText = bytes.subarray(4, 4 + length).toString('utf8');
  const meta = JSON.parse(metaText);
  assert.deepEqual(Object.keys(meta), ['headers', 'status'], 'the meta block holds headers, then status');
  const names = Object.keys(meta.headers);
  assert.deepEqual(names, [...names].sort(), 'header names are in byte order');
  for (const name of names) assert.equal(name, name.toLowerCase(), `header name ${name} is lower-case`);
  return { bytes, length, metaText, meta, status: meta.status, headers: meta.headers, body: bytes.subarray(4 + length) };
}

/** What the reference helper's /echo saw of a forwarded request. */
function echoed(answer) {
  assert.equal(answer.status, 200, `echo answered: ${answer.body.toString('utf8')}`);
  const seen = JSON.parse(answer.body.toString('utf8'));
  return { ...seen, body: Buffer.from(seen.body, 'base64') };
}

function assertRefused(answer, what) {
  assert.equal(answer.metaText, TEXT_META(403), what);
  assert.equal(answer.length, 69, what);
  assert.deepEqual([...answer.bytes.subarray(0, 4)], [0x00, 0x00, 0x00, 0x45], what);
  assert.equal(answer.body.toString('utf8'), REFUSAL_TEXT, what);
}

describe('helper_http', () => {
  // Helpers on 4490 and 4496 (the range's last port); 4489 stays free for "no helper".
  const MAIN = 4490;
  const LAST = 4496;
  const SILENT = 4489;
  let app;
  let page;

  // The suite's fixtures and application live as long as the suite, not one test.
  const cleanups = [];
  const suite = { after: (fn) => cleanups.push(fn) };
  before(async () => {
    await startFixture(suite, MAIN);
    await startFixture(suite, LAST);
    ({ app, page } = await start(suite));
  });
  after(async () => {
    for (const fn of cleanups.reverse()) await fn();
  });

  const at = (path, port = MAIN) => `http://127.0.0.1:${port}${path}`;

  test('targets other than 127.0.0.1 on 4488–4496 are refused with the fixed 403 text', { timeout: TEST_TIMEOUT }, async () => {
    // Each of these would reach a listening helper were the check loose: the fixture on
    // 4490 and 4496 answers, and localhost resolves to the loopback.
    const cases = [
      { name: 'host name instead of the address', url: 'http://localhost:4488/' },
      { name: 'localhost on a listening port', url: `http://localhost:${MAIN}/echo` },
      { name: 'no port', url: 'http://127.0.0.1/x' },
      { name: 'port below the range', url: 'http://127.0.0.1:4487/' },
      { name: 'port above the range', url: 'http://127.0.0.1:4497/' },
      { name: 'the address as user information', url: `http://127.0.0.1:${MAIN}@evil.example/` },
      { name: 'another loopback address', url: `http://127.0.0.2:${MAIN}/echo` },
      // Text answers never carry the CORS header, even when the page sent an origin.
      { name: 'refused with an origin header', url: 'http://localhost:4488/', headers: { origin: APP_ORIGIN.slice(0, -1) } },
    ];
    const results = await calls(app, page, cases.map((c) => forward({ url: c.url, headers: c.headers })));
    cases.forEach((c, i) => assertRefused(decode(results[i]), c.name));

    const [last] = await calls(app, page, [forward({ url: at('/health', LAST) })]);
    const answer = decode(last);
    assert.equal(answer.status, 200, 'the range\'s last port is forwarded');
    assert.equal(JSON.parse(answer.body.toString('utf8')).app, 'zel-helper');
  });

  test('the target is rebuilt as plain http on the given port, path and query', { timeout: TEST_TIMEOUT }, async () => {
    const [https, noPath, plain] = await calls(app, page, [
      forward({ url: `https://127.0.0.1:${MAIN}/echo/x?y=1` }),
      forward({ url: `http://127.0.0.1:${MAIN}` }),
      forward({ url: `http://user:pw@127.0.0.1:${MAIN}/echo?q=a%20b#frag` }),
    ]);
    const seen = echoed(decode(https));
    assert.equal(seen.method, 'GET', 'without x-zelh-method the method is GET');
    assert.equal(seen.url, '/echo/x?y=1');
    assert.equal(seen.headers.host, `127.0.0.1:${MAIN}`);

    // The fixture names the request target it could not route.
    const root = decode(noPath);
    assert.equal(root.status, 404);
    assert.equal(root.body.toString('utf8'), 'not found: /');

    const rest = echoed(decode(plain));
    assert.equal(rest.url, '/echo?q=a%20b', 'no fragment is sent');
    assert.equal(rest.headers.authorization, undefined, 'user information is not carried over');
  });

  test('methods: kept as written, and invalid ones refused before anything is sent', { timeout: TEST_TIMEOUT }, async () => {
    const [lower, put, empty, noUrl, badUrl, badHeaderName] = await calls(app, page, [
      forward({ url: at('/echo'), method: 'post' }),
      forward({ url: at('/echo'), method: 'PUT' }),
      forward({ url: at('/echo'), method: '' }),
      forward({}),
      forward({ url: `http://127.0.0.1:${MAIN}/é` }),
      forward({ url: at('/echo'), headers: { 'bad name': 'x' } }),
    ]);
    // Node's parser refuses a lower-case method; the fixture then reports the raw request line.
    const lowerAnswer = decode(lower);
    assert.equal(lowerAnswer.status, 400);
    assert.equal(JSON.parse(lowerAnswer.body.toString('utf8')).method, 'post', 'the method reaches the helper lower-case');
    assert.equal(echoed(decode(put)).method, 'PUT');

    assert.equal(empty.ok, false);
    assert.equal(empty.error, 'invalid HTTP method');
    assert.equal(noUrl.ok, false);
    assert.equal(noUrl.error, 'thiếu x-zelh-url');
    // The page's own fetch layer may already refuse a header value outside ASCII; either
    // way the call must fail and nothing may be forwarded.
    assert.equal(badUrl.ok, false, 'a target outside visible ASCII is refused');
    assert.equal(badHeaderName.ok, false);
    assert.equal(badHeaderName.error, 'invalid HTTP header name');
  });

  test('extra headers: unusable JSON is ignored, framing headers are dropped, the rest is sent', { timeout: TEST_TIMEOUT }, async () => {
    const ignored = [
      { name: 'not JSON', headers: 'x-probe: 1' },
      { name: 'a numeric member', headers: '{"x-probe":1}' },
      { name: 'text after the object', headers: '{"x-probe":"1"} {}' },
      { name: 'an array', headers: '["x-probe","1"]' },
    ];
    const results = await calls(app, page, ignored.map((c) => forward({ url: at('/echo'), headers: c.headers })));
    ignored.forEach((c, i) => {
      const seen = echoed(decode(results[i]));
      assert.equal(seen.headers['x-probe'], undefined, `${c.name}: no extra header is sent`);
    });

    const sent = {
      HOST: 'evil.example',
      'Content-Length': '99',
      Connection: 'close',
      'Accept-Encoding': 'gzip',
      'X-Probe': 'kept',
    };
    const body = [0x7a, 0x65, 0x6c];
    const seen = echoed(decode(await call(app, page, forward({ url: at('/echo'), method: 'POST', headers: sent, body: { $bytes: body } }))));
    assert.equal(seen.headers['x-probe'], 'kept');
    assert.ok(seen.rawHeaders.some(([name]) => name === 'x-probe'), 'names are sent lower-case');
    for (const [name, value] of Object.entries(sent).slice(0, 4)) {
      assert.ok(
        !seen.rawHeaders.some(([n, v]) => n.toLowerCase() === name.toLowerCase() && v === value),
        `${name}: ${value} is not forwarded (seen: ${JSON.stringify(seen.rawHeaders)})`,
      );
    }
    assert.equal(seen.headers.host, `127.0.0.1:${MAIN}`);
    assert.equal(seen.headers['content-length'], String(body.length), 'the length is that of the body sent');
    assert.deepEqual([...seen.body], body);
  });

  test('an origin header is answered with access-control-allow-origin unless the helper set one', { timeout: TEST_TIMEOUT }, async () => {
    const origin = 'https://app.zel.test';
    const [plain, own, none] = await calls(app, page, [
      forward({ url: at('/echo'), headers: { Origin: origin } }),
      forward({ url: at('/cors'), headers: { origin } }),
      forward({ url: at('/echo') }),
    ]);
    const answer = decode(plain);
    assert.equal(answer.headers['access-control-allow-origin'], origin);
    assert.equal(echoed(answer).headers.origin, origin, 'the origin header reaches the helper');
    const names = Object.keys(answer.headers).filter((n) => n.startsWith('access-control-'));
    assert.deepEqual(names, ['access-control-allow-origin'], 'no other CORS header is added');

    assert.equal(decode(own).headers['access-control-allow-origin'], 'https://helper.example');
    assert.equal(decode(none).headers['access-control-allow-origin'], undefined);
  });

  test('bodies: raw bytes unchanged, JSON as compact text in key order, null as nothing', { timeout: TEST_TIMEOUT }, async () => {
    const raw = [0, 1, 2, 0x7f, 0x80, 0xc3, 0x28, 0xfe, 0xff, 0x0d, 0x0a, 0];
    const cases = [
      { name: 'raw bytes', body: { $bytes: raw }, expect: Buffer.from(raw) },
      { name: 'object with b then a', body: { b: 1, a: [true, null, 'x y'] }, expect: Buffer.from('{"a":[true,null,"x y"],"b":1}') },
      { name: 'empty object', body: {}, expect: Buffer.from('{}') },
      { name: 'null', body: null, expect: Buffer.alloc(0) },
    ];
    const results = await calls(app, page, cases.map((c) => forward({ url: at('/echo'), method: 'POST', body: c.body })));
    cases.forEach((c, i) => {
      const seen = echoed(decode(results[i]));
      assert.deepEqual(seen.body, c.expect, c.name);
    });
  });

  test('helper answers are passed on as they are, with framing headers removed', { timeout: TEST_TIMEOUT }, async () => {
    const [redirect, cookies, chunked, noHeaders, error, big] = await calls(app, page, [
      forward({ url: at('/redirect') }),
      forward({ url: at('/cookies') }),
      forward({ url: at('/chunked') }),
      forward({ url: at('/no-headers') }),
      forward({ url: at('/status/503') }),
      forward({ url: at('/bytes/70000') }),
    ]);

    const moved = decode(redirect);
    assert.equal(moved.status, 302, 'the redirect is not followed');
    assert.equal(moved.headers.location, '/echo');
    assert.equal(moved.body.toString('utf8'), 'moved');

    assert.equal(decode(cookies).headers['set-cookie'], 'b=2', 'of two set-cookie fields the last wins');

    const parts = decode(chunked);
    assert.equal(parts.status, 200);
    assert.equal(parts.body.toString('utf8'), 'part one|part two|part three');
    assert.equal(parts.headers['transfer-encoding'], undefined);
    assert.equal(parts.headers['content-length'], undefined);

    const empty = decode(noHeaders);
    assert.deepEqual(
      empty.bytes,
      Buffer.concat([Buffer.from([0, 0, 0, 0x1b]), Buffer.from('{"headers":{},"status":204}')]),
      'a 204 without header fields is exactly its 27-byte meta block',
    );

    const failed = decode(error);
    assert.equal(failed.status, 503, 'an error status is an ordinary answer');
    assert.equal(failed.body.toString('utf8'), 'status 503');

    const bytes = decode(big);
    assert.equal(bytes.body.length, 70000);
    assert.ok(bytes.body.every((b, i) => b === i % 251), 'the body arrives unchanged');
    assert.equal(bytes.headers['content-length'], undefined);
    assert.equal(bytes.headers['content-type'], 'application/octet-stream');
  });

  test('no helper listening: a 502 text answer', { timeout: TEST_TIMEOUT }, async () => {
    assert.equal(await listening(SILENT), false, `nothing listens on ${SILENT}`);
    const answer = decode(await call(app, page, forward({ url: at('/echo', SILENT), headers: { origin: 'https://app.zel.test' } })));
    assert.equal(answer.metaText, TEXT_META(502), 'a text answer, without the CORS header');
    const text = answer.body.toString('utf8');
    assert.ok(text.startsWith(LOST_PREFIX), `body: ${text}`);
    assert.ok(text.length > LOST_PREFIX.length, 'the client\'s description follows the fixed text');
    assert.ok(app.running, 'the application is still running');
  });
});

describe('helper_http with proxy settings in the environment', () => {
  test('proxies pointing at a closed port change nothing: the exchange goes to 127.0.0.1 directly', { timeout: TEST_TIMEOUT }, async (t) => {
    await startFixture(t, 4492);
    const closed = 'http://127.0.0.1:9';
    const proxies = {};
    for (const name of ['HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY']) {
      proxies[name] = closed;
      proxies[name.toLowerCase()] = closed;
    }
    // The site's pages themselves must load, whatever the web engine makes of the proxies.
    proxies.NO_PROXY = proxies.no_proxy = 'zel.test,.zel.test';
    const { app, page } = await start(t, { env: proxies });
    const [echo, refused, chunked] = await calls(app, page, [
      forward({ url: 'http://127.0.0.1:4492/echo?via=direct', method: 'POST', body: { $bytes: [1, 2, 3] } }),
      forward({ url: 'http://localhost:4492/echo' }),
      forward({ url: 'http://127.0.0.1:4492/chunked' }),
    ]);
    const seen = echoed(decode(echo));
    assert.equal(seen.url, '/echo?via=direct', 'a proxy would be sent the absolute URL');
    assert.equal(seen.headers.host, '127.0.0.1:4492');
    assert.deepEqual([...seen.body], [1, 2, 3]);
    assertRefused(decode(refused), 'still refused');
    assert.equal(decode(chunked).body.toString('utf8'), 'part one|part two|part three');
  });
});

describe('helper_status and helper_keep', () => {
  const MEMBERS = ['installed', 'installing', 'keep', 'legacy', 'managed', 'node', 'running'];

  async function status(app, page) {
    const result = await call(app, page, cmd('helper_status'));
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.deepEqual(Object.keys(result.value), MEMBERS, 'members in ascending order of their names');
    return result.value;
  }

  test('what the status tells with nothing, with a foreign helper, and with the package installed', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, page, profile } = await start(t);
    const nothing = await status(app, page);
    assert.deepEqual(
      { ...nothing, node: typeof nothing.node },
      { installed: false, installing: false, keep: false, legacy: false, managed: false, node: 'string', running: null },
    );
    assert.ok(existsSync(nothing.node), `node is a path that exists: ${nothing.node}`);

    // Started by someone else, on a port after three silent ones, and without a version.
    const foreign = await startFixture(t, 4491, { version: '' });
    const seen = await status(app, page);
    assert.deepEqual(seen.running, { port: 4491, version: null });
    assert.equal(seen.managed, false);
    assert.equal(seen.keep, false);
    await foreign.stop();

    installFixture(profile);
    const installed = await status(app, page);
    assert.equal(installed.installed, true);
    assert.equal(installed.running, null, 'installing the files starts nothing');
    assert.equal(installed.managed, false);
  });

  test('keep on starts the installed helper; keep off stops it', { timeout: TEST_TIMEOUT }, async (t) => {
    // Installed after the start, so that the start-up routine leaves it alone.
    const { app, page, profile } = await start(t);
    installFixture(profile);
    const paths = helperPaths(profile);
    let pid = null;
    t.after(() => {
      if (pid !== null && !processEnded(pid)) process.kill(pid, 'SIGKILL');
    });

    const [on] = await calls(app, page, [cmd('helper_keep', { on: true })]);
    assert.deepEqual(on, { ok: true, promise: true, value: null });
    const running = await waitUntil(async () => {
      const s = await status(app, page);
      return s.running ? s : null;
    }, { what: 'the started helper to answer' });
    assert.deepEqual(running.running, { port: 4488, version: '1.0.0-test' });
    assert.equal(running.managed, true);
    assert.equal(running.keep, true);

    // The helper's own view: started in its home, told that it is managed, and logging.
    const env = JSON.parse(decode(await call(app, page, forward({ url: 'http://127.0.0.1:4488/env' }))).body.toString('utf8'));
    pid = env.pid;
    assert.equal(env.cwd, paths.home);
    assert.equal(env.env.ZEL_HELPER_SUPERVISED, '0');
    assert.ok(env.env.ZEL_HELPER_MANAGED, 'a marker names the managing shell');
    await waitUntil(() => existsSync(paths.log) && readFileSync(paths.log, 'utf8').includes('listening on 127.0.0.1:4488'), {
      what: 'the helper\'s output in helper.log',
    });

    // A second "on" while the helper answers starts no other copy.
    assert.deepEqual(await call(app, page, cmd('helper_keep', { on: true })), { ok: true, promise: true, value: null });
    assert.equal(await listening(4489), false, 'no second copy took the next port');

    assert.deepEqual(await call(app, page, cmd('helper_keep', { on: false })), { ok: true, promise: true, value: null });
    await waitUntil(() => processEnded(pid), { what: `the helper process ${pid} to end` });
    const stopped = await status(app, page);
    assert.equal(stopped.managed, false);
    assert.equal(stopped.keep, false);
    assert.equal(stopped.running, null);
    assert.equal(stopped.installed, true);
  });

  test('keep off while this application holds no helper changes only the flag', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, page } = await start(t);
    const foreign = await startFixture(t, 4488);
    assert.deepEqual(await call(app, page, cmd('helper_keep', { on: true })), { ok: true, promise: true, value: null });
    const kept = await status(app, page);
    assert.equal(kept.keep, true);
    assert.equal(kept.managed, false, 'a helper already answered, so nothing was started');
    assert.equal(kept.running.port, 4488);

    assert.deepEqual(await call(app, page, cmd('helper_keep', { on: false })), { ok: true, promise: true, value: null });
    const off = await status(app, page);
    assert.equal(off.keep, false);
    assert.deepEqual(off.running, { port: 4488, version: '1.0.0-test' }, 'a helper the application did not start keeps running');
    assert.equal(processEnded(foreign.pid), false);
  });
});

describe('helper_key', () => {
  test('the pairing key is read from settings.json in ZEL_STUDIO_DATA', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    const data = join(profile.root, 'studio data');
    mkdirSync(data);
    // A configuration that names another folder: with ZEL_STUDIO_DATA set it is not read.
    const config = join(profile.root, 'config.json');
    writeFileSync(config, JSON.stringify({ dataDir: join(profile.root, 'elsewhere') }));
    const { app, page } = await start(t, { profile, env: { ZEL_STUDIO_DATA: data, ZEL_STUDIO_CONFIG: config } });
    const settings = join(data, 'settings.json');

    const key = '0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEFabcdef0123';
    assert.equal(key.length, 64);
    const cases = [
      { name: 'a valid key in mixed case', content: JSON.stringify({ pairKey: key, other: 1 }), expect: key },
      { name: '63 characters', content: JSON.stringify({ pairKey: key.slice(1) }), expect: null },
      { name: '65 characters', content: JSON.stringify({ pairKey: `${key}a` }), expect: null },
      { name: 'one non-hexadecimal character', content: JSON.stringify({ pairKey: `${key.slice(0, 63)}g` }), expect: null },
      { name: '64 characters, not all ASCII', content: JSON.stringify({ pairKey: `${key.slice(0, 62)}éa` }), expect: null },
      { name: 'a number', content: JSON.stringify({ pairKey: 1234 }), expect: null },
      { name: 'not JSON', content: `pairKey=${key}`, expect: null },
      { name: 'an array', content: JSON.stringify([key]), expect: null },
      { name: 'no file', content: undefined, expect: null },
    ];
    for (const c of cases) {
      if (c.content === undefined) rmSync(settings, { force: true });
      else writeFileSync(settings, c.content);
      assert.deepEqual(await call(app, page, cmd('helper_key')), { ok: true, promise: true, value: c.expect }, c.name);
    }
  });
});

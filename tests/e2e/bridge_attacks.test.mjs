// End-to-end tests of what a hostile page can do to the bridge: send the bridge scheme
// request bodies of every shape fetch can make, read events meant for another origin,
// and borrow a granted frame's bridge by relaxing document.domain. The attacker pages
// are the test site's own pages on an ungranted host (other.zel.test) and frames inside
// the app host's page; their code is sent to them as scripts.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/bridge_attacks.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { APP_ORIGIN, OTHER_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const UNSEALED = 'refused: the call was not made through the bridge object';

const suite = useSuite(() => {}, { helperPackage: null });
const { report, launch: start, navigate, addFrame, run } = suite;


// Sends one request of each body shape straight to the bridge scheme, the way a page
// can without the bridge object, and tells for each what came back.
const EVERY_BODY = `
  const shapes = {
    'string': () => 'x',
    'ArrayBuffer': () => new ArrayBuffer(4),
    'typed array': () => new Uint8Array([1, 2, 3]),
    'Blob': () => new Blob(['x']),
    'Blob typed text/plain': () => new Blob(['{}'], { type: 'text/plain' }),
    'File': () => new File(['x'], 'a.txt'),
    'FormData': () => { const f = new FormData(); f.append('a', 'b'); return f; },
    'FormData with a Blob': () => { const f = new FormData(); f.append('a', new Blob(['x'])); return f; },
    'URLSearchParams': () => new URLSearchParams('a=b'),
    'ReadableStream': () => new ReadableStream({ start(c) { c.enqueue(new Uint8Array([1])); c.close(); } }),
  };
  // With and without a content type that looks like the bridge's own.
  const types = [undefined, 'text/plain;charset=UTF-8', 'application/octet-stream;seal=0000'];
  const out = {};
  for (const [name, make] of Object.entries(shapes)) {
    for (const type of types) {
      const init = { method: 'POST', body: make(), duplex: 'half' };
      if (type) init.headers = { 'content-type': type };
      let seen;
      try {
        const res = await fetch('ipc://localhost/haptic', init);
        seen = res.status + ' ' + (await res.text());
      } catch (error) {
        seen = 'failed: ' + error.message;
      }
      out[name + (type ? ' as ' + type : '')] = seen;
    }
  }
  return out;
`;

describe('request bodies', () => {
  let echo;
  let echoed = [];
  before(async () => {
    // Stands in for the helper on a helper port: it answers with the body it was sent.
    echo = createServer((req, res) => {
      const parts = [];
      req.on('data', (c) => parts.push(c));
      req.on('end', () => {
        const body = Buffer.concat(parts);
        echoed.push({ type: req.headers['content-type'] ?? null, body: body.toString('latin1') });
        res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(body);
      });
    });
    await new Promise((resolve) => echo.listen(4490, '127.0.0.1', resolve));
  });
  after(() => echo?.close());

  test('no body shape from any caller ends the application', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    const framed = await addFrame(app, onApp, OTHER_ORIGIN);
    // A granted page's own fetch carries no seal, so its body is never read; an ungranted
    // caller is refused before that. The engine itself refuses to send a stream body.
    const refusedBy = (text) => (seen, name) =>
      seen === `403 ${JSON.stringify(text)}` || (name.startsWith('ReadableStream') && seen.startsWith('failed: '));
    const callers = [
      ['the app page', onApp, refusedBy(UNSEALED)],
      ['a cross-origin frame in it', framed, refusedBy('not allowed: haptic')],
      ['an ungranted top page', null, refusedBy('not allowed: haptic')],
    ];
    for (const [name, given, refused] of callers) {
      await t.test(name, async () => {
        const page = given ?? (await navigate(app, onApp, OTHER_ORIGIN));
        const results = await run(app, page, EVERY_BODY);
        assert.ok(app.running, `the application ended: ${app.describe()}`);
        const unexpected = Object.entries(results).filter(([shape, seen]) => !refused(seen, shape));
        assert.deepEqual(unexpected, [], 'every request is refused before its body is read');
      });
    }
    const back = await navigate(app, (await report(app, (r) => r.href === OTHER_ORIGIN && !r.framed)), APP_ORIGIN);
    assert.equal(
      await run(app, back, `return await window.__APP_SHELL__.invoke('haptic', { kind: 'tap' });`),
      null,
      'the application keeps answering',
    );
  });

  test('the bridge object sends Blob, File and FormData arguments as their bytes', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    echoed = [];
    const answers = await run(
      app,
      onApp,
      `
      const shell = window.__APP_SHELL__;
      const headers = { 'x-zelh-url': 'http://127.0.0.1:4490/echo', 'x-zelh-method': 'POST' };
      const form = new FormData();
      form.append('field', 'value');
      form.append('file', new Blob(['blob-part']), 'b.bin');
      const out = [];
      for (const body of [new Blob(['h\\u00e9llo']), new File([new Uint8Array([0, 255])], 'f.bin'), form]) {
        const bytes = await shell.invoke('helper_http', body, { headers });
        const meta = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
        out.push({ status: JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + meta))).status,
                   body: Array.from(bytes.subarray(4 + meta)) });
      }
      return out;
    `,
    );
    assert.deepEqual(answers.map((a) => a.status), [200, 200, 200]);
    assert.deepEqual(Buffer.from(answers[0].body).toString('utf8'), 'héllo');
    assert.deepEqual(answers[1].body, [0, 255]);
    const multipart = Buffer.from(answers[2].body).toString('latin1');
    assert.match(multipart, /name="field"\r\n\r\nvalue\r\n/);
    assert.match(multipart, /name="file"; filename="b.bin"[\s\S]*\r\n\r\nblob-part\r\n/);
    assert.equal(echoed.length, 3, 'the helper port got each body once');
  });

  test('a page that replaces globals after the bridge was set up cannot read its seal', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    const seen = await run(
      app,
      onApp,
      `
      const leaks = [];
      const look = (v) => { try { const t = JSON.stringify(v); if (/seal=/.test(t)) leaks.push(t); } catch {} };
      for (const name of ['signal', 'mode', 'headers', 'body', 'window', 'priority', 'referrer', 'integrity']) {
        Object.defineProperty(Object.prototype, name, { configurable: true, get() { look(this); return undefined; } });
      }
      const realFetch = window.fetch;
      window.fetch = (url, init) => { look(init); return realFetch(url, init); };
      const realThen = Promise.prototype.then;
      Promise.prototype.then = function (a, b) { look(this); return realThen.call(this, a, b); };
      const realHeaders = window.Headers;
      window.Headers = function (init) { look(init); return new realHeaders(init); };
      let answer;
      try { answer = await window.__APP_SHELL__.invoke('haptic', { kind: 'tap' }); } finally {
        Promise.prototype.then = realThen;
        for (const name of ['signal', 'mode', 'headers', 'body', 'window', 'priority', 'referrer', 'integrity'])
          delete Object.prototype[name];
      }
      return { answer, leaks };
    `,
    );
    assert.deepEqual(seen, { answer: null, leaks: [] });
  });
});

/**
 * Page code that listens to `event`, runs `tamper`, emits the event with `payload` and
 * returns what the listener got within three seconds.
 */
function listenAndEmit(event, payload, tamper = '') {
  return `
    const shell = window.__APP_SHELL__;
    const got = [];
    await shell.event.listen(${JSON.stringify(event)}, (e) => got.push(e));
    ${tamper}
    await shell.event.emit(${JSON.stringify(event)}, ${JSON.stringify(payload)});
    for (let i = 0; i < 60 && got.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    return got;
  `;
}

describe('events', () => {
  test('an ungranted top page framing the app host gets none of its events', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const other = await navigate(app, first, OTHER_ORIGIN);
    // The attacker's top page watches every way a delivery could reach its own code.
    await run(
      app,
      other,
      `
      window.__caught = [];
      const note = (how, v) => { try { window.__caught.push(how + ':' + JSON.stringify(v)); } catch {} };
      const get = Map.prototype.get;
      Map.prototype.get = function (k) { note('Map.get', k); const set = new Map(); set.set(1, (e) => note('handler', e)); return set; };
      Map.prototype.has = function () { return true; };
      Object.defineProperty(Object.prototype, 'leak-probe', { configurable: true, get() { note('proto', this); return { 1: (e) => note('handler', e) }; } });
      JSON.parse = ((parse) => function (text) { note('JSON.parse', text); return parse(text); })(JSON.parse);
      return true;
    `,
    );
    const framed = await addFrame(app, other, APP_ORIGIN);
    const got = await run(app, framed, listenAndEmit('leak-probe', 'pairing secret'));
    assert.deepEqual(got, [], 'events reach the top-level document only');
    const caught = await run(app, other, `return window.__caught.filter((c) => c.includes('secret') || c.includes('leak-probe'));`);
    assert.deepEqual(caught, [], 'the ungranted top page saw nothing of the event');
  });

  test('the granted top page still gets its events, also after a page tampered with Map and Object', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    const tamper = `
      Map.prototype.get = function () { return undefined; };
      Object.defineProperty(Object.prototype, 'probe', { configurable: true, get() { return undefined; } });`;
    const got = await run(app, onApp, listenAndEmit('probe', { n: 1 }, tamper));
    assert.deepEqual(got, [{ event: 'probe', payload: { n: 1 } }]);
  });
});

describe('document.domain', () => {
  test('a frame that shares a relaxed domain with the app page cannot call through its bridge', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    const framed = await addFrame(app, onApp, OTHER_ORIGIN);
    await run(app, onApp, `document.domain = 'zel.test'; return document.domain;`);
    const borrowed = await run(
      app,
      framed,
      `
      document.domain = 'zel.test';
      let shell;
      try { shell = window.parent.__APP_SHELL__; } catch (error) { return { reached: false, error: String(error) }; }
      try {
        return { reached: true, value: await shell.invoke('haptic', { kind: 'tap' }) };
      } catch (error) {
        return { reached: true, error: String(error) };
      }
    `,
    );
    // Where the engine lets the frames script each other, the relaxed page's bridge
    // refuses; where it does not, there is nothing to borrow.
    if (borrowed.reached) assert.deepEqual(borrowed, { reached: true, error: 'not allowed: haptic' });
    const own = await run(app, onApp, `try { return await window.__APP_SHELL__.invoke('haptic', { kind: 'tap' }); } catch (e) { return String(e); }`);
    assert.equal(own, 'not allowed: haptic', 'a page that relaxed its domain has given up its bridge');
    assert.ok(borrowed.reached, 'the engine let the frames reach each other; the check above is the one that matters');
  });
});

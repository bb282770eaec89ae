// End-to-end tests of what a hostile page can do to the bridge: send the bridge scheme
// request bodies of every shape fetch can make, read events meant for another origin,
// and borrow a granted frame's bridge by relaxing document.domain. The attacker pages
// are the test site's own pages on an ungranted host (other.zel.test) and frames inside
// the app host's page; their code is sent to them as scripts.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/bridge_attacks.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { APP_ORIGIN, OTHER_ORIGIN, SITE_ORIGIN } from './lib/site.mjs';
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

// Page code that bends every built-in the bridge could use and records any value that
// passes through one of them carrying the seal. `armSpecies` makes Promise.prototype's
// species, for the duration of one synchronous call, a constructor that answers every
// `then` with a page-made Blob posing as bytes (an own `length`).
const BEND_BUILT_INS = `
  const realStringify = JSON.stringify, realApply = Reflect.apply, realTest = RegExp.prototype.test;
  window.__leaks = window.__leaks || [];
  const look = (v) => {
    try {
      const t = typeof v === 'string' ? v : realStringify(v);
      if (t && t.indexOf('seal=') >= 0) window.__leaks.push(t.slice(0, 200));
    } catch {}
  };
  const wrap = (owner, name) => {
    const real = owner[name];
    if (typeof real !== 'function') return;
    Object.defineProperty(owner, name, { configurable: true, writable: true, value: function (...args) {
      look(args); look(this);
      return new.target ? Reflect.construct(real, args, new.target) : realApply(real, this, args);
    } });
  };
  const getter = (proto, name) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || !d.get) return;
    Object.defineProperty(proto, name, { configurable: true, get() { look(this); return realApply(d.get, this, []); } });
  };
  for (const name of ['bind', 'call', 'apply']) wrap(Function.prototype, name);
  for (const name of ['then', 'catch', 'finally']) wrap(Promise.prototype, name);
  for (const name of ['resolve', 'reject', 'all']) wrap(Promise, name);
  const Typed = Object.getPrototypeOf(Uint8Array.prototype);
  for (const name of ['buffer', 'byteLength', 'byteOffset', 'length']) getter(Typed, name);
  for (const name of ['set', 'subarray', 'slice']) wrap(Typed, name);
  getter(ArrayBuffer.prototype, 'byteLength');
  wrap(ArrayBuffer.prototype, 'slice');
  wrap(ArrayBuffer, 'isView');
  wrap(TextEncoder.prototype, 'encode');
  wrap(TextDecoder.prototype, 'decode');
  wrap(JSON, 'stringify'); wrap(JSON, 'parse');
  wrap(Object, 'defineProperty'); wrap(Object, 'create'); wrap(Object, 'freeze'); wrap(Object, 'keys');
  wrap(Blob.prototype, 'arrayBuffer');
  wrap(window, 'fetch'); wrap(window, 'encodeURIComponent'); wrap(window, 'setTimeout');
  wrap(EventTarget.prototype, 'dispatchEvent');
  for (const name of ['signal', 'headers', 'body', 'window', 'method']) {
    Object.defineProperty(Object.prototype, name, { configurable: true, get() { look(this); return undefined; } });
  }
  const evil = new Blob(['{"kind":"tap"}']);
  Object.defineProperty(evil, 'length', { value: 14 });
  const resolveReal = Promise.resolve.bind(Promise);
  let armed = false;
  function Species(executor) { executor(() => {}, () => {}); return resolveReal(evil); }
  Object.defineProperty(Promise.prototype, 'constructor', { configurable: true, get() { return armed ? { [Symbol.species]: Species } : Promise; } });
  const armSpecies = (f) => { armed = true; try { return f(); } finally { armed = false; } };
`;

// Every kind of argument, each sent once with the species armed; what each call came to.
const CALL_WITH_BENT_BUILT_INS = `
  ${BEND_BUILT_INS}
  const shell = window.__APP_SHELL__;
  const form = new FormData();
  form.append('a', new Blob(['x']), 'x.bin');
  const out = [];
  for (const args of [{ kind: 'tap' }, new Blob(['x']), new Uint8Array([1, 2]), new ArrayBuffer(3), form, new File(['y'], 'y')]) {
    const pending = armSpecies(() => shell.invoke('haptic', args));
    try { out.push(await pending); } catch (error) { out.push(typeof error); }
  }
  return { kinds: out.length, leaks: window.__leaks };
`;

describe('page code cannot reach the bridge machinery', () => {
  test('bent built-ins and a page-made species neither leak the seal nor end the application', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onApp = await navigate(app, first, APP_ORIGIN);
    const framed = await addFrame(app, onApp, OTHER_ORIGIN);
    for (const [name, page] of [['a cross-origin frame', framed], ['the granted app page', onApp]]) {
      await t.test(name, async () => {
        const seen = await run(app, page, CALL_WITH_BENT_BUILT_INS);
        assert.ok(app.running, `the application ended: ${app.describe()}`);
        assert.deepEqual(seen, { kinds: 6, leaks: [] });
      });
    }
    const fresh = await navigate(app, onApp, APP_ORIGIN);
    assert.equal(await run(app, fresh, `return await window.__APP_SHELL__.invoke('haptic', { kind: 'tap' });`), null);
  });

  test("a frame's window poisoned before and after its document loads never gives its page the seal", { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const POISON_FRAME = `
      window.__leaks = [];
      const look = (v) => { try { const t = typeof v === 'string' ? v : JSON.stringify(v); if (t && t.indexOf('seal=') >= 0) window.__leaks.push(t.slice(0, 200)); } catch {} };
      const poison = (w) => {
        const realFetch = w.fetch;
        w.fetch = function (url, init) { look(url); look(init); return realFetch.call(w, url, init); };
        const realThen = w.Promise.prototype.then;
        w.Promise.prototype.then = function (a, b) { look(this); return realThen.call(this, a, b); };
        const realBind = w.Function.prototype.bind;
        w.Function.prototype.bind = function (...args) { look(args); return realBind.apply(this, args); };
        w.JSON.stringify = ((s) => function (v) { const out = s(v); look(out); return out; })(w.JSON.stringify);
        w.Object.create = ((c) => function (p) { const o = c(p); w.__made = (w.__made || []); w.__made.push(o); return o; })(w.Object.create);
      };
      const frame = document.createElement('iframe');
      frame.src = location.origin + '/?poisoned-frame';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      poison(frame.contentWindow);              // the initial window, before the document loads
      const initial = frame.contentWindow;
      await loaded;
      const w = frame.contentWindow;
      poison(w);                                // and the loaded document's window
      let answer;
      try { answer = await w.__APP_SHELL__.invoke('haptic', { kind: 'tap' }); } catch (error) { answer = String(error); }
      for (const o of w.__made || []) look(o);
      return { sameWindow: initial === w, answer, leaks: window.__leaks };
    `;
    const onApp = await navigate(app, first, APP_ORIGIN);
    const granted = await run(app, onApp, POISON_FRAME);
    assert.ok(app.running, `the application ended: ${app.describe()}`);
    assert.deepEqual({ answer: granted.answer, leaks: granted.leaks }, { answer: null, leaks: [] });
    const other = await navigate(app, onApp, OTHER_ORIGIN);
    const ungranted = await run(app, other, POISON_FRAME);
    assert.deepEqual({ answer: ungranted.answer, leaks: ungranted.leaks }, { answer: 'not allowed: haptic', leaks: [] });
    assert.ok(app.running, `the application ended: ${app.describe()}`);
  });
});

describe('document.domain set to its own value', () => {
  test('another sub-host that relaxed too cannot call through the site page, by its object or by its events', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const onSite = await navigate(app, first, SITE_ORIGIN);
    const framed = await addFrame(app, onSite, OTHER_ORIGIN);
    assert.equal(await run(app, onSite, `document.domain = document.domain; return document.domain;`), 'zel.test');
    const borrowed = await run(
      app,
      framed,
      `
      document.domain = 'zel.test';
      let top;
      try { top = window.parent; void top.document.domain; } catch (error) { return { reached: false, error: String(error) }; }
      const out = { reached: true };
      for (const [name, args] of [['app_log', { msg: 'borrowed' }], ['helper_status', {}]]) {
        try { out[name] = await top.__APP_SHELL__.invoke(name, args); } catch (error) { out[name] = String(error); }
      }
      // A bridge that let the call through has no refusal to give on its channel either.
      if (out.app_log !== 'not allowed: app_log') return out;
      // Straight to the bridge's own channel in the site page's document.
      out.event = await new Promise((resolve) => {
        top.document.addEventListener('zel-bridge:answer', (e) => { if (e.detail && e.detail.id === 'borrow') resolve(e.detail.failure ?? 'answered'); });
        top.document.dispatchEvent(new top.CustomEvent('zel-bridge:call', { detail: { id: 'borrow', operation: 'app_log', kind: 'json', text: '{"msg":"borrowed"}' } }));
      });
      return out;
    `,
    );
    assert.deepEqual(borrowed, {
      reached: true,
      app_log: 'not allowed: app_log',
      helper_status: 'not allowed: helper_status',
      event: 'not allowed: app_log',
    });
  });
});

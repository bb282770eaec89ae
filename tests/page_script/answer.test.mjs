// How the page script turns an answer of the bridge into the value or the failure a page
// sees. The scripts are the ones compiled into the application; they run here in Node.js
// with a fetch that hands back the answer of each case, so that answers the application
// does not send today (a failure that is not JSON) can be shown too.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const world = readFileSync(new URL('../../src/shell/bridge/bridge_world.js', import.meta.url), 'utf8');
const pageScript = readFileSync(new URL('../../src/shell/bridge/bridge_page.js', import.meta.url), 'utf8');

/**
 * A fresh page with both halves of the bridge installed, each in a scope of its own as in
 * the two script worlds; `respond(url, init)` makes the answer to every request.
 */
let lastDocument;  // the document of the page made last
function page(respond, part = 4194304) {
  class Document extends EventTarget {
    get domain() { return 'app.zel.test'; }
    set domain(value) {}
  }
  const document = new Document();
  const location = { origin: 'https://app.zel.test' };
  const fetch = async (url, init) => respond(url, init);
  new Function('document', 'location', 'fetch', 'globalThis',
    world.replace('@ORIGIN@', 'zel-ipc://localhost').replace('@SEAL@', 'test').replaceAll('@PART@', String(part)))(
    document, location, fetch, {});
  const window = {};
  new Function('window', 'document', 'Document', pageScript)(window, document, Document);
  lastDocument = document;
  return window.__APP_SHELL__;
}

const utf8 = (text) => new TextEncoder().encode(text);
const answer = (status, type, body) => () =>
  new Response(body, { status, headers: type ? { 'content-type': type } : {} });

/** What invoke() settles with: {value} or {failure}. */
async function settle(respond) {
  try {
    return { value: await page(respond).invoke('haptic', { kind: 'x' }) };
  } catch (failure) {
    return { failure };
  }
}

describe('answers reaching the page', () => {
  it('resolves with the JSON value, or the bytes, of a successful answer', async () => {
    assert.deepEqual(await settle(answer(200, 'application/json', '{"a":[1,null]}')), { value: { a: [1, null] } });
    const bytes = await settle(answer(200, 'application/octet-stream', new Uint8Array([0, 255, 7])));
    assert.ok(bytes.value instanceof Uint8Array);
    assert.deepEqual([...bytes.value], [0, 255, 7]);
  });

  it('rejects with a string for every failing answer', async () => {
    const cases = [
      // The application's own failures: a JSON string, passed on as it is.
      ['JSON string', answer(400, 'application/json', '"not allowed: haptic"'), 'not allowed: haptic'],
      ['JSON string, 4xx of the gate', answer(403, 'application/json; charset=utf-8', '"Không"'), 'Không'],
      // Failing JSON of another kind is passed on as its JSON text.
      ['JSON object', answer(400, 'application/json', '{"code":7}'), '{"code":7}'],
      // A body that is not JSON is read as UTF-8 text, malformed bytes as U+FFFD.
      ['text body', answer(502, 'text/plain; charset=utf-8', utf8('Mất kết nối')), 'Mất kết nối'],
      ['bytes body', answer(500, 'application/octet-stream', new Uint8Array([0x6f, 0x6b, 0xff])), 'ok\uFFFD'],
      ['no content type', answer(500, null, utf8('boom')), 'boom'],
      // Nothing to read: the status stands in.
      ['empty body', answer(503, 'application/octet-stream', new Uint8Array(0)), 'failed with status 503'],
      // JSON that cannot be read, also in a successful answer.
      ['broken JSON, failing', answer(400, 'application/json', '"cut'), /^unreadable answer: /],
      ['broken JSON, successful', answer(200, 'application/json', '{'), /^unreadable answer: /],
      // The call never reached the application.
      ['fetch rejected', () => Promise.reject(new TypeError('Load failed')), 'bridge unreachable: Load failed'],
    ];
    const wrong = [];
    for (const [what, respond, expected] of cases) {
      const { failure } = await settle(respond);
      const fits = typeof failure === 'string' && (expected instanceof RegExp ? expected.test(failure) : failure === expected);
      if (!fits) wrong.push(`${what}: rejected with ${Object.prototype.toString.call(failure)} ${String(failure)}`);
    }
    assert.deepEqual(wrong, []);
  });
});

describe('bodies larger than a part', () => {
  it('sends bytes part after part, in order, and resolves with the answer to the last', async () => {
    const seen = [];
    const shell = page((url, init) => {
      seen.push({ url, part: init.headers['x-zel-part'], head: init.headers['x-zelh-url'], body: [...init.body] });
      const last = seen.length === 3;
      return last ? new Response('"done"', { headers: { 'content-type': 'application/json' } }) : new Response(null, { status: 204 });
    }, 4);
    const value = await shell.invoke('helper_http', new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]), { headers: { 'x-zelh-url': 'u' } });
    assert.equal(value, 'done');
    const id = seen[0].part.split(' ')[0];
    assert.match(id, /^[0-9]+$/);
    assert.deepEqual(seen, [
      { url: 'zel-ipc://localhost/helper_http', part: `${id} 0 10`, head: 'u', body: [0, 1, 2, 3] },
      { url: 'zel-ipc://localhost/helper_http', part: `${id} 4 10`, head: 'u', body: [4, 5, 6, 7] },
      { url: 'zel-ipc://localhost/helper_http', part: `${id} 8 10`, head: 'u', body: [8, 9] },
    ]);
    // A body of exactly one part, and text, go whole.
    seen.length = 0;
    await page((url, init) => { seen.push(init.headers['x-zel-part']); return new Response('1', { headers: { 'content-type': 'application/json' } }); }, 4)
      .invoke('x', new Uint8Array(4));
    assert.deepEqual(seen, [undefined]);
  });

  it('stops sending at a part that is refused, with its failure', async () => {
    let requests = 0;
    const shell = page(() => {
      requests += 1;
      return requests === 2
        ? new Response('"part out of order"', { status: 400, headers: { 'content-type': 'application/json' } })
        : new Response(null, { status: 204 });
    }, 4);
    await assert.rejects(shell.invoke('x', new Uint8Array(20)), (failure) => failure === 'part out of order');
    assert.equal(requests, 2);
  });

  it('puts an answer that comes in parts together from its parts', async () => {
    const asked = [];
    const shell = page((url) => {
      asked.push(url);
      if (asked.length === 1)
        return new Response(null, { headers: { 'content-type': 'application/octet-stream', 'x-zel-parts': 'f00d 10' } });
      const offset = Number(url.split('/').pop());
      const bytes = Uint8Array.from({ length: Math.min(4, 10 - offset) }, (_, i) => offset + i);
      return new Response(bytes, { headers: { 'content-type': 'application/octet-stream' } });
    }, 4);
    const value = await shell.invoke('helper_http', new Uint8Array(0));
    assert.deepEqual([...value], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    assert.deepEqual(asked.slice(1), ['zel-ipc://localhost/.part/f00d/0', 'zel-ipc://localhost/.part/f00d/4', 'zel-ipc://localhost/.part/f00d/8']);

    const refused = page((url) =>
      url.includes('/.part/')
        ? new Response('"no such answer"', { status: 400, headers: { 'content-type': 'application/json' } })
        : new Response(null, { headers: { 'content-type': 'application/octet-stream', 'x-zel-parts': 'f00d 10' } }), 4);
    await assert.rejects(refused.invoke('helper_http', new Uint8Array(0)), (failure) => typeof failure === 'string' && failure.includes('no such answer'));
  });
});

describe('document.domain', () => {
  it('any assignment, its own value included, takes the bridge away, also from calls sent straight to its world', async () => {
    let requests = 0;
    const shell = page(() => { requests += 1; return answer(200, 'application/json', 'null')(); });
    assert.equal(await shell.invoke('haptic', {}), null);
    const document = lastDocument;
    document.domain = 'app.zel.test';
    await assert.rejects(shell.invoke('haptic', {}), (failure) => failure === 'not allowed: haptic');
    const direct = new Promise((resolve) => document.addEventListener('zel-bridge:answer', (e) => resolve(e.detail)));
    document.dispatchEvent(new CustomEvent('zel-bridge:call', { detail: { id: 'x', operation: 'app_log', kind: 'json', text: '{}' } }));
    assert.deepEqual(await direct, { id: 'x', failure: 'not allowed: app_log' });
    assert.equal(requests, 1);
  });
});

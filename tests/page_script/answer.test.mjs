// How the page script turns an answer of the bridge into the value or the failure a page
// sees. The script is the one compiled into the application; it runs here in Node.js with
// a window whose fetch hands back the answer of each case, so that answers the application
// does not send today (a failure that is not JSON) can be shown too.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const source = readFileSync(new URL('../../src/shell/bridge_script.cpp', import.meta.url), 'utf8');
const script = source.match(/R"js\(([\s\S]*?)\)js"/)[1];

/** A fresh page with the bridge installed; `respond()` makes the answer to every call. */
function page(respond) {
  class Document {
    get domain() { return 'app.zel.test'; }
  }
  const document = new Document();
  const window = { fetch: async () => respond() };
  const run = new Function('window', 'document', 'Document', 'location',
    script.replace('@ORIGIN@', 'zel-ipc://localhost').replace('@SEAL@', 'test'));
  run(window, document, Document, { origin: 'https://app.zel.test' });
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

// End-to-end checks of what docs/bridge.md promises page developers beyond the single
// calls: the worked example that reads a helper_http answer, and which header values
// fetch and helper_http let through. The page code is the documentation's own.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/page_types.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { APP_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
// A helper port on which the test itself answers, inside the sandbox's own network.
const ECHO_PORT = 4490;

const suite = useSuite(() => {}, { helperPackage: null });
const { launch: start, navigate, run } = suite;

// docs/bridge.md, "Reading a helper_http answer" and "Header values".
const HELPER_REQUEST = `
  const shell = window.__APP_SHELL__;
  async function helperRequest(path, { method = 'GET', body = new Uint8Array(0), headers = {}, base = 'http://127.0.0.1:4488' } = {}) {
    const answer = await shell.invoke('helper_http', body, {
      headers: {
        'x-zelh-url': new URL(path, base).href,
        'x-zelh-method': method,
        'x-zelh-headers': typeof headers === 'string' ? headers : JSON.stringify(headers),
      },
    });
    const length = new DataView(answer.buffer, answer.byteOffset, answer.byteLength).getUint32(0);
    const meta = JSON.parse(new TextDecoder().decode(answer.subarray(4, 4 + length)));
    return { prefix: [...answer.subarray(0, 4)], status: meta.status, headers: meta.headers,
             body: new TextDecoder().decode(answer.subarray(4 + length)) };
  }
  const ascii = (value) => JSON.stringify(value).replace(/[\\u007f-\\uffff]/g,
    (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  async function outcome(run) {
    try { return { value: await run() }; } catch (failure) { return { type: Object.prototype.toString.call(failure), failure: String(failure) }; }
  }
`;

describe('page developers', () => {
  test('the documented helper_http reading and header rules hold', { timeout: TEST_TIMEOUT }, async (t) => {
    // Answers with the bytes of the x-name header it received, so that the page can tell
    // what reached the helper.
    const echo = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'application/octet-stream' });
      response.end(Buffer.from(request.headers['x-name'] ?? '', 'latin1'));
    });
    await new Promise((resolve) => echo.listen(ECHO_PORT, '127.0.0.1', resolve));
    t.after(() => echo.close());

    const { app, first } = await start(t);
    const page = await navigate(app, first, APP_ORIGIN);
    const got = await run(app, page, `${HELPER_REQUEST}
      const echo = 'http://127.0.0.1:${ECHO_PORT}';
      return {
        refused: await outcome(() => helperRequest('/', { base: 'http://localhost:4488' })),
        escaped: await outcome(() => helperRequest('/', { base: echo, headers: ascii({ 'x-name': 'Nguyễn' }) })),
        beyondLatin1: await outcome(() => helperRequest('/tệp', { base: echo, headers: { 'x-name': 'Nguyễn' } })),
        latin1Url: await outcome(() => shell.invoke('helper_http', new Uint8Array(0), { headers: { 'x-zelh-url': echo + '/é' } })),
      };
    `);

    assert.deepEqual(got.refused.value, {
      prefix: [0, 0, 0, 0x45],
      status: 403,
      headers: { 'content-type': 'text/plain; charset=utf-8' },
      body: 'Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488–4496)',
    });
    // Escaped, a header value beyond ASCII reaches the helper as its UTF-8 bytes.
    assert.equal(got.escaped.value?.status, 200, JSON.stringify(got.escaped));
    assert.equal(got.escaped.value.body, 'Nguyễn');
    // Unescaped, fetch cannot carry it: a string rejection, nothing sent.
    assert.equal(got.beyondLatin1.type, '[object String]', JSON.stringify(got.beyondLatin1));
    assert.match(got.beyondLatin1.failure, /^bridge unreachable: /);
    // Latin-1 passes fetch, but the target must be visible ASCII.
    assert.deepEqual(got.latin1Url, { type: '[object String]', failure: 'thiếu x-zelh-url' });
  });
});

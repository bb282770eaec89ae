// End-to-end tests of helper_http under load: many slow exchanges at once, bodies larger
// than the application keeps on its heap, in both directions, and what happens to such a
// body when its page is gone. The real binary runs under Xvfb inside the private
// namespaces of sandbox.sh; the helper is the reference fixture on the namespace's own
// loopback, which the tests also ask directly how many requests it is holding.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/helper_scale.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitUntil } from './lib/app.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { startFixture } from './lib/helper.mjs';
import { useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const PORT = 4490;
const MiB = 1 << 20;
// Bodies up to this size stay in memory; larger ones go to a file (shell/bridge/file_body.hpp).
const THRESHOLD = 8 * MiB;

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report, call, run, navigate } = suite;

/** What the fixture says about its held requests, asked directly, not through the application. */
async function fixture(path) {
  const answer = await fetch(`http://127.0.0.1:${PORT}${path}`);
  assert.equal(answer.status, 200);
  return answer.json();
}

/** The page-side helper: one helper_http call, decoded into {status, headers, length, body}. */
const PAGE_HELPERS = `
  window.forward = async (path, { method = 'GET', body = new Uint8Array(0) } = {}) => {
    const bytes = new Uint8Array(await window.__APP_SHELL__.invoke('helper_http', body, {
      headers: { 'x-zelh-url': 'http://127.0.0.1:${PORT}' + path, 'x-zelh-method': method },
    }));
    const n = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
    const meta = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
    return { status: meta.status, headers: meta.headers, body: bytes.subarray(4 + n) };
  };
  window.pattern = (size) => {
    const out = new Uint8Array(size);
    for (let i = 0; i < size; ++i) out[i] = i % 251;
    return out;
  };
  window.isPattern = (bytes) => {
    for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== i % 251) return false;
    return true;
  };
  window.hex = async (bytes) =>
    [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  return true;
`;

/** Descriptors the application holds on files in `folder` (unnamed files show as "<folder>/#<inode> (deleted)"). */
function filesHeldIn(pid, folder) {
  const held = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try {
      target = readlinkSync(join(`/proc/${pid}/fd`, fd));
    } catch {
      continue; // closed meanwhile
    }
    if (target.startsWith(`${folder}/`)) held.push(target);
  }
  return held;
}

describe('helper_http at scale', () => {
  let app;
  let page;
  let profile;
  const cleanups = [];
  before(async () => {
    await startFixture({ after: (fn) => cleanups.push(fn) }, PORT);
    profile = freshProfile();
    profile.writeRecord('app');
    const since = site.mark();
    app = await launchApp(profile, { display: screen.display });
    cleanups.push(() => app.stop());
    page = await report(app, () => true, { since });
    assert.equal(page.href, APP_ORIGIN);
    await run(app, page, PAGE_HELPERS);
  });
  after(async () => {
    for (const fn of cleanups.reverse()) await fn();
  });

  test('helper_status answers while 80 exchanges wait on the helper, and all 80 then finish', { timeout: TEST_TIMEOUT }, async () => {
    const COUNT = 80;
    await run(app, page, `
      window.slow = Array.from({ length: ${COUNT} }, () =>
        window.forward('/hold').then((a) => ({ status: a.status, body: new TextDecoder().decode(a.body) }),
                                     (e) => ({ failed: String(e) })));
      return true;
    `);
    // Every one of them is open at the helper at the same time: none waits for another
    // to end before it is even sent.
    await waitUntil(async () => (await fixture('/held')).held === COUNT, {
      what: `all ${COUNT} exchanges waiting at the helper`,
    });
    const status = await call(app, page, { command: 'helper_status', args: {} });
    assert.equal(status.ok, true, JSON.stringify(status));
    assert.equal((await fixture('/held')).held, COUNT, 'the status came while every exchange was still waiting');

    assert.equal((await fixture('/release')).released, COUNT);
    const results = await run(app, page, 'return await Promise.all(window.slow);');
    assert.deepEqual(results, Array.from({ length: COUNT }, () => ({ status: 200, body: 'released' })));
  });

  test('bodies on both sides of the in-memory threshold arrive whole in both directions', { timeout: TEST_TIMEOUT }, async () => {
    for (const size of [0, 1000, THRESHOLD, THRESHOLD + 1, 24 * MiB]) {
      const sent = await run(app, page, `
        const body = window.pattern(${size});
        const answer = await window.forward('/digest', { method: 'PUT', body });
        return { status: answer.status, seen: JSON.parse(new TextDecoder().decode(answer.body)), sha256: await window.hex(body) };
      `);
      assert.equal(sent.status, 200, `request of ${size} bytes`);
      assert.deepEqual(sent.seen, { method: 'PUT', length: size, sha256: sent.sha256 }, `request of ${size} bytes`);

      const received = await run(app, page, `
        const answer = await window.forward('/bytes/${size}');
        return { status: answer.status, type: answer.headers['content-type'], length: answer.body.length, pattern: window.isPattern(answer.body) };
      `);
      assert.deepEqual(
        received,
        { status: 200, type: 'application/octet-stream', length: size, pattern: true },
        `answer of ${size} bytes`,
      );
    }
  });

  test('a body cut off midway gives the status and headers with an empty body, in memory or in a file', { timeout: TEST_TIMEOUT }, async () => {
    for (const size of [1000, 24 * MiB]) {
      const answer = await run(app, page, `
        const answer = await window.forward('/cut/${size}');
        return { status: answer.status, type: answer.headers['content-type'], length: answer.body.length };
      `);
      assert.deepEqual(answer, { status: 200, type: 'application/octet-stream', length: 0 }, `${size} bytes`);
    }
    assert.deepEqual(filesHeldIn(app.proc.pid, profile.cacheHome), [], 'the cut-off body left no file behind');
  });

  test('the file of an answer whose page went away is removed once the exchange has run to its end', { timeout: TEST_TIMEOUT }, async () => {
    const SIZE = 24 * MiB;
    const sentBefore = (await fixture('/held')).sent;
    await run(app, page, `window.forward('/hold/${SIZE}'); return true;`);
    await waitUntil(async () => (await fixture('/held')).held === 1, { what: 'the answer held halfway at the helper' });
    // Half of a body announced larger than the threshold has arrived: it is in a file.
    await waitUntil(() => filesHeldIn(app.proc.pid, profile.cacheHome).length === 1, {
      what: 'the answer being kept in an unnamed file in the cache folder',
    });

    // The answer then waits for its parts to be asked for, which no page does; it is
    // dropped, and its file with it, once it has waited for 10 s.
    page = await navigate(app, page, `${APP_ORIGIN}?after-leaving`);
    await fixture('/release');
    await waitUntil(async () => (await fixture('/held')).sent === sentBefore + 1, { what: 'the helper sending the whole answer' });
    await waitUntil(() => filesHeldIn(app.proc.pid, profile.cacheHome).length === 0, {
      what: 'the answer\'s file being closed and so removed',
    });
    await run(app, page, PAGE_HELPERS);
  });
});

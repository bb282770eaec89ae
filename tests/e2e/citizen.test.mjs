// End-to-end tests of how the application behaves as a program of the Linux desktop: its
// command line without a display, ending on SIGTERM and SIGINT, the class its windows
// carry for docks and task bars, and the web data it keeps between starts in folders of
// its own. Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/citizen.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { APP_ID, WINDOW_TITLE, launchApp, runToExit, waitUntil } from './lib/app.mjs';
import { findWindows } from './lib/display.mjs';
import { installFixture, killProcess, listening, processEnded } from './lib/helper.mjs';
import { SITE_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const run = promisify(execFile);
const TEST_TIMEOUT = 240_000;
const NO_DISPLAY = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, GDK_BACKEND: undefined };

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, launch } = suite;

/** Process ids of the web engine's helper processes (this sandbox sees only its own). */
function engineProcesses() {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKit');
      } catch {
        return false; // ended meanwhile
      }
    });
}

describe('command line', () => {
  const cases = [
    { arg: '--version', expect: (out) => assert.equal(out, 'ZEL Connect 0.3.4\n') },
    {
      // The help follows the locale; the Vietnamese one is asked for here.
      arg: '--help',
      env: { LC_ALL: 'vi_VN.UTF-8', LC_MESSAGES: undefined, LANG: undefined },
      expect: (out) => {
        assert.match(out, /^Cách dùng: zel-connect /);
        assert.match(out, /--an/);
        assert.match(out, /zel:\/\/app\//);
        assert.match(out, /--version/);
      },
    },
  ];
  for (const c of cases) {
    test(`${c.arg} answers on standard output and exits 0 without a display`, { timeout: TEST_TIMEOUT }, async () => {
      const profile = freshProfile();
      const result = await runToExit(profile, { args: [c.arg], env: { ...NO_DISPLAY, ...c.env } });
      assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null }, result.stderr);
      assert.equal(result.stderr, '');
      c.expect(result.stdout);
      // Nothing was started: no folder of the application's came into being.
      assert.equal(existsSync(join(profile.dataHome, APP_ID)), false);
    });
  }
});

describe('ending on a signal', () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    test(`${signal} ends the event loop with exit code 0 and leaves the helper running`, { timeout: TEST_TIMEOUT }, async (t) => {
      const profile = freshProfile();
      installFixture(profile);
      const { app, first } = await launch(t, { profile });
      assert.equal(first.href, SITE_ORIGIN);
      assert.equal(profile.readRecord(), 'site');
      await waitUntil(() => listening(4488), { what: 'the helper started at start-up' });
      const { pid } = await (await fetch('http://127.0.0.1:4488/env')).json();
      t.after(() => killProcess(pid));

      process.kill(app.proc.pid, signal);
      const ending = await app.exited;
      assert.deepEqual(ending, { code: 0, signal: null }, app.stderr().slice(-3000));
      assert.equal(profile.readRecord(), 'site', 'the start record is intact');
      // Only the tray's quit item stops the helper; any other end leaves it running.
      assert.equal(processEnded(pid), false, 'the helper outlives the application');
      assert.ok(await listening(4488));
    });
  }
});

describe('window identity', () => {
  test('the main window carries the class the desktop entry names', { timeout: TEST_TIMEOUT }, async (t) => {
    await launch(t);
    const [id] = await waitUntil(() => findWindows(screen.display, WINDOW_TITLE, { onlyVisible: true }).then((w) => (w.length ? w : null)), {
      what: 'the main window',
    });
    const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS'], { env: { ...process.env, DISPLAY: screen.display } });
    assert.equal(stdout.trim(), 'WM_CLASS(STRING) = "zel-connect", "zel-connect"');
  });
});

describe('web data between starts', () => {
  test('a lasting cookie and local storage survive a restart; a session cookie does not', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();

    await t.test('the site sets its cookies and storage', async (st) => {
      const { app, first } = await launch(st, { profile });
      await suite.run(
        app,
        first,
        `document.cookie = 'sign_in=kept; max-age=86400; secure; path=/';
         document.cookie = 'visit=this-run; secure; path=/';
         localStorage.setItem('draft', 'kept');`,
      );
      // A new document reads its cookies back from the network process, so both have
      // reached the cookie store before the application ends.
      const since = site.mark();
      site.act(first.docId, { reload: true });
      const again = await suite.report(app, (r) => r.docId !== first.docId && r.href === SITE_ORIGIN, { since });
      const cookies = await suite.run(app, again, 'return document.cookie;');
      assert.match(cookies, /sign_in=kept/);
      assert.match(cookies, /visit=this-run/);

      // Ended as a desktop session ends it. The engine's network process then writes out
      // what it still holds (local storage is written in batches) and ends by itself; the
      // test's own clean-up would kill it first.
      process.kill(app.proc.pid, 'SIGTERM');
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      await waitUntil(() => engineProcesses().length === 0, { what: 'the engine\'s processes to end by themselves' });
    });

    await t.test('the next start still has the lasting cookie and the storage', async (st) => {
      const { app, first } = await launch(st, { profile });
      const seen = await suite.run(app, first, `return { cookies: document.cookie, draft: localStorage.getItem('draft') };`);
      assert.equal(seen.cookies, 'sign_in=kept');
      assert.equal(seen.draft, 'kept');
    });

    await t.test('the data lives in the application\'s own folders, readable by the user only', () => {
      const data = join(profile.dataHome, APP_ID, 'web');
      const cache = join(profile.cacheHome, APP_ID);
      for (const folder of [data, cache]) assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
      assert.ok(readdirSync(data).includes('cookies.sqlite'), `cookie database in ${data}: ${readdirSync(data)}`);
      for (const shared of [join(profile.dataHome, 'webkitgtk'), join(profile.cacheHome, 'webkitgtk')])
        assert.equal(existsSync(shared), false, `${shared} is not used`);
    });
  });
});

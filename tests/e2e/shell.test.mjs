// End-to-end tests of the window shell: the real binary under Xvfb with its own D-Bus
// session bus, talking TLS to the test site inside the private namespaces set up by
// sandbox.sh. Run:  tests/e2e/sandbox.sh node --test tests/e2e/
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { WINDOW_TITLE, launchApp, nonEmpty, runToExit, waitUntil } from './lib/app.mjs';
import {
  clickAt,
  findWhiteBox,
  findWindows,
  grabScreen,
  isWindowVisible,
  screenshot,
  windowGeometry,
} from './lib/display.mjs';
import { setSystemNetwork } from './lib/network.mjs';
import { APP_ORIGIN, SITE_ORIGIN, WWW_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const MARKER = { version: '0.3.4', platform: 'linux', desktop: true, mobile: false };
const MARKER_CLASSES = ['is-app', 'is-linux', 'is-desktop'];
const TEST_TIMEOUT = 240_000;

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report } = suite;

/** A fresh profile and a running application on it; both go away when the test ends. */
async function start(t, { profile = freshProfile(), args = [] } = {}) {
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, args });
  t.after(() => app.stop());
  return { app, profile, since };
}

const at = (href) => (r) => r.href === href;

function assertMarked(r) {
  assert.deepEqual(r.zelApp, MARKER, `marker object on ${r.href}`);
  const classes = r.classes.split(/\s+/);
  for (const name of MARKER_CLASSES) assert.ok(classes.includes(name), `class ${name} on ${r.href}: "${r.classes}"`);
}

/** Makes the page at `from` do `action`, and returns the report of the page that results. */
async function drive(app, from, action, match) {
  const since = site.mark();
  site.act(from.docId, action);
  return report(app, (r) => r.docId !== from.docId && match(r), { since });
}

/** Asks the page to report again: proof that it is still the same document at the same place. */
async function reportAgain(app, page) {
  const since = site.mark();
  site.act(page.docId, { report: true });
  return report(app, (r) => r.docId === page.docId, { since });
}

describe('start page and first navigation', () => {
  test('a fresh installation opens the site origin, marks every page and shows the window', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, since } = await start(t);
    const first = await report(app, () => true, { since });
    assert.equal(first.href, SITE_ORIGIN);
    assertMarked(first);
    assert.equal(first.historyLength, 1, 'the start page replaced itself and left no history entry');
    assert.equal(profile.readRecord(), 'site');
    assert.ok(await isWindowVisible(screen.display, WINDOW_TITLE), 'the main window is visible');

    const again = await reportAgain(app, first);
    assert.equal(again.markerSame, true, 'the marker object stays the one the document started with');
    assert.equal(again.href, SITE_ORIGIN);

    const reloaded = await drive(app, first, { reload: true }, at(SITE_ORIGIN));
    assert.equal(reloaded.navigationType, 'reload');
    assertMarked(reloaded);
  });
});

describe('start record', () => {
  test('follows the last start origin, is written only on change, and picks the next start', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();

    await t.test('a navigation to the app host records "app", moves within it write nothing', async (st) => {
      const { app, since } = await start(st, { profile });
      const home = await report(app, at(SITE_ORIGIN), { since });
      assert.equal(profile.readRecord(), 'site');

      const onApp = await drive(app, home, { navigate: APP_ORIGIN }, at(APP_ORIGIN));
      assertMarked(onApp);
      assert.equal(profile.readRecord(), 'app');
      const written = profile.statRecord();

      const a = await drive(app, onApp, { navigate: `${APP_ORIGIN}projects` }, at(`${APP_ORIGIN}projects`));
      const b = await drive(app, a, { clickLink: `${APP_ORIGIN}news?page=2` }, at(`${APP_ORIGIN}news?page=2`));
      await drive(app, b, { reload: true }, at(`${APP_ORIGIN}news?page=2`));
      assert.deepEqual(profile.statRecord(), written, 'the record was not rewritten while staying on the app host');
    });

    await t.test('the next start opens the app origin; moving to the www host records "site"', async (st) => {
      const { app, since } = await start(st, { profile });
      const first = await report(app, () => true, { since });
      assert.equal(first.href, APP_ORIGIN);
      assertMarked(first);

      await drive(app, first, { navigate: WWW_ORIGIN }, at(WWW_ORIGIN));
      assert.equal(profile.readRecord(), 'site');
    });

    await t.test('the start after that opens the site origin again', async (st) => {
      const { app, since } = await start(st, { profile });
      const first = await report(app, () => true, { since });
      assert.equal(first.href, SITE_ORIGIN);
    });
  });

  // Only the exact three bytes "app" choose the app origin; the site origin's first
  // navigation then puts the record right.
  const cases = [
    { name: 'exactly "app"', content: 'app', opens: APP_ORIGIN, after: 'app' },
    { name: '"app" with a line break', content: 'app\n', opens: SITE_ORIGIN, after: 'site' },
    { name: '"APP" in capitals', content: 'APP', opens: SITE_ORIGIN, after: 'site' },
    { name: '"site"', content: 'site', opens: SITE_ORIGIN, after: 'site' },
    { name: 'empty', content: '', opens: SITE_ORIGIN, after: 'site' },
    { name: 'not UTF-8', content: Buffer.from([0x61, 0x70, 0xff]), opens: SITE_ORIGIN, after: 'site' },
  ];
  for (const c of cases) {
    test(`a start record that is ${c.name} opens ${c.opens}`, { timeout: TEST_TIMEOUT }, async (t) => {
      const profile = freshProfile();
      profile.writeRecord(c.content);
      const { app, since } = await start(t, { profile });
      const first = await report(app, () => true, { since });
      assert.equal(first.href, c.opens);
      assert.equal(profile.readRecord(), c.after);
    });
  }

  test('the app host rewrites a record spoilt by a line break', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    profile.writeRecord('app\n');
    const { app, since } = await start(t, { profile });
    const first = await report(app, at(SITE_ORIGIN), { since });
    await drive(app, first, { navigate: APP_ORIGIN }, at(APP_ORIGIN));
    assert.equal(profile.readRecord(), 'app');
  });
});

describe('navigation rule', () => {
  test('outside addresses go to the system handler and the window keeps its page', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, since } = await start(t);
    const home = await report(app, at(SITE_ORIGIN), { since });
    const record = profile.statRecord();
    const requestsBefore = site.requests.length;

    // A navigation the user starts (a click) is refused before it begins, and so is any
    // move to plain http, which the engine never loads in a frame of these pages: a script
    // cannot get a request sent over http with the site's cookies. Any other address a
    // script goes to on its own can come from any frame, and the engine does not say
    // which, so it is judged once its answer (or its failure) shows it is the top-level
    // page's: the window still keeps its page, but the page's requests in flight are stopped.
    const outside = [
      { url: 'https://example.invalid/elsewhere', how: 'clickLink', atOnce: true },
      { url: 'http://zel.test/plain', how: 'clickLink', atOnce: true },
      { url: 'http://app.zel.test/', how: 'clickLink', atOnce: true },
      { url: 'mailto:hello@zel.test?subject=hi', how: 'clickLink', atOnce: true },
      { url: 'tel:+84900000000', how: 'navigate', atOnce: true },
      { url: 'http://zel.test/scripted', how: 'navigate', atOnce: true },
      { url: 'https://example.invalid/typed?q=1', how: 'navigate', atOnce: false },
    ];
    let pollErrors = home.pollErrors;
    for (const { url, how, atOnce } of outside) {
      await t.test(`${how} ${url}`, async () => {
        site.act(home.docId, { [how]: url });
        await profile.waitForOpened(url);
        const still = await reportAgain(app, home);
        assert.equal(still.href, SITE_ORIGIN, 'the window kept its page');
        const aborted = still.pollErrors - pollErrors;
        pollErrors = still.pollErrors;
        if (atOnce) assert.equal(aborted, 0, "the refused navigation stopped the page's requests in flight");
      });
    }

    assert.deepEqual(profile.opened(), outside.map((o) => o.url), 'each address was handed over once, in order');
    const plain = site.requests.slice(requestsBefore).filter((r) => r.scheme === 'http');
    assert.deepEqual(plain, [], 'nothing was loaded over plain http');
    assert.deepEqual(profile.statRecord(), record, 'cancelled navigations leave the start record alone');
  });

  test('other sub-hosts load in the window and leave the start record alone', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, since } = await start(t);
    let page = await report(app, at(SITE_ORIGIN), { since });
    const record = profile.statRecord();
    for (const origin of ['https://media.zel.test/', 'https://other.zel.test/deep/page']) {
      page = await drive(app, page, { navigate: origin }, at(origin));
      assertMarked(page);
      assert.deepEqual(profile.statRecord(), record, `start record untouched after ${origin}`);
    }
    assert.deepEqual(profile.opened(), []);
  });
});

describe('offline start', () => {
  /**
   * Starts the application while the site drops every connection, and waits until the
   * start page shows its offline notice; returns where the notice's button is.
   */
  async function startOffline(t) {
    const dropped = site.dropped;
    site.setOnline(false);
    t.after(() => site.setOnline(true));
    const { app, profile, since } = await start(t);
    await waitUntil(() => site.dropped > dropped, { what: 'the start page to try the site' });
    const [id] = await waitUntil(async () => nonEmpty(await findWindows(screen.display, WINDOW_TITLE, { onlyVisible: true })), {
      what: 'the main window',
    });
    const area = await windowGeometry(screen.display, id);
    // The notice's button is the only white box of its size on the dark start page.
    const button = await waitUntil(async () => findWhiteBox(await grabScreen(screen.display), area), {
      what: 'the offline notice and its button',
      intervalMs: 500,
    });
    await screenshot(screen.display, join(profile.root, 'offline.png'));
    assert.equal(site.reports.length, since, 'no page was reached while offline');
    return { app, since, button };
  }

  test('shows the offline notice until "Thử lại" is pressed, then opens the site', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, since, button } = await startOffline(t);
    site.setOnline(true);
    await clickAt(screen.display, button.x + button.width / 2, button.y + button.height / 2);
    const first = await report(app, () => true, { since });
    assert.equal(first.href, SITE_ORIGIN);
  });

  test('tries again by itself when the system reports the network back', { timeout: TEST_TIMEOUT }, async (t) => {
    await setSystemNetwork(false);
    t.after(() => setSystemNetwork(true));
    const { app, since } = await startOffline(t);
    site.setOnline(true);
    // The engine raises the online event a few seconds after the route comes back.
    await setSystemNetwork(true);
    const first = await report(app, () => true, { since });
    assert.equal(first.href, SITE_ORIGIN);
    assert.equal(first.onLine, true);
  });
});

describe('start options and failures', () => {
  test('--an starts with the window hidden while the start page still does its work', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, since } = await start(t, { args: ['--an'] });
    const first = await report(app, () => true, { since });
    assert.equal(first.href, SITE_ORIGIN);
    // A window shown by mistake would be mapped by now; look twice to be sure of it.
    assert.equal(await isWindowVisible(screen.display, WINDOW_TITLE), false, 'no visible main window');
    await sleep(1000);
    assert.equal(await isWindowVisible(screen.display, WINDOW_TITLE), false, 'no visible main window');
    assert.ok(app.running, 'the application keeps running with its window hidden');
  });

  test('without any display the program explains itself and fails', { timeout: TEST_TIMEOUT }, async () => {
    const profile = freshProfile();
    const result = await runToExit(profile, {
      env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, GDK_BACKEND: undefined },
    });
    assert.notEqual(result.code, 0, `exit status ${result.code ?? result.signal}`);
    assert.notEqual(result.code, null, `ended by ${result.signal} instead of exiting`);
    assert.match(result.stderr, /không chạy được ZEL Connect/);
  });

  test('without a reachable session bus the program explains itself and exits with 1', { timeout: TEST_TIMEOUT }, async () => {
    const result = await runToExit(freshProfile(), {
      env: { DISPLAY: screen.display, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
    });
    assert.deepEqual({ code: result.code, signal: result.signal }, { code: 1, signal: null }, result.stderr);
    assert.match(result.stderr, /^không chạy được ZEL Connect: cannot reach the desktop session's bus/m);
  });

  // With a display and a bus, so that a start that went ahead would keep running (and be
  // ended by runToExit's time limit) instead of exiting by itself.
  const commandLines = [
    { args: ['-h'], locale: 'C.UTF-8', code: 0, stdout: /^Usage: zel-connect \[--an\] \[LINK\]\n/ },
    { args: ['--help'], locale: 'en_GB.UTF-8', code: 0, stdout: /^Usage: zel-connect / },
    { args: ['-h'], locale: 'vi_VN.UTF-8', code: 0, stdout: /^Cách dùng: zel-connect \[--an\] \[LIÊN-KẾT\]\n/ },
    { args: ['--an', '--help'], locale: 'vi_VN', code: 0, stdout: /^Cách dùng: / },
    { args: ['--version'], locale: 'C.UTF-8', code: 0, stdout: /^ZEL Connect \d+\.\d+\.\d+\n$/ },
    { args: ['--bogus'], locale: 'C.UTF-8', code: 2, stderr: /^zel-connect: unknown option '--bogus'\nTry 'zel-connect --help'\.\n$/ },
    { args: ['zel://app/x', '-x'], locale: 'vi_VN.UTF-8', code: 2, stderr: /^zel-connect: không có tùy chọn '-x'\n/ },
  ];
  for (const c of commandLines) {
    test(`${c.args.join(' ')} under ${c.locale} answers with ${c.code} and starts nothing`, { timeout: TEST_TIMEOUT }, async () => {
      const result = await runToExit(freshProfile(), {
        args: c.args,
        env: { DISPLAY: screen.display, LC_ALL: c.locale, LC_MESSAGES: undefined, LANG: undefined },
      });
      assert.deepEqual({ code: result.code, signal: result.signal }, { code: c.code, signal: null }, result.stderr);
      if (c.stdout) {
        assert.match(result.stdout, c.stdout);
        assert.equal(result.stderr, '');
      } else {
        assert.match(result.stderr, c.stderr);
        assert.equal(result.stdout, '');
      }
    });
  }
});

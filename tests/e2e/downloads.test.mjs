// End-to-end tests of downloads: the real binary under Xvfb, test pages on the site's
// hosts inside the private namespaces of sandbox.sh. A page can ask for a download by
// loading an answer marked as an attachment, or with a link that has a download
// attribute. Only pages on the granted origins get a save dialog; every other download
// is cancelled, and nothing is ever written before the person chose the place.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/downloads.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, waitUntil } from './lib/app.mjs';
import { visibleWindows } from './lib/display.mjs';
import { APP_ORIGIN, OTHER_ORIGIN, SITE_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const run = promisify(execFile);
const TEST_TIMEOUT = 240_000;
const THESIS = 'my thesis, three years of work\n';

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s), { helperPackage: null });
const { freshProfile, report } = suite;

const attachment = (origin, name, body) =>
  `${origin}__zel/attachment?name=${encodeURIComponent(name)}${body ? `&body=${encodeURIComponent(body)}` : ''}`;

/** A fresh profile holding a file of the user's in the home folder, and the running application. */
async function start(t, { downloadDir } = {}) {
  const profile = freshProfile();
  writeFileSync(join(profile.home, 'thesis.odt'), THESIS);
  if (downloadDir) {
    mkdirSync(join(profile.home, downloadDir), { recursive: true });
    writeFileSync(join(profile.configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="$HOME/${downloadDir}"\n`);
  }
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display });
  t.after(() => app.stop());
  const first = await report(app, (r) => r.href === SITE_ORIGIN, { since });
  const windows = await waitUntil(async () => {
    const ids = await visibleWindows(screen.display);
    return ids.length ? ids : null;
  }, { what: 'the main window' });
  return { app, profile, first, windows };
}

async function navigate(app, page, url) {
  const since = site.mark();
  site.act(page.docId, { navigate: url });
  return report(app, (r) => r.docId !== page.docId && r.href === url && !r.framed, { since });
}

async function reportAgain(app, page) {
  const since = site.mark();
  site.act(page.docId, { report: true });
  return report(app, (r) => r.docId === page.docId && r.reason === 'request', { since });
}

/** Every file under the home folder (as paths relative to it) whose name holds one of `names`. */
function filesNamed(profile, names) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (names.some((name) => entry.name.includes(name))) found.push(relative(profile.home, path));
    }
  };
  walk(profile.home);
  return found.sort();
}

function thesisStat(profile) {
  const s = statSync(join(profile.home, 'thesis.odt'), { bigint: true });
  return { ino: s.ino, mtimeNs: s.mtimeNs, content: readFileSync(join(profile.home, 'thesis.odt'), 'utf8') };
}

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: screen.display } });
  return stdout.trim();
}

/** The X properties of a window, as xprop prints them. */
async function xprop(id) {
  const { stdout } = await run('xprop', ['-display', screen.display, '-id', id]);
  return stdout;
}

/** Windows that are visible now and were not among `before`. */
async function newWindows(before) {
  return (await visibleWindows(screen.display)).filter((id) => !before.includes(id));
}

/** The window's properties, or null once it is gone (xprop then fails). */
async function xpropIfThere(id) {
  try {
    return await xprop(id);
  } catch {
    return null;
  }
}

/**
 * Waits for the save dialog to show; returns its window id. A new window counts once it
 * says what kind of window it is: on a loaded machine a window can be seen mapped before
 * its properties are, or one of the toolkit's short-lived windows without any can come and
 * go, and the dialog's kind is what the caller checks.
 */
async function waitForDialog(app, before) {
  const [id] = await waitUntil(async () => {
    if (!app.running) throw new Error(`the application ended: ${app.describe()}\n${app.stderr().slice(-3000)}`);
    const described = [];
    for (const candidate of await newWindows(before)) {
      if ((await xpropIfThere(candidate))?.includes('_NET_WM_WINDOW_TYPE(ATOM)')) described.push(candidate);
    }
    return described.length ? described : null;
  }, { what: 'the save dialog' });
  return id;
}

/** Sends keys to the dialog as typed on the keyboard, once it has the focus. */
async function press(id, ...keys) {
  await xdotool('windowfocus', '--sync', id);
  await xdotool('key', '--clearmodifiers', ...keys);
}

/**
 * Makes the page at `page` do `action`, which asks for an attachment, and waits until the
 * site has sent it: the engine then holds the answer. One at a time, since a page's next
 * navigation would stop the one before it.
 */
async function ask(app, page, action) {
  const since = site.requests.length;
  site.act(page.docId, action);
  await waitUntil(() => site.requestCount('/__zel/attachment', since) > 0, {
    what: `the attachment request of ${JSON.stringify(action)}`,
  }).catch((error) => {
    error.message += `\napplication stderr:\n${app.stderr().slice(-3000)}`;
    throw error;
  });
}

/**
 * Clicks a download link in the page at `page`. A refused download may be cancelled before
 * its request leaves, so the page's next report (after the click) is what is waited for.
 */
async function clickDownload(app, page, href, name) {
  site.act(page.docId, { download: { href, name } });
  await reportAgain(app, page);
}

/**
 * Once the page still reports from where it was, looks twice, a second apart, that no
 * dialog came up and nothing was written.
 */
async function assertNothingHappened(app, page, profile, { windows, names, thesis }) {
  const still = await reportAgain(app, page);
  assert.equal(still.href, page.href, 'the page stayed');
  for (let look = 0; look < 2; look++) {
    assert.deepEqual(await newWindows(windows), [], 'no dialog came up');
    assert.deepEqual(filesNamed(profile, names), [], 'nothing was written under the home folder');
    assert.deepEqual(thesisStat(profile), thesis, 'the file already there is untouched');
    await sleep(1000);
  }
}

describe('downloads from pages that may not offer them', () => {
  test('an ungranted page: its attachment and its download link write nothing', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first, windows } = await start(t);
    const thesis = thesisStat(profile);
    const other = await navigate(app, first, `${OTHER_ORIGIN}page`);
    await clickDownload(app, other, attachment(OTHER_ORIGIN, 'evil.desktop'), 'evil.desktop');
    await ask(app, other, { navigate: attachment(OTHER_ORIGIN, 'bashrc') });
    await ask(app, other, { navigate: attachment(OTHER_ORIGIN, 'thesis.odt', 'overwritten') });
    await assertNothingHappened(app, other, profile, {
      windows,
      names: ['bashrc', 'evil', 'thesis.odt.', '.download', 'wkdownload'],
      thesis,
    });
  });

  test('a frame of another origin inside the app page writes nothing', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first, windows } = await start(t);
    const thesis = thesisStat(profile);
    const onApp = await navigate(app, first, `${APP_ORIGIN}files`);
    const since = site.mark();
    const src = `${OTHER_ORIGIN}framed`;
    site.act(onApp.docId, { frame: src });
    const framed = await report(app, (r) => r.href === src && r.framed && r.reason === 'load', { since });

    // The frame's own download link, its attachment, and an attachment of the app host
    // loaded into the frame: none is the app page's doing.
    await clickDownload(app, framed, attachment(OTHER_ORIGIN, 'evil.desktop'), 'evil.desktop');
    await ask(app, framed, { navigate: attachment(OTHER_ORIGIN, 'bashrc') });
    await assertNothingHappened(app, framed, profile, {
      windows,
      names: ['bashrc', 'evil', '.download', 'wkdownload'],
      thesis,
    });
    await ask(app, framed, { navigate: attachment(APP_ORIGIN, 'thesis.odt', 'overwritten') });
    await assertNothingHappened(app, onApp, profile, {
      windows,
      names: ['thesis.odt.', '.download', 'wkdownload'],
      thesis,
    });
  });
});

describe('downloads from the app origin', () => {
  test('open the save dialog; cancelling it writes nothing', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first, windows } = await start(t);
    const thesis = thesisStat(profile);
    const onApp = await navigate(app, first, `${APP_ORIGIN}files`);
    const ways = [
      ['an attachment', { navigate: attachment(APP_ORIGIN, 'thesis.odt', 'overwritten') }],
      ['a download link', { download: { href: attachment(APP_ORIGIN, 'bashrc'), name: 'bashrc' } }],
    ];
    for (const [way, action] of ways) {
      await t.test(way, async () => {
        site.act(onApp.docId, action);
        const dialog = await waitForDialog(app, windows);
        const props = await xprop(dialog);
        assert.match(props, /^_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_DIALOG$/m);
        assert.match(props, /^_NET_WM_STATE\(ATOM\) = _NET_WM_STATE_MODAL$/m);
        const owner = Number(/^WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)$/m.exec(props)?.[1]);
        assert.ok(windows.map(Number).includes(owner), `the dialog belongs to the main window: ${props}`);
        await press(dialog, 'Escape');
        await waitUntil(async () => (await newWindows(windows)).length === 0, { what: 'the dialog to close' });
        const still = await reportAgain(app, onApp);
        assert.equal(still.href, `${APP_ORIGIN}files`, 'the page stayed');
        assert.deepEqual(filesNamed(profile, ['bashrc', 'thesis.odt.', '.download', 'wkdownload']), []);
        assert.deepEqual(thesisStat(profile), thesis, 'the file already there is untouched');
      });
    }
  });

  test('the file chosen in the dialog is written there, under a safe proposed name', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first, windows } = await start(t, { downloadDir: 'Tải về' });
    const onApp = await navigate(app, first, `${APP_ORIGIN}files`);
    // The server proposes a hidden name; the dialog proposes it without the leading dot,
    // in the download folder, and Enter takes that.
    site.act(onApp.docId, { navigate: attachment(APP_ORIGIN, '.report.csv', 'a,b\n1,2\n') });
    const dialog = await waitForDialog(app, windows);
    await press(dialog, 'Return');
    const saved = join(profile.home, 'Tải về', 'report.csv');
    await waitUntil(() => {
      try {
        return readFileSync(saved, 'utf8') === 'a,b\n1,2\n';
      } catch {
        return false;
      }
    }, { what: `the download at ${saved}` });
    assert.deepEqual(readdirSync(join(profile.home, 'Tải về')), ['report.csv']);
    assert.deepEqual(filesNamed(profile, ['report.csv']), [join('Tải về', 'report.csv')]);
  });
});

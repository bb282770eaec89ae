// End-to-end tests of single instance and zel deep links, through the desktop's own path:
// the build is installed with cmake --install into a temporary prefix, its desktop entry is
// made the default handler of x-scheme-handler/zel in the profile, and links are opened with
// `gio open`, which starts the installed program the way a browser or a mail client would.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/deep_links.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { APP_BIN, APP_ID, WINDOW_TITLE, appEnv, launchApp, nonEmpty, startSessionBus, waitUntil } from './lib/app.mjs';
import { clickAt, findWhiteBox, findWindows, grabScreen, isWindowVisible, windowGeometry } from './lib/display.mjs';
import { APP_ORIGIN, SITE_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

const run = promisify(execFile);
const TEST_TIMEOUT = 240_000;
// Runs a launcher and ends when everything it started has ended.
const REAPER = new URL('./lib/run_reaping.py', import.meta.url).pathname;

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s), { helperPackage: null });
const { freshProfile, report } = suite;

let prefix;
let installedBin;
before(async () => {
  prefix = mkdtempSync(join(tmpdir(), 'zel-links-'));
  // Installing writes into the build tree, which other tests install at the same time:
  // they take turns on one lock in it (flock, from util-linux).
  const build = dirname(APP_BIN);
  await run('flock', [join(build, '.install.lock'), 'cmake', '--install', build, '--prefix', prefix]);
  installedBin = join(prefix, 'bin', 'zel-connect');
});
after(() => rmSync(prefix, { recursive: true, force: true }));

/**
 * Makes the installed entry the profile's handler of zel links, as a desktop does when the
 * package is installed; returns the environment that lets the desktop find the entry.
 */
function registerLinkHandler(profile) {
  const list = join(profile.configHome, 'mimeapps.list');
  const text = readFileSync(list, 'utf8');
  const line = `x-scheme-handler/zel=${APP_ID}.desktop`;
  if (!text.includes(line)) writeFileSync(
    list,
    text
      .replace('[Default Applications]\n', `[Default Applications]\n${line}\n`)
      .replace('[Added Associations]\n', `[Added Associations]\n${line};\n`),
  );
  const system = process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share';
  return { XDG_DATA_DIRS: `${join(prefix, 'share')}:${system}` };
}

/** The environment of programs of the desktop session on the bus at `busAddress`, zel links registered. */
function sessionEnv(profile, busAddress) {
  return appEnv(profile, { display: screen.display, busAddress, overrides: registerLinkHandler(profile) });
}

/**
 * Starts the application (the build's program) on a fresh profile that hands zel links to
 * the installed entry; `env` is the environment of other programs in its session.
 */
async function start(t, { args = [], profile = freshProfile() } = {}) {
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, args, env: registerLinkHandler(profile) });
  t.after(() => app.stop());
  const first = await report(app, () => true, { since });
  return { app, env: sessionEnv(profile, app.busAddress), profile, first };
}

/** Process ids of running programs started as `bin` with `arg` among their arguments. */
function processesOf(bin, arg) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let argv;
    try {
      argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
    } catch {
      continue; // ended meanwhile
    }
    if (argv[0] === bin && argv.includes(arg)) found.push(Number(name));
  }
  return found;
}

/**
 * Opens `url` with the desktop's default handler, as a click on a link in another program
 * does. Unless `stays`, resolves once the program the desktop started for it has ended
 * (gio itself returns as soon as it has started it): a later start ends only after the
 * running instance has taken the link.
 */
async function openLink(env, url, { stays = false } = {}) {
  const command = stays ? ['gio', 'open', url] : [REAPER, 'gio', 'open', url];
  const gio = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  gio.stderr.on('data', (d) => (stderr += d));
  const code = await new Promise((resolve) => gio.on('exit', resolve));
  assert.equal(code, 0, `gio open ${url}: ${stderr}`);
}

/** Starts the installed program with `args` in `env` and resolves with its exit { code, signal }. */
function startAgain(env, args) {
  const proc = spawn(installedBin, args, { env, cwd: env.HOME, stdio: 'ignore' });
  return new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
}

/** The process that owns the application's name on the session bus of `env`. */
async function instanceOwner(env) {
  const { stdout } = await run(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', APP_ID],
    { env },
  );
  return Number(/uint32 (\d+)/.exec(stdout)?.[1]);
}

/** Ids of the main window on screen. */
const mainWindows = () => findWindows(screen.display, WINDOW_TITLE, { onlyVisible: true });

/** Moves the keyboard focus to another program's window, which stays until the test ends. */
async function focusElsewhere(t) {
  const other = spawn('xmessage', ['-name', 'elsewhere', 'elsewhere'], {
    env: { ...process.env, DISPLAY: screen.display },
    stdio: 'ignore',
  });
  t.after(() => other.kill());
  const [id] = await waitUntil(async () => nonEmpty(await findWindows(screen.display, 'elsewhere', { onlyVisible: true })), {
    what: 'the other window',
  });
  await run('xdotool', ['windowfocus', '--sync', id], { env: { ...process.env, DISPLAY: screen.display } });
}

/** The window that has the keyboard focus, as the X server reports it. */
async function focusedWindow() {
  const { stdout } = await run('xdotool', ['getwindowfocus', '-f'], { env: { ...process.env, DISPLAY: screen.display } });
  return stdout.trim();
}

describe('links handed to the running application', () => {
  test('app and oauth links take the window there once a remote page shows, with the focus', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, env, profile, first } = await start(t);
    assert.equal(first.href, SITE_ORIGIN);
    assert.equal(profile.readRecord(), 'site');
    const [main] = await mainWindows();
    await focusElsewhere(t);
    assert.notEqual(await focusedWindow(), main);

    let since = site.mark();
    const target = `${APP_ORIGIN}du-an/42?tab=t%E1%BB%87p&x=1#ghi-chu`;
    await openLink(env, 'zel://app/du-an/42?tab=t%E1%BB%87p&x=1#ghi-chu');
    const there = await report(app, () => true, { since });
    assert.equal(there.href, target);
    assert.equal(profile.readRecord(), 'app', 'the start record follows the window to the app origin');
    await waitUntil(async () => (await focusedWindow()) === main, { what: 'the main window to get the focus' });

    since = site.mark();
    await openLink(env, 'zel://oauth/dropped/path?code=abc&state=xyz');
    const oauth = await report(app, () => true, { since });
    assert.equal(oauth.href, `${APP_ORIGIN}oauth.html?code=abc&state=xyz`);
  });

  test('links not ours are ignored, and of one start\'s links only the first that maps counts', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, env, profile, first } = await start(t);
    const since = site.mark();
    const requestsBefore = site.requests.length;
    // Host compared as written, another host, no host at all: the desktop hands each of
    // these to us, and nothing happens.
    for (const link of ['zel://APP/upper-case', 'zel://www/other-host', 'zel:///no-host', 'zel:app/no-authority']) {
      await openLink(env, link);
    }
    // The desktop never sends web links here, but a start by hand may carry one.
    assert.deepEqual(await startAgain(env, ['https://app.zel.test/web-link']), { code: 0, signal: null });

    const three = ['zel://APP/first-ignored', 'zel://app/second-maps', 'zel://site/third-also-maps'];
    assert.deepEqual(await startAgain(env, three), { code: 0, signal: null });
    const landed = await report(app, (r) => r.docId !== first.docId, { since });
    assert.equal(landed.href, `${APP_ORIGIN}second-maps`);

    const paths = site.requests.slice(requestsBefore).map((r) => r.path);
    for (const path of ['/upper-case', '/other-host', '/no-host', '/no-authority', '/web-link', '/first-ignored', '/third-also-maps'])
      assert.ok(!paths.includes(path), `nothing loaded ${path}: ${paths.join(' ')}`);
    assert.deepEqual(profile.opened(), [], 'no link went to the default handler');
  });
});

describe('links while the start page shows', () => {
  /**
   * Starts the application while the site drops every connection, with a start record
   * that names the app origin, and waits until the start page shows its offline notice;
   * returns where the notice's button is. The start page has asked start_url once then.
   */
  async function startOffline(t) {
    const profile = freshProfile();
    profile.writeRecord('app');
    const dropped = site.dropped;
    site.setOnline(false);
    t.after(() => site.setOnline(true));
    const since = site.mark();
    const app = await launchApp(profile, { display: screen.display, env: registerLinkHandler(profile) });
    t.after(() => app.stop());
    await waitUntil(() => site.dropped > dropped, { what: 'the start page to try the site' });
    const [id] = await waitUntil(async () => nonEmpty(await mainWindows()), { what: 'the main window' });
    const area = await windowGeometry(screen.display, id);
    const button = await waitUntil(async () => findWhiteBox(await grabScreen(screen.display), area), {
      what: 'the offline notice and its button',
      intervalMs: 500,
    });
    assert.equal(site.reports.length, since, 'no page was reached while offline');
    return { app, env: sessionEnv(profile, app.busAddress), profile, since, button };
  }

  /** Brings the site back and presses "Thử lại": the start page asks start_url again. */
  async function retry(app, button, since) {
    site.setOnline(true);
    await clickAt(screen.display, button.x + button.width / 2, button.y + button.height / 2);
    return report(app, () => true, { since });
  }

  test('a site link without a path is parked and answers the next start_url', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, env, profile, since, button } = await startOffline(t);
    await openLink(env, 'zel://site');
    const first = await retry(app, button, since);
    assert.equal(first.href, SITE_ORIGIN, 'the parked link, not the app origin of the start record');
    assert.equal(profile.readRecord(), 'site');
  });

  test('of two links before the start page asks, the later one is answered', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, env, since, button } = await startOffline(t);
    await openLink(env, 'zel://app/earlier');
    await openLink(env, 'zel://site/later?x=2');
    const first = await retry(app, button, since);
    assert.equal(first.href, `${SITE_ORIGIN}later?x=2`);
  });

  test('started by a link, the application lands on the link\'s target first', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    const bus = await startSessionBus(profile, { display: screen.display });
    t.after(() => bus.stop());
    const env = sessionEnv(profile, bus.address);
    const link = 'zel://app/tu-lien-ket?x=1#dau';
    const since = site.mark();
    await openLink(env, link, { stays: true });
    const [pid] = await waitUntil(() => nonEmpty(processesOf(installedBin, link)), { what: 'the program the link started' });
    t.after(async () => {
      // The program ends by itself when its session bus goes first (the bus's clean-up may
      // run before this one), so a program already gone is what this step wants too.
      try {
        process.kill(pid, 'SIGTERM');
      } catch (error) {
        if (error.code !== 'ESRCH') throw error;
      }
      await waitUntil(() => processesOf(installedBin, link).length === 0, { what: 'the program to end' });
    });
    const first = await site.waitForReport(() => true, { since });
    assert.equal(first.href, `${APP_ORIGIN}tu-lien-ket?x=1#dau`);
    assert.equal(await instanceOwner(env), pid);
  });
});

describe('a later start', () => {
  for (const link of [null, 'zel://app/tu-lan-sau']) {
    test(`${link ? 'with' : 'without'} a link, shows the window hidden by --an when no tray host is there, and ends with 0`, { timeout: TEST_TIMEOUT }, async (t) => {
      const { app, env, first } = await start(t, { args: ['--an'] });
      assert.equal(first.href, SITE_ORIGIN);
      assert.equal(await isWindowVisible(screen.display, WINDOW_TITLE), false);

      const since = site.mark();
      assert.deepEqual(await startAgain(env, link ? [link] : []), { code: 0, signal: null });
      const [main] = await waitUntil(async () => nonEmpty(await mainWindows()), { what: 'the main window to be shown' });
      await waitUntil(async () => (await focusedWindow()) === main, { what: 'the main window to get the focus' });
      if (link) assert.equal((await report(app, () => true, { since })).href, `${APP_ORIGIN}tu-lan-sau`);
      assert.ok(app.running, 'the first process keeps running');
      assert.equal(await instanceOwner(env), app.proc.pid, 'the first process is still the instance');
    });
  }

  test('two starts at the same moment give one instance', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    const bus = await startSessionBus(profile, { display: screen.display });
    t.after(() => bus.stop());
    const since = site.mark();
    const both = await Promise.all([0, 1].map(() => launchApp(profile, { display: screen.display, bus })));
    for (const app of both) t.after(() => app.stop());

    const ended = await Promise.race(both.map((app, i) => app.exited.then((how) => ({ i, how }))));
    assert.deepEqual(ended.how, { code: 0, signal: null }, both[ended.i].stderr());
    const survivor = both[1 - ended.i];
    const page = await report(survivor, () => true, { since });
    assert.equal(page.href, SITE_ORIGIN);
    assert.ok(survivor.running);
    assert.equal((await mainWindows()).length, 1, 'one main window');
    assert.equal(await instanceOwner(sessionEnv(profile, bus.address)), survivor.proc.pid);
    assert.equal(site.reports.length - since, 1, 'one start page went on to the site');
  });
});

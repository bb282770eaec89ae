// End-to-end tests of the tray: the application's icon in a real notification area, what
// its clicks and its menu do, and the window's close button, which hides the window
// instead of ending the application. The desktop is made of Debian's own parts on the
// test display: openbox as the window manager (it minimises, closes on request and keeps
// track of the focus), status-notifier-watcher as the registry of status icons, and
// gtk-sni-tray-standalone as the notification area that draws them and their menus. The
// clicks are real pointer clicks (xdotool) on what that notification area drew.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/tray.test.mjs
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { APP_BIN, WINDOW_TITLE, appEnv, launchApp, startSessionBus, waitUntil } from './lib/app.mjs';
import { SCREEN, findWindows, grabScreen, screenshot } from './lib/display.mjs';
import { installFixture, killProcess, listening, processEnded, startFixture } from './lib/helper.mjs';
import { useSuite } from './lib/suite.mjs';

const run = promisify(execFile);
const TEST_TIMEOUT = 240_000;
const WATCHER = 'org.kde.StatusNotifierWatcher';
const HELPER_PORT = 4488;
// The notification area: a bar along the bottom of the screen, this many pixels high.
const BAR_HEIGHT = 30;
const MENU_LABELS = ['Mở ZEL Connect', 'Thoát ZEL Connect (tắt cả ZEL Helper)'];

let screen;
const suite = useSuite((s) => ({ screen } = s));
const { freshProfile, report } = suite;
// Screenshots stay here for a person to look at after the run.
const SHOTS = process.env.ZEL_TRAY_SHOTS ?? join(process.cwd(), 'build', 'tray-shots');

const x11 = () => ({ ...process.env, DISPLAY: screen.display });

/** Starts a program of the desktop on the test display and on `bus`; stopped when `t` (if given) ends. */
function startDesktopProgram(t, command, args, bus) {
  const proc = spawn(command, args, {
    env: { ...x11(), DBUS_SESSION_BUS_ADDRESS: bus?.address ?? '', NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const program = {
    proc,
    output: () => output,
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      const ended = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      await ended;
    },
  };
  t?.after(() => program.stop());
  return program;
}

/** Calls a method on `bus` with gdbus; resolves with its answer in GVariant text. */
async function busCall(bus, destination, path, method, ...args) {
  const { stdout } = await run('gdbus', ['call', '--address', bus.address, '--dest', destination, '--object-path', path,
    '--method', method, '--', ...args]);
  return stdout.trim();
}

const property = (bus, destination, path, iface, name) =>
  busCall(bus, destination, path, 'org.freedesktop.DBus.Properties.Get', iface, name);

async function nameOwned(bus, name) {
  return (await busCall(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', name)) === '(true,)';
}

/**
 * The notification area: the watcher, then the bar, each waited for until the bus knows
 * it. Returns { watcher, host, stop() }.
 */
async function startTray(t, bus) {
  const watcher = startDesktopProgram(t, 'status-notifier-watcher', [], bus);
  await waitUntil(() => nameOwned(bus, WATCHER), { what: 'the watcher on the bus' });
  const host = startDesktopProgram(t, 'gtk-sni-tray-standalone', ['--bottom', '--beginning', '--size', String(BAR_HEIGHT)], bus);
  await waitUntil(
    async () => (await property(bus, WATCHER, '/StatusNotifierWatcher', WATCHER, 'IsStatusNotifierHostRegistered')) === '(<true>,)',
    { what: 'the notification area to register with the watcher' },
  );
  return {
    watcher,
    host,
    async stop() {
      await host.stop();
      await watcher.stop();
    },
  };
}

/** Bounds of our icon in the bar: the pixels of the icon's teal, which nothing else there has. */
async function findIcon() {
  const image = await grabScreen(screen.display);
  const { width, pixels } = image;
  let box = null;
  for (let y = SCREEN.height - BAR_HEIGHT; y < SCREEN.height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 3;
      const [r, g, b] = [pixels[o], pixels[o + 1], pixels[o + 2]];
      if (!(g > r + 40 && b > r + 30)) continue;
      box = box ?? { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  // An icon, not a stray pixel: most of the bar's height.
  if (!box || box.bottom - box.top < BAR_HEIGHT / 2) return null;
  return { ...box, x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
}

const waitForIcon = () => waitUntil(findIcon, { what: 'the tray icon to be drawn in the notification area' });

/**
 * Moves the pointer to (x, y) and presses and releases `button` (1 left, 2 middle, 3
 * right, 4 wheel up). The server takes the move before the press, as they come in order;
 * xdotool's --sync would wait long when the pointer is already there.
 */
async function clickAt(x, y, button) {
  await run('xdotool', ['mousemove', String(x), String(y), 'click', String(button)], { env: x11() });
}

const clickIcon = (icon, button) => clickAt(icon.x, icon.y, button);

/** The main window's X id (the same one while it is hidden and shown again). */
async function mainWindow() {
  return waitUntil(async () => (await findWindows(screen.display, WINDOW_TITLE))[0], { what: 'the main window' });
}

/** What the desktop says of the window: Normal (shown), Iconic (minimised), Withdrawn (hidden) or Destroyed, and whether it has the focus. */
async function windowState(id) {
  let state;
  try {
    const { stdout } = await run('xprop', ['-id', id, 'WM_STATE'], { env: x11() });
    state = /window state: (\w+)/.exec(stdout)?.[1] ?? 'Withdrawn';
  } catch (error) {
    if (!/BadWindow/.test(error.stderr ?? '')) throw error;
    state = 'Destroyed';
  }
  let active = null;
  try {
    active = (await run('xdotool', ['getactivewindow'], { env: x11() })).stdout.trim();
  } catch {
    // No window has the focus.
  }
  return { state, focused: active === id };
}

const waitForState = (id, want, what) =>
  waitUntil(async () => {
    const s = await windowState(id);
    return s.state === want.state && (want.focused === undefined || s.focused === want.focused) ? s : null;
  }, { what });

/** The menu the notification area pops up: a new mapped window, its bounds. */
async function waitForMenu(before) {
  return waitUntil(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^gtk-sni-tray-standalone$'], { env: x11() })
      .catch(() => ({ stdout: '' }));
    for (const id of stdout.split('\n').filter(Boolean)) {
      if (before.has(id)) continue;
      const { stdout: g } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env: x11() });
      const v = (n) => Number(new RegExp(`^${n}=(\\d+)$`, 'm').exec(g)?.[1]);
      const box = { id, x: v('X'), y: v('Y'), width: v('WIDTH'), height: v('HEIGHT') };
      if (box.height > BAR_HEIGHT) return box;
    }
    return null;
  }, { what: 'the tray menu to open' });
}

async function hostWindows() {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^gtk-sni-tray-standalone$'], { env: x11() })
    .catch(() => ({ stdout: '' }));
  return new Set(stdout.split('\n').filter(Boolean));
}

/** Opens the menu with a right click on the icon; resolves with its bounds once it shows. */
async function openMenu(icon) {
  const known = await hostWindows();
  await clickIcon(icon, 3);
  return waitForMenu(known);
}

/** Clicks item `index` (0 first) of an open menu. The items share its height evenly; its padding is small against an item. */
async function chooseItem(menu, index) {
  const y = menu.y + Math.round(((index + 0.5) * menu.height) / MENU_LABELS.length);
  await clickAt(menu.x + Math.round(menu.width / 2), y, 1);
}

// Calls the menu object with lists of entries far beyond what a notification area asks
// for; prints, per call, the D-Bus error it got or what it answered (as JSON).
const MENU_FLOOD = `
import json, sys
from gi.repository import Gio, GLib
address, service, path = sys.argv[1:4]
bus = Gio.DBusConnection.new_for_address_sync(address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
def call(method, args, signature):
    try:
        reply = bus.call_sync(service, path, 'com.canonical.dbusmenu', method, GLib.Variant(signature, args),
                              None, Gio.DBusCallFlags.NONE, 60000, None)
        return {'items': len(reply.unpack()[0])}
    except GLib.Error as error:
        return {'error': Gio.DBusError.get_remote_error(error)}
out = {}
out['GetGroupProperties 300000 ids'] = call('GetGroupProperties', ([1] * 300000, []), '(aias)')
out['GetGroupProperties 300000 names'] = call('GetGroupProperties', ([1], ['label'] * 300000), '(aias)')
out['GetLayout 300000 names'] = call('GetLayout', (0, -1, ['label'] * 300000), '(iias)')
clicks = [(1, 'clicked', GLib.Variant('i', 0), 0)] * 10000
out['EventGroup 10000 clicks'] = call('EventGroup', (clicks,), '(a(isvu))')
out['AboutToShowGroup 300000 ids'] = call('AboutToShowGroup', ([7] * 300000,), '(ai)')
out['GetGroupProperties 1000 repeated ids'] = call('GetGroupProperties', ([1, 2] * 500, ['label']), '(aias)')
print(json.dumps(out))
`;

/** One application with the notification area already there: { app, bus, tray, icon, id, first }. */
async function startWithTray(t, { profile = freshProfile(), trayFirst = true } = {}) {
  const bus = await startSessionBus(profile, { display: screen.display });
  t.after(() => bus.stop());
  const tray = trayFirst ? await startTray(t, bus) : null;
  const since = suite.site.mark();
  const app = await launchApp(profile, { display: screen.display, bus });
  t.after(() => app.stop());
  const first = await report(app, () => true, { since });
  return { app, bus, tray, profile, first };
}

async function closeWindow(id) {
  // The window manager's close command: it sends the window the same request as the
  // close button on its frame.
  await run('wmctrl', ['-i', '-c', `0x${Number(id).toString(16)}`], { env: x11() });
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
});

describe('tray', () => {
  let wm;
  before(() => {
    // One window manager for the whole file, as a desktop has.
    wm = startDesktopProgram(null, 'openbox', ['--sm-disable'], null);
  });
  after(() => wm?.stop());

  test('the icon shows in the notification area, with its title, tooltip and menu as the desktop reads them', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, bus } = await startWithTray(t);
    const icon = await waitForIcon();
    await screenshot(screen.display, join(SHOTS, 'icon.png'));
    // The same application keeps running; the icon is drawn from what it published.
    assert.ok(app.running, app.describe());
    assert.ok(icon.right - icon.left <= BAR_HEIGHT, 'one icon wide');

    const items = await property(bus, WATCHER, '/StatusNotifierWatcher', WATCHER, 'RegisteredStatusNotifierItems');
    const service = /'([^']+)'/.exec(items)?.[1];
    assert.ok(service, `registered items: ${items}`);
    const sni = (name) => property(bus, service, '/StatusNotifierItem', 'org.kde.StatusNotifierItem', name);
    assert.equal(await sni('Id'), "(<'zel'>,)");
    assert.equal(await sni('Title'), "(<'ZEL Connect'>,)");
    assert.equal(await sni('ToolTip'), "(<('', @a(iiay) [], 'ZEL Connect', '')>,)");
    assert.equal(await sni('IconName'), "(<'com.kestrovane.connect'>,)");
    assert.equal(await sni('ItemIsMenu'), '(<false>,)');
    const pixmaps = await sni('IconPixmap');
    for (const size of [16, 22, 24, 32, 48, 64]) assert.match(pixmaps, new RegExp(`\\(${size}, ${size}, \\[`), `a ${size} px image`);
    const menuPath = /objectpath '([^']+)'/.exec(await sni('Menu'))?.[1];

    const layout = await busCall(bus, service, menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
    assert.deepEqual(labels, MENU_LABELS, layout);
    assert.doesNotMatch(layout, /shortcut|toggle-type/, 'plain items without a keyboard accelerator');
  });

  test('oversized menu calls from any program on the bus are refused at once, and the application keeps answering its page', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, bus, first } = await startWithTray(t);
    const items = await property(bus, WATCHER, '/StatusNotifierWatcher', WATCHER, 'RegisteredStatusNotifierItems');
    const service = /'([^']+)'/.exec(items)?.[1];
    const menuPath = /objectpath '([^']+)'/.exec(
      await property(bus, service, '/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'Menu'))?.[1];
    // A hostile program of the same user: a flood of ids, of property names, and of clicks
    // on the first item, each in one call. The lists are too long for a command line.
    const { stdout } = await run('/usr/bin/python3', ['-c', MENU_FLOOD, bus.address, service, menuPath], { maxBuffer: 1 << 20 });
    const outcomes = JSON.parse(stdout);
    const limited = 'org.freedesktop.DBus.Error.LimitsExceeded';
    assert.deepEqual(Object.fromEntries(Object.entries(outcomes).map(([k, v]) => [k, v.error ?? 'answered'])), {
      'GetGroupProperties 300000 ids': limited,
      'GetGroupProperties 300000 names': limited,
      'GetLayout 300000 names': limited,
      'EventGroup 10000 clicks': limited,
      'AboutToShowGroup 300000 ids': limited,
      'GetGroupProperties 1000 repeated ids': 'answered',
    }, JSON.stringify(outcomes).slice(0, 2000));
    // Asked for twice over a thousand times, each item is answered once.
    assert.equal(outcomes['GetGroupProperties 1000 repeated ids'].items, 2);
    assert.ok(app.running, app.describe());
    const answered = await suite.run(app, first, 'return await window.__APP_SHELL__.window.isVisible();');
    assert.equal(typeof answered, 'boolean');
  });

  test('the close button hides the window; the process and the helper it started stay', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    installFixture(profile);
    const { app } = await startWithTray(t, { profile });
    await waitUntil(() => listening(HELPER_PORT), { what: 'the helper started at start-up' });
    const { pid } = await (await fetch(`http://127.0.0.1:${HELPER_PORT}/env`)).json();
    t.after(() => killProcess(pid));
    const id = await mainWindow();
    await waitForState(id, { state: 'Normal' }, 'the window to be shown');

    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden');
    assert.ok(app.running, app.describe());
    assert.equal(processEnded(pid), false, 'the helper keeps running');
    // Still the icon of a running application: a left click brings the same window back.
    await clickIcon(await waitForIcon(), 1);
    await waitForState(id, { state: 'Normal', focused: true }, 'the window to come back');
    assert.equal((await findWindows(screen.display, WINDOW_TITLE)).length, 1, 'no second window');
  });

  test('a left click on the icon shows a hidden window and restores a minimised one, with the focus', { timeout: TEST_TIMEOUT }, async (t) => {
    await startWithTray(t);
    const icon = await waitForIcon();
    const id = await mainWindow();
    await waitForState(id, { state: 'Normal' }, 'the window to be shown');

    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden');
    await clickIcon(icon, 1);
    await waitForState(id, { state: 'Normal', focused: true }, 'the hidden window to be shown with the focus');

    await run('xdotool', ['windowminimize', id], { env: x11() });
    await waitForState(id, { state: 'Iconic' }, 'the window to be minimised');
    await clickIcon(icon, 1);
    await waitForState(id, { state: 'Normal', focused: true }, 'the minimised window to be restored with the focus');
  });

  test('middle click, wheel and right click leave a hidden window hidden; the right click opens the menu, whose first item shows it', { timeout: TEST_TIMEOUT }, async (t) => {
    await startWithTray(t);
    const icon = await waitForIcon();
    const id = await mainWindow();
    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden');

    // The notification area sends these to the application (SecondaryActivate, Scroll)
    // before it asks for the menu on the right click, and the application answers in
    // order: once the menu is open, the earlier clicks have been dealt with.
    await clickIcon(icon, 2);
    await clickIcon(icon, 4);
    const menu = await openMenu(icon);
    await screenshot(screen.display, join(SHOTS, 'menu.png'));
    assert.equal((await windowState(id)).state, 'Withdrawn', 'the window stays hidden while the menu is open');

    await chooseItem(menu, 0);
    await waitForState(id, { state: 'Normal', focused: true }, 'the window to be shown by "Mở ZEL Connect"');
  });

  describe('quit', () => {
    const cases = [
      { name: 'ends the helper this application started', own: true },
      { name: 'leaves a helper started by someone else running', own: false },
    ];
    for (const c of cases) {
      test(`the quit item ${c.name}, and the application exits with 0`, { timeout: TEST_TIMEOUT }, async (t) => {
        const profile = freshProfile();
        let pid;
        if (c.own) {
          installFixture(profile);
        } else {
          // Installed too, so that only finding one running keeps the application from
          // starting its own.
          installFixture(profile);
          ({ pid } = await startFixture(t, HELPER_PORT));
        }
        const { app } = await startWithTray(t, { profile });
        if (c.own) {
          await waitUntil(() => listening(HELPER_PORT), { what: 'the helper started at start-up' });
          ({ pid } = await (await fetch(`http://127.0.0.1:${HELPER_PORT}/env`)).json());
          t.after(() => killProcess(pid));
        }
        await chooseItem(await openMenu(await waitForIcon()), 1);
        const ending = await app.exited;
        assert.deepEqual(ending, { code: 0, signal: null }, app.stderr().slice(-3000));
        if (c.own) await waitUntil(() => processEnded(pid), { what: 'the helper to end' });
        else assert.equal(processEnded(pid), false, 'the other helper keeps running');
        assert.equal(await listening(HELPER_PORT), !c.own);
      });
    }
  });

  test('a notification area started after the application, and started again, shows the icon', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, bus } = await startWithTray(t, { trayFirst: false });
    // No notification area is no reason not to run.
    assert.ok(app.running, app.describe());
    assert.equal(await findIcon(), null);

    const tray = await startTray(t, bus);
    await waitForIcon();
    await tray.stop();
    await waitUntil(async () => (await findIcon()) === null, { what: 'the icon to go with the notification area' });

    await startTray(t, bus);
    const icon = await waitForIcon();
    await screenshot(screen.display, join(SHOTS, 'icon-after-restart.png'));
    // And it is the live icon of this application, not a picture of the old one.
    const id = await mainWindow();
    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden');
    await clickIcon(icon, 1);
    await waitForState(id, { state: 'Normal', focused: true }, 'the window to be shown');
  });

  // Without a notification area a hidden window could not be reached at all: the close
  // button minimises it instead, and a window hidden behind an icon that goes away is
  // shown again. Whether one is there is asked when the button is pressed.
  test('without a notification area the close button minimises; one coming and going changes that', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, bus } = await startWithTray(t, { trayFirst: false });
    const id = await mainWindow();
    const restore = async () => {
      await run('wmctrl', ['-i', '-a', `0x${Number(id).toString(16)}`], { env: x11() });
      await waitForState(id, { state: 'Normal' }, 'the window to be restored');
    };
    await waitForState(id, { state: 'Normal' }, 'the window to be shown');

    await closeWindow(id);
    await waitForState(id, { state: 'Iconic' }, 'the window to be minimised, with no notification area');
    assert.ok(app.running, app.describe());

    await restore();
    const tray = await startTray(t, bus);
    await waitForIcon();
    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden, with the icon shown');

    await tray.stop();
    await waitForState(id, { state: 'Normal' }, 'the hidden window to come back when the notification area goes');
    await closeWindow(id);
    await waitForState(id, { state: 'Iconic' }, 'the window to be minimised again');
    assert.ok(app.running, app.describe());
    assert.equal((await findWindows(screen.display, WINDOW_TITLE)).length, 1, 'no second window');
  });

  test('with the icon shown, a later start leaves a hidden window hidden and restores a minimised one, with the focus', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, bus, profile, first } = await startWithTray(t);
    const icon = await waitForIcon();
    const env = appEnv(profile, { display: screen.display, busAddress: bus.address });
    const startAgain = (args) => {
      const proc = spawn(APP_BIN, args, { env, stdio: 'ignore' });
      return new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    };
    const isVisible = (page) => suite.run(app, page, 'return await window.__APP_SHELL__.window.isVisible();');
    const id = await mainWindow();
    await waitForState(id, { state: 'Normal' }, 'the window to be shown');
    await closeWindow(id);
    await waitForState(id, { state: 'Withdrawn' }, 'the window to be hidden');

    // The later start has ended once the running one has dealt with it.
    assert.deepEqual(await startAgain([]), { code: 0, signal: null });
    assert.equal(await isVisible(first), false);
    const since = suite.site.mark();
    assert.deepEqual(await startAgain(['zel://app/sau-khay']), { code: 0, signal: null });
    const linked = await report(app, () => true, { since });
    assert.equal(linked.href, 'https://app.zel.test/sau-khay', 'the link is followed in the hidden window');
    assert.equal(await isVisible(linked), false);
    assert.equal((await windowState(id)).state, 'Withdrawn');

    await clickIcon(icon, 1);
    await waitForState(id, { state: 'Normal', focused: true }, 'the window to be shown');
    await run('xdotool', ['windowminimize', id], { env: x11() });
    await waitForState(id, { state: 'Iconic' }, 'the window to be minimised');
    assert.deepEqual(await startAgain([]), { code: 0, signal: null });
    await waitForState(id, { state: 'Normal', focused: true }, 'the minimised window to be restored with the focus');
    assert.ok(app.running, app.describe());
  });
});

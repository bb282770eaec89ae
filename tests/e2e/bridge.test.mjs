// End-to-end tests of the page-facing bridge (docs/bridge.md): the real binary under Xvfb
// with its own D-Bus session bus, called by test pages on the site's hosts inside the
// private namespaces of sandbox.sh. Every call goes through window.__APP_SHELL__ as a page
// makes it, so what is checked is what the engine, the gate and the commands do together.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { APP_BIN, APP_ID, launchApp, waitUntil } from './lib/app.mjs';
import { visibleWindows } from './lib/display.mjs';
import { APP_ORIGIN, SITE_ORIGIN, WWW_ORIGIN } from './lib/site.mjs';
import { cmd, useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const MEDIA_ORIGIN = 'https://media.zel.test/';
const OTHER_ORIGIN = 'https://other.zel.test/';
const PLAIN_ORIGIN = 'http://zel.test/';
const JSON_LIMIT = 1 << 20;

let site;
let screen;
// The site serves no helper package here: helper_install and helper_migrate pass the gate
// and then fail at the download, so no helper is installed or left running.
const suite = useSuite((s) => ({ site, screen } = s), { helperPackage: null });
const { freshProfile, report, navigate, addFrame, calls, call } = suite;

/** A running application on a fresh (or given) profile and its first page's report. */
async function start(t, { profile = freshProfile() } = {}) {
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display });
  t.after(() => app.stop());
  const first = await report(app, () => true, { since });
  return { app, profile, first };
}

/** A call of a bridge command, and of a function of the bridge object ("os.arch"). */
const op = (path, ...args) => ({ op: path, args });

const refusal = (name) => ({ ok: false, promise: true, errorType: '[object String]', error: `not allowed: ${name}` });
const resolved = (value) => ({ ok: true, promise: true, value });
const rejected = (error) => ({ ok: false, promise: true, errorType: '[object String]', error });

describe('permission matrix', () => {
  // What the gate decides per caller: the kinds of operation below, by origin. Each
  // kind is granted to a fixed set of origins (docs/bridge.md, "Who may call what").
  const COMMAND = 'command';
  const DEVICE_LOGIN = 'device login';
  const SHELL = 'shell operation';
  const LAUNCH_AT_LOGIN = 'launch at login';
  const NEVER = 'never granted';

  // Every command and every shell function, each with the name a refusal quotes and one
  // call. Calls that would change something are made with arguments that the operation
  // refuses only after the gate (an argument error proves that the gate let it pass), or
  // undo themselves within the list (launch at login is switched on and off again).
  const OPERATIONS = [
    ['start_url', 'start_url', cmd('start_url'), COMMAND],
    ['app_log', 'app_log', cmd('app_log', { msg: 'permission matrix' }), COMMAND],
    ['haptic', 'haptic', cmd('haptic', { kind: 'tap' }), COMMAND],
    ['push_register', 'push_register', cmd('push_register'), COMMAND],
    ['push_state', 'push_state', cmd('push_state'), COMMAND],
    ['bio_status', 'bio_status', cmd('bio_status'), COMMAND],
    // Without a reason: no prompt can come up.
    ['bio_auth', 'bio_auth', cmd('bio_auth', {}), COMMAND],
    ['helper_status', 'helper_status', cmd('helper_status'), COMMAND],
    // "true" as text: refused by the argument rules, so no helper is started or stopped.
    ['helper_keep', 'helper_keep', cmd('helper_keep', { on: 'true' }), COMMAND],
    ['helper_key', 'helper_key', cmd('helper_key'), COMMAND],
    ['helper_install', 'helper_install', cmd('helper_install'), COMMAND],
    ['helper_migrate', 'helper_migrate', cmd('helper_migrate'), COMMAND],
    // No target address in the headers: nothing is forwarded.
    ['helper_http', 'helper_http', cmd('helper_http', { $bytes: [] }), COMMAND],
    // A number as token: refused by the argument rules, so nothing is stored.
    ['dl_save', 'dl_save', cmd('dl_save', { token: 1, meta: null }), DEVICE_LOGIN],
    ['dl_info', 'dl_info', cmd('dl_info'), DEVICE_LOGIN],
    // Without a reason: refused by the argument rules, so no prompt can come up.
    ['dl_take', 'dl_take', cmd('dl_take', {}), DEVICE_LOGIN],
    ['dl_clear', 'dl_clear', cmd('dl_clear'), DEVICE_LOGIN],

    ['app.getName', 'app:name', op('app.getName'), SHELL],
    ['app.getVersion', 'app:version', op('app.getVersion'), SHELL],
    ['app.getIdentifier', 'app:identifier', op('app.getIdentifier'), SHELL],
    ['app.getPackageKind', 'app:package-kind', op('app.getPackageKind'), SHELL],
    ['app.getShellVersion', 'app:shell-version', op('app.getShellVersion'), SHELL],
    ['os.arch', 'os:arch', op('os.arch'), SHELL],
    ['os.exeExtension', 'os:exe-extension', op('os.exeExtension'), SHELL],
    ['os.family', 'os:family', op('os.family'), SHELL],
    ['os.locale', 'os:locale', op('os.locale'), SHELL],
    ['os.type', 'os:type', op('os.type'), SHELL],
    ['os.platform', 'os:platform', op('os.platform'), SHELL],
    ['os.version', 'os:version', op('os.version'), SHELL],
    ['event.listen', 'event:listen', op('event.listen', 'matrix-probe'), SHELL],
    ['event.unlisten', 'event:unlisten', op('event.unlisten', 'matrix-probe', 1), SHELL],
    ['event.emit', 'event:emit', op('event.emit', 'matrix-probe', null), SHELL],
    ['event.emitTo', 'event:emit-to', op('event.emitTo', 'main', 'matrix-probe', null), SHELL],
    ['window.isVisible', 'window:is-visible', op('window.isVisible'), SHELL],
    ['window.isFocused', 'window:is-focused', op('window.isFocused'), SHELL],
    ['window.isMaximized', 'window:is-maximized', op('window.isMaximized'), SHELL],
    ['window.isMinimized', 'window:is-minimized', op('window.isMinimized'), SHELL],
    ['window.title', 'window:title', op('window.title'), SHELL],
    ['window.innerSize', 'window:inner-size', op('window.innerSize'), SHELL],
    ['window.scaleFactor', 'window:scale-factor', op('window.scaleFactor'), SHELL],
    ['window.toggleMaximize', 'window:toggle-maximize', op('window.toggleMaximize'), SHELL],
    // A scheme the opener never hands on, and a relative path: refused after the gate.
    ['opener.openUrl', 'opener:open-url', op('opener.openUrl', 'file:///nonexistent'), SHELL],
    ['opener.revealItem', 'opener:reveal-item', op('opener.revealItem', 'not/absolute'), SHELL],
    // Filters that are not a list: refused before any dialog opens.
    ['dialog.save', 'dialog:save', op('dialog.save', { filters: 'none' }), SHELL],
    // No save dialog chose these paths, so the scope refuses them.
    ['fs.writeFile', 'fs:write-file', op('fs.writeFile', '/nonexistent/zel-probe', { $bytes: [1] }), SHELL],
    ['fs.writeTextFile', 'fs:write-file', op('fs.writeTextFile', '/nonexistent/zel-probe', 'x'), SHELL],
    ['autostart.isEnabled', 'autostart:is-enabled', op('autostart.isEnabled'), LAUNCH_AT_LOGIN],
    ['autostart.enable', 'autostart:enable', op('autostart.enable'), LAUNCH_AT_LOGIN],
    ['autostart.disable', 'autostart:disable', op('autostart.disable'), LAUNCH_AT_LOGIN],

    ['dialog.open', 'dialog:open', op('dialog.open'), NEVER],
    ['dialog.message', 'dialog:message', op('dialog.message', 'probe'), NEVER],
    ['dialog.confirm', 'dialog:confirm', op('dialog.confirm', 'probe'), NEVER],
    ['fs.readFile', 'fs:read-file', op('fs.readFile', '/etc/hostname'), NEVER],
    ['window.setSize', 'window:set-size', op('window.setSize', 200, 200), NEVER],
    ['window.show', 'window:show', op('window.show'), NEVER],
    ['window.hide', 'window:hide', op('window.hide'), NEVER],
    ['window.close', 'window:close', op('window.close'), NEVER],
    ['deepLink.register', 'deep-link:register', op('deepLink.register', 'zel'), NEVER],
    ['updater.check', 'updater:check', op('updater.check'), NEVER],
  ];

  const SITE_GRANTS = [COMMAND, SHELL];
  const APP_GRANTS = [COMMAND, DEVICE_LOGIN, SHELL, LAUNCH_AT_LOGIN];
  const NO_GRANTS = [];

  /** "refused" for exactly the gate's refusal, "passed" for anything the gate let through. */
  function verdict(result, name) {
    if (result.ok) return 'passed';
    if (result.errorType === '[object String]' && result.error === `not allowed: ${name}`) return 'refused';
    // Any other refusal or an unknown name means the gate or the table is wrong; the
    // text itself then shows in the failure's difference.
    if (typeof result.error === 'string' && /^(not allowed|unknown command): /.test(result.error)) return result.error;
    if (result.errorType !== '[object String]') return `rejected with ${result.errorType}: ${result.error}`;
    return 'passed';
  }

  async function assertGrants(app, page, grants) {
    const results = await calls(app, page, OPERATIONS.map(([, , item]) => item));
    const seen = {};
    const wanted = {};
    OPERATIONS.forEach(([label, name, , kind], i) => {
      seen[label] = verdict(results[i], name);
      wanted[label] = grants.includes(kind) ? 'passed' : 'refused';
    });
    assert.deepEqual(seen, wanted, `grants as seen from ${page.href}${page.framed ? ' (a frame)' : ''}`);
  }

  // The built-in start page cannot take part: it runs only its own script, which nothing
  // of a test may add to. Its grant is shown through what it does with start_url (below,
  // "start address"). Plain http on the site host cannot take part either: the window
  // hands such top-level addresses to the system, and the engine refuses to load one in
  // a frame of an https page; the last step shows that no http request is ever made.
  test('every command and shell operation, from each kind of caller', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    assert.equal(first.href, SITE_ORIGIN);
    const pages = {};
    const callers = [
      { name: 'site host', grants: SITE_GRANTS, reach: () => first },
      { name: 'www host', grants: SITE_GRANTS, reach: () => navigate(app, first, `${WWW_ORIGIN}matrix`) },
      { name: 'app host', grants: APP_GRANTS, reach: () => navigate(app, pages['www host'], `${APP_ORIGIN}matrix`) },
      {
        name: 'www host framed in an app-host page',
        grants: SITE_GRANTS,
        reach: () => addFrame(app, pages['app host'], `${WWW_ORIGIN}framed`),
      },
      {
        name: 'other sub-host framed in an app-host page',
        grants: NO_GRANTS,
        reach: () => addFrame(app, pages['app host'], `${OTHER_ORIGIN}framed`),
      },
      { name: 'other sub-host', grants: NO_GRANTS, reach: () => navigate(app, pages['app host'], `${OTHER_ORIGIN}matrix`) },
      {
        name: 'app host framed in an other-sub-host page',
        grants: APP_GRANTS,
        reach: () => addFrame(app, pages['other sub-host'], `${APP_ORIGIN}framed`),
      },
      { name: 'media sub-host', grants: NO_GRANTS, reach: () => navigate(app, pages['other sub-host'], `${MEDIA_ORIGIN}matrix`) },
    ];
    for (const caller of callers) {
      await t.test(caller.name, async () => {
        const page = await caller.reach();
        pages[caller.name] = page;
        await assertGrants(app, page, caller.grants);
      });
    }

    await t.test('plain http on the site host is never loaded, not even in a frame', async () => {
      const requests = site.requests.length;
      const since = site.mark();
      site.act(pages['media sub-host'].docId, { frame: `${PLAIN_ORIGIN}framed` });
      const added = await report(app, (r) => r.reason === 'frame', { since });
      assert.equal(added.frame.loaded, false, 'the engine did not load the plain-http frame');
      const plain = site.requests.slice(requests).filter((r) => r.scheme === 'http');
      assert.deepEqual(plain, [], 'no request went out over plain http');
    });
  });

  test('a sandboxed frame (an opaque origin) inside an app-host page reaches nothing', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first } = await start(t);
    const host = await navigate(app, first, APP_ORIGIN);
    const src = `${APP_ORIGIN}sandboxed`;
    const since = site.mark();
    site.act(host.docId, { frame: src, sandbox: 'allow-scripts' });
    const framed = await report(app, (r) => r.href === src && r.framed && r.reason === 'load', { since });

    // The page in the frame cannot tell a refusal from an unreachable bridge (the refusal
    // is not readable by an opaque origin), so what matters is that nothing happened.
    const marker = `opaque-${Date.now()}`;
    const results = await calls(app, framed, [
      cmd('app_log', { msg: marker }),
      op('autostart.enable'),
      cmd('start_url'),
      op('app.getName'),
    ]);
    assert.equal(framed.bridge, 'object', 'the frame has the bridge object');
    for (const result of results) {
      assert.equal(result.ok, false, `answered: ${JSON.stringify(result)}`);
      assert.equal(result.errorType, '[object String]', `rejected as the bridge documents: ${JSON.stringify(result)}`);
    }
    const autostartFile = join(profile.configHome, 'autostart', `${APP_ID}.desktop`);
    // The same calls from the page that holds the frame do run; their answers arriving
    // means the frame's calls, made earlier, have been dealt with too.
    const control = await calls(app, host, [cmd('app_log', { msg: `${marker}-control` }), op('autostart.isEnabled')]);
    assert.deepEqual(control, [resolved(null), resolved(false)]);
    await waitUntil(() => app.stdout().includes(`[zel] ${marker}-control\n`), { what: 'the control line' });
    assert.ok(!app.stdout().includes(`[zel] ${marker}\n`), "the frame's app_log wrote nothing");
    assert.equal(existsSync(autostartFile), false, "the frame's autostart.enable wrote nothing");
  });
});

describe('launch at login', () => {
  test('the app host switches it on and off; the www host is refused', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, profile, first } = await start(t);
    const file = join(profile.configHome, 'autostart', `${APP_ID}.desktop`);
    const onApp = await navigate(app, first, APP_ORIGIN);

    await t.test('app host', async () => {
      assert.deepEqual(await call(app, onApp, op('autostart.isEnabled')), resolved(false));
      assert.deepEqual(await call(app, onApp, op('autostart.enable')), resolved(null));
      assert.ok(existsSync(file), `${file} exists`);
      const exec = /^Exec=(.*)$/m.exec(readFileSync(file, 'utf8'))?.[1];
      assert.ok(exec, 'the entry has an Exec line');
      assert.match(exec, / --an$/, 'the program starts hidden');
      const program = exec.slice(0, -' --an'.length).replace(/^"(.*)"$/, '$1');
      assert.equal(program, realpathSync(APP_BIN), 'the entry starts this very program');
      assert.deepEqual(await call(app, onApp, op('autostart.isEnabled')), resolved(true));
      assert.deepEqual(await call(app, onApp, op('autostart.disable')), resolved(null));
      assert.equal(existsSync(file), false, `${file} is gone`);
      assert.deepEqual(await call(app, onApp, op('autostart.isEnabled')), resolved(false));
    });

    await t.test('www host', async () => {
      const onWww = await navigate(app, onApp, WWW_ORIGIN);
      const results = await calls(app, onWww, [op('autostart.enable'), op('autostart.isEnabled'), op('autostart.disable')]);
      assert.deepEqual(results, [
        refusal('autostart:enable'),
        refusal('autostart:is-enabled'),
        refusal('autostart:disable'),
      ]);
      assert.equal(existsSync(file), false, 'nothing was written');
    });
  });
});

describe('commands', () => {
  // One application for the checks below that leave nothing behind.
  let app;
  let onApp;
  before(async () => {
    const profile = freshProfile();
    const since = site.mark();
    app = await launchApp(profile, { display: screen.display });
    const first = await report(app, () => true, { since });
    onApp = await navigate(app, first, APP_ORIGIN);
  });
  after(() => app?.stop());

  test('names and arguments are checked before any command runs', { timeout: TEST_TIMEOUT }, async () => {
    const argumentError = (key, command) => new RegExp(`^invalid argument \`${key}\` for command \`${command}\`: .+`);
    const cases = [
      { name: 'a capital letter', item: cmd('Haptic', { kind: 'tap' }), error: 'unknown command: Haptic' },
      { name: 'a trailing space', item: cmd('haptic ', { kind: 'tap' }), error: 'unknown command: haptic ' },
      { name: 'haptic without kind', item: cmd('haptic', {}), error: argumentError('kind', 'haptic') },
      { name: 'haptic with a number as kind', item: cmd('haptic', { kind: 5 }), error: argumentError('kind', 'haptic') },
      { name: 'haptic with an empty kind', item: cmd('haptic', { kind: '' }), value: null },
      { name: 'helper_keep with "true" as text', item: cmd('helper_keep', { on: 'true' }), error: argumentError('on', 'helper_keep') },
      { name: 'dl_save without meta', item: cmd('dl_save', { token: 't' }), error: argumentError('meta', 'dl_save') },
      { name: 'app_log with a number as msg', item: cmd('app_log', { msg: 5 }), error: argumentError('msg', 'app_log') },
      { name: 'arguments that are a list', item: cmd('haptic', ['tap']), error: argumentError('kind', 'haptic') },
      { name: 'push_register', item: cmd('push_register', { any: 1 }), error: 'unsupported' },
      { name: 'push_state', item: cmd('push_state', { any: 1 }), value: 'unsupported' },
    ];
    const results = await calls(app, onApp, cases.map((c) => c.item));
    cases.forEach((c, i) => {
      const result = results[i];
      if ('value' in c) {
        assert.deepEqual(result, resolved(c.value), c.name);
      } else {
        assert.equal(result.ok, false, `${c.name}: ${JSON.stringify(result)}`);
        assert.equal(result.errorType, '[object String]', c.name);
        if (c.error instanceof RegExp) assert.match(result.error, c.error, c.name);
        else assert.equal(result.error, c.error, c.name);
      }
    });

    // meta may be null, but it must be there: with it the call gets past decoding.
    const withNullMeta = await call(app, onApp, cmd('dl_save', { token: 't', meta: null }));
    if (!withNullMeta.ok) {
      assert.equal(withNullMeta.errorType, '[object String]');
      assert.doesNotMatch(withNullMeta.error, /^(invalid argument |not allowed: |unknown command: )/);
    }
  });

  test('app_log writes "[zel] " and the message, unchanged, to standard output', { timeout: TEST_TIMEOUT }, async () => {
    const tag = `log-${Date.now()}`;
    const results = await calls(app, onApp, [
      cmd('app_log', { msg: `${tag} begin` }),
      cmd('app_log', { msg: '' }),
      cmd('app_log', { msg: 'first line\nsecond line' }),
      cmd('app_log', { msg: 'only this', level: 'warn', data: { msg: 'not this' } }),
      cmd('app_log', { msg: 'tiếng Việt \t "quoted" \\ ' }),
      cmd('app_log', { msg: 7 }),
      cmd('app_log', { msg: `${tag} end` }),
    ]);
    assert.deepEqual(results.map((r) => r.ok), [true, true, true, true, true, false, true]);
    for (const r of results.filter((r) => r.ok)) assert.equal(r.value, null);
    const end = `[zel] ${tag} end\n`;
    await waitUntil(() => app.stdout().includes(end), { what: 'the last line on standard output' });
    const out = app.stdout();
    const block = out.slice(out.indexOf(`[zel] ${tag} begin\n`), out.indexOf(end) + end.length);
    assert.equal(
      block,
      [
        `[zel] ${tag} begin`,
        '[zel] ',
        '[zel] first line',
        'second line',
        '[zel] only this',
        '[zel] tiếng Việt \t "quoted" \\ ',
        `[zel] ${tag} end`,
        '',
      ].join('\n'),
    );
  });

  test('1,000 haptic calls at once are each answered exactly once with null', { timeout: TEST_TIMEOUT }, async () => {
    const since = site.mark();
    site.act(onApp.docId, { burst: { command: 'haptic', args: { kind: 'tap' }, count: 1000 } });
    const { burst } = await report(app, (r) => r.docId === onApp.docId && r.reason === 'burst', { since });
    assert.deepEqual(burst, {
      count: 1000,
      settledTimes: { 1: 1000 },
      answers: { [JSON.stringify({ ok: true, value: null })]: 1000 },
    });
    assert.deepEqual(await call(app, onApp, cmd('push_state')), resolved('unsupported'));
    // The engine complains loudly about a request answered twice or dropped unanswered.
    assert.doesNotMatch(app.stderr(), /CRITICAL/);
  });

  test('bad input is refused with a clear text and the application keeps working', { timeout: TEST_TIMEOUT }, async () => {
    const cases = [
      {
        name: 'a 10 MB argument object',
        item: cmd('haptic', { kind: 'tap', pad: { $repeat: ['a', 10_000_000] } }),
        error: new RegExp(`^arguments too large \\(more than ${JSON_LIMIT} bytes\\)$`),
      },
      {
        name: 'an array nested 10,000 levels deep',
        item: cmd('haptic', { kind: 'tap', deep: { $nest: 10_000 } }),
        error: /^invalid argument `kind` for command `haptic`: .*nested deeper than 256 levels/,
      },
      {
        // {"kind":"<0xff>"}: the byte 0xff never occurs in UTF-8.
        name: 'a body that is not UTF-8',
        item: cmd('haptic', { $bytes: [...Buffer.from('{"kind":"'), 0xff, ...Buffer.from('"}')] }),
        error: /^invalid argument `kind` for command `haptic`: .*not valid JSON/,
      },
      {
        name: 'a body that is not JSON',
        item: cmd('haptic', { $bytes: [...Buffer.from('{"kind":')] }),
        error: /^invalid argument `kind` for command `haptic`: .*not valid JSON/,
      },
    ];
    const results = await calls(app, onApp, [...cases.map((c) => c.item), cmd('haptic', { kind: 'after' })]);
    cases.forEach((c, i) => {
      assert.equal(results[i].ok, false, `${c.name}: ${JSON.stringify(results[i])}`);
      assert.equal(results[i].errorType, '[object String]', c.name);
      assert.match(results[i].error, c.error, c.name);
    });
    assert.deepEqual(results.at(-1), resolved(null), 'a later call still works');
    assert.ok(app.running, 'the application is still running');
  });
});

describe('start address', () => {
  test('a start record holding "app" makes the start page open the app origin', { timeout: TEST_TIMEOUT }, async (t) => {
    // The start page asks start_url first and opens what it answers; were the built-in
    // page refused, it would fall back to the site origin.
    const profile = freshProfile();
    profile.writeRecord('app');
    const { app, first } = await start(t, { profile });
    assert.equal(first.href, APP_ORIGIN);

    await t.test('no other page can embed the start page and borrow its grants', async () => {
      const other = await navigate(app, first, `${OTHER_ORIGIN}host`);
      assert.deepEqual(await call(app, other, cmd('start_url')), refusal('start_url'));
      const since = site.mark();
      site.act(other.docId, { frame: 'app://localhost/index.html' });
      // Were the frame shown, its start page would go to the app origin and report from there.
      await new Promise((resolve) => setTimeout(resolve, 8000));
      assert.equal(site.reports.slice(since).filter((r) => r.framed && r.href === APP_ORIGIN).length, 0);
    });
  });

  test('start_url answered from a page follows the last start origin', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    assert.deepEqual(await call(app, first, cmd('start_url')), resolved(SITE_ORIGIN));
    const onApp = await navigate(app, first, `${APP_ORIGIN}somewhere`);
    assert.deepEqual(await call(app, onApp, cmd('start_url')), resolved(APP_ORIGIN));
    const onWww = await navigate(app, onApp, WWW_ORIGIN);
    assert.deepEqual(await call(app, onWww, cmd('start_url')), resolved(SITE_ORIGIN));
  });
});

describe('page dialogs', () => {
  test('window.alert shows nothing and window.confirm is refused', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, first } = await start(t);
    const before = await waitUntil(async () => {
      const ids = await visibleWindows(screen.display);
      return ids.length ? ids : null;
    }, { what: 'the main window' });

    const [alerted, confirmed] = await calls(app, first, [
      { global: 'alert', args: ['hello'] },
      { global: 'confirm', args: ['sure?'] },
    ]);
    // A native alert would hold the page's script until closed; this one returns at once.
    assert.deepEqual(alerted, { ok: true, promise: false, value: '[undefined]' });
    assert.deepEqual(confirmed, rejected('not allowed: dialog:confirm'));
    // A dialog shown by mistake would be mapped by now; look twice to be sure of it.
    for (let look = 0; look < 2; look++) {
      assert.deepEqual((await visibleWindows(screen.display)).sort(), [...before].sort(), 'no new window');
      await sleep(1000);
    }
    assert.deepEqual(await call(app, first, cmd('haptic', { kind: 'tap' })), resolved(null), 'the page still works');
  });
});

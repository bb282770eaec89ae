// End-to-end tests of helper_install and helper_migrate: the real binary under Xvfb inside
// the private namespaces of sandbox.sh runs the real installer (resources/helper-bootstrap.mjs)
// with Node.js, which downloads the helper package from the test site's app host and checks
// its minisign signature. The package is the reference helper packed by
// tests/fixtures/helper-package/pack.sh, or one a test builds and signs itself.
// Progress reaches the page as "helper-progress" events; the test site's pages report each
// one (site.recordEvents). What the installer prints is compared with a run of the same
// installer by the test, against the same package, in a home of its own.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/install.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { APP_BIN, appEnv, launchApp, waitUntil } from './lib/app.mjs';
import { FIXTURE, helperPaths, installFixture, killProcess, listening, processEnded, startFixture } from './lib/helper.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';
import { PACKAGE_NAME, PACKAGE_PATH, SIGNATURE_PATH, packHelper } from '../fixtures/site/server.mjs';

const run = promisify(execFile);

const TEST_TIMEOUT = 300_000;
const PROGRESS = 'helper-progress';
const DONE = '✓ Xong — ZEL Helper đang chạy trong app';
const FAILED = '✖ Chưa cài xong';
const BUSY = 'Đang cài ZEL Helper';
const NOT_INSTALLED = 'Chưa cài ZEL Helper trong app';
const ERROR_PREFIX = 'Cài ZEL Helper lỗi: ';
const PACKAGE_URL = new URL(PACKAGE_PATH, APP_ORIGIN).href;
// What pack.sh signs the reference helper with: the installer reads name, version and
// platform from the signature's trusted comment.
const TRUSTED_COMMENT = 'zel-helper 1.0.0 linux';
const KEYS = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'helper-package', 'keys');
const LEGACY_ENTRY = 'ZEL Helper.desktop';
const RETIRED_ENTRY = 'ZEL Helper.desktop.da-chuyen';

// The installer next to the binary, where the application looks for it: <prefix>/lib/
// zel-connect when installed, else the executable's own folder.
const RESOURCES = (() => {
  const bin = dirname(APP_BIN);
  const installed = join(dirname(bin), 'lib', 'zel-connect');
  return existsSync(installed) ? installed : bin;
})();
const INSTALLER = join(RESOURCES, 'resources', 'helper-bootstrap.mjs');

// The site's certificate comes from the sandbox's test authority, which sandbox.sh adds to
// the system's bundle. The web view and the installer both trust it through that bundle
// alone: the application (and so the installer) runs without NODE_EXTRA_CA_CERTS.

let site;
let screen;
const suite = useSuite((s) => {
  ({ site, screen } = s);
  s.site.recordEvents([PROGRESS]);
});
const { freshProfile, report } = suite;

/**
 * Ends every process running the helper installed in `profile`: the application starts it
 * in a session of its own (as "helper/index.mjs" in the helper home), so it outlives the
 * application's process group.
 */
function endHelpersOf(profile) {
  const { home, entry } = helperPaths(profile);
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      const runs = args.includes(entry) || (args.includes('helper/index.mjs') && readlinkSync(`/proc/${name}/cwd`) === home);
      if (runs) killProcess(Number(name));
    } catch (error) {
      if (!['ENOENT', 'ESRCH', 'EACCES'].includes(error.code)) throw error; // else it ended meanwhile
    }
  }
}

/**
 * A running application on `profile`, opened on the app host, whose page listens to the
 * progress events; `env` is added to its environment. Helpers it starts are ended with
 * the test.
 */
async function start(t, { profile = freshProfile(), env = {} } = {}) {
  profile.writeRecord('app');
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, env });
  t.after(async () => {
    await app.stop();
    endHelpersOf(profile);
  });
  const page = await report(app, (r) => r.reason === 'load' && !r.framed, { since });
  assert.equal(page.href, APP_ORIGIN, 'the first page is on the app host');
  await report(app, (r) => r.reason === 'listening', { since });
  return { app, profile, page };
}

/** Runs the calls one after another in the document `docId`; resolves with what each gave. */
async function calls(app, docId, list) {
  const since = site.mark();
  site.act(docId, { calls: list });
  const done = await report(app, (r) => r.docId === docId && r.reason === 'calls', { since });
  return done.results;
}

const call = async (app, docId, command, args) => (await calls(app, docId, [{ command, args }]))[0];

/** An iframe on the app host inside `page`: a second document that can call while the page waits. */
async function addFrame(app, page) {
  const src = `${APP_ORIGIN}frame`;
  const since = site.mark();
  site.act(page.docId, { frame: src });
  return report(app, (r) => r.reason === 'load' && r.framed && r.href === src, { since });
}

async function status(app, docId) {
  const result = await call(app, docId, 'helper_status');
  assert.equal(result.ok, true, JSON.stringify(result));
  return result.value;
}

/** The progress texts the page received from report index `since` on, in order. */
function progress(since) {
  return site.reports.slice(since).filter((r) => r.reason === 'event' && r.event === PROGRESS).map((r) => r.payload);
}

/** Waits for the final progress event of an installation; returns every progress text since `since`. */
async function finalProgress(app, since) {
  await report(app, (r) => r.reason === 'event' && r.event === PROGRESS && (r.payload === DONE || r.payload === FAILED), {
    since,
  });
  return progress(since);
}

/** Lines of a text as the application splits them: a final line feed ends the last line. */
function lines(text) {
  if (text === '') return [];
  const parts = text.split('\n');
  if (parts.at(-1) === '') parts.pop();
  return parts.map((line) => line.replace(/\r$/, ''));
}

/**
 * Runs the installer as the application does (node INSTALLER HOME URL, the profile's
 * environment plus `env`) into a fresh home of a profile of its own; resolves with its
 * exit code and output lines.
 */
async function referenceRun(env = {}) {
  const profile = freshProfile();
  const home = join(profile.root, 'helper');
  mkdirSync(home);
  const proc = spawn(process.execPath, [INSTALLER, home, PACKAGE_URL], {
    env: appEnv(profile, { overrides: env }),
    cwd: profile.home,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => (err += d));
  const code = await new Promise((resolvePromise, reject) => {
    proc.on('error', reject);
    proc.on('close', resolvePromise);
  });
  return { code, stdout: lines(out), stderr: lines(err) };
}

/** Whether `list` is `a` and `b` merged, each keeping its own order. */
function isMerge(list, a, b) {
  if (list.length !== a.length + b.length) return false;
  // can[j]: list[0, i+j) is a merge of a[0, i) and b[0, j), for the current i.
  let can = [true];
  for (let j = 1; j <= b.length; j++) can[j] = can[j - 1] && b[j - 1] === list[j - 1];
  for (let i = 1; i <= a.length; i++) {
    const next = [can[0] && a[i - 1] === list[i - 1]];
    for (let j = 1; j <= b.length; j++) {
      next[j] = (can[j] && a[i - 1] === list[i + j - 1]) || (next[j - 1] && b[j - 1] === list[i + j - 1]);
    }
    can = next;
  }
  return can[b.length];
}

/**
 * The progress of one installation: each line the installer printed on standard output,
 * in order, its last five lines of standard error, last first (the two streams are read
 * side by side, so they may mix), then `final`, once.
 */
function assertRelayed(events, reference, final) {
  const tail = reference.stderr.slice(-5).reverse();
  assert.equal(events.at(-1), final, `the last event: ${JSON.stringify(events)}`);
  assert.equal(events.filter((e) => e === DONE || e === FAILED).length, 1, `one final event: ${JSON.stringify(events)}`);
  assert.ok(
    isMerge(events.slice(0, -1), reference.stdout, tail),
    `events ${JSON.stringify(events)}\nare not the installer's output ${JSON.stringify(reference.stdout)}` +
      ` merged with its last error lines ${JSON.stringify(tail)}`,
  );
}

/** Every file and folder under `dir` with its content (folders as null), or null when there is no such folder. */
function snapshot(dir) {
  if (!existsSync(dir)) return null;
  const out = {};
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      const rel = relative(dir, path);
      if (statSync(path).isDirectory()) {
        out[`${rel}/`] = null;
        walk(path);
      } else {
        out[rel] = readFileSync(path, 'utf8');
      }
    }
  };
  walk(dir);
  return out;
}

/** The process id of the helper answering on `port`, from its own /env route. */
async function helperPid(port) {
  const answer = await fetch(`http://127.0.0.1:${port}/env`);
  return (await answer.json()).pid;
}

/** A package folder signed with keys/<key>.key: the reference helper, or a package without its entry. */
async function buildPackage(profile, { key = 'dev', withoutEntry = false } = {}) {
  const out = join(profile.root, `package-${key}${withoutEntry ? '-without-entry' : ''}`);
  if (!withoutEntry) return packHelper(out, key);
  const work = join(profile.root, 'package-work');
  mkdirSync(join(work, 'helper'), { recursive: true });
  mkdirSync(out);
  writeFileSync(join(work, 'helper', 'readme.txt'), 'Gói thử: không có helper/index.mjs.\n');
  const tgz = join(out, PACKAGE_NAME);
  await run('tar', ['--no-recursion', '-czf', tgz, '-C', work, 'helper/', 'helper/readme.txt']);
  await run('minisign', ['-S', '-s', join(KEYS, `${key}.key`), '-m', tgz, '-x', `${tgz}.minisig`, '-t', TRUSTED_COMMENT], {
    input: '',
  });
  return out;
}

/** The helper's /health answer, fetched through helper_http by the page. */
async function healthThroughPage(app, docId, port) {
  const [answer] = await calls(app, docId, [
    { command: 'helper_http', args: { $bytes: [] }, headers: { 'x-zelh-url': `http://127.0.0.1:${port}/health` } },
  ]);
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const bytes = Buffer.from(answer.value);
  const length = bytes.readUInt32BE(0);
  assert.equal(JSON.parse(bytes.subarray(4, 4 + length).toString('utf8')).status, 200);
  return JSON.parse(bytes.subarray(4 + length).toString('utf8'));
}

/**
 * Asserts that the application runs the helper it installed (keep on, started by the
 * application, answering through helper_http); returns the status and the helper's pid.
 */
async function assertOwnHelperRunning(app, docId, profile) {
  // The call answers once the helper is started, which may be before it listens.
  const seen = await waitUntil(async () => {
    const s = await status(app, docId);
    return s.running ? s : null;
  }, { what: 'the started helper to answer' });
  assert.equal(seen.keep, true);
  assert.equal(seen.installed, true);
  assert.equal(seen.installing, false);
  assert.equal(seen.managed, true, 'the application started the helper');
  assert.deepEqual(await healthThroughPage(app, docId, seen.running.port), { app: 'zel-helper', version: '1.0.0-test' });
  assert.deepEqual(readFileSync(helperPaths(profile).entry), readFileSync(FIXTURE), 'the package\'s helper is installed');
  return { ...seen, pid: await helperPid(seen.running.port) };
}

describe('helper_install', () => {
  // helper_migrate installs the same way when no helper is installed; with no old entry
  // and no old process there is nothing to retire.
  const commands = [
    { command: 'helper_install', name: 'helper_install' },
    { command: 'helper_migrate', name: 'helper_migrate with nothing installed and nothing to retire' },
  ];
  for (const c of commands) {
    test(`${c.name}: downloads, checks and installs the package, starts the helper, and relays the installer's progress`, { timeout: TEST_TIMEOUT }, async (t) => {
      const { app, page, profile } = await start(t);
      const before = await status(app, page.docId);
      assert.deepEqual(
        { installed: before.installed, keep: before.keep, managed: before.managed, running: before.running },
        { installed: false, keep: false, managed: false, running: null },
      );
      const reference = await referenceRun();
      assert.equal(reference.code, 0, `the installer itself succeeds: ${reference.stderr.join('\n')}`);

      const since = site.mark();
      const requests = site.requests.length;
      assert.deepEqual(await call(app, page.docId, c.command), { ok: true, promise: true, value: null });
      assertRelayed(await finalProgress(app, since), reference, DONE);
      assert.equal(site.requestCount(PACKAGE_PATH, requests), 1, 'the package was downloaded once');
      assert.equal(site.requestCount(SIGNATURE_PATH, requests), 1, 'its signature was downloaded once');

      const seen = await assertOwnHelperRunning(app, page.docId, profile);
      assert.equal(seen.running.port, 4488, 'the first port of the range');
      assert.equal(existsSync(join(profile.configHome, 'autostart', RETIRED_ENTRY)), false, 'no entry was retired');
    });
  }

  test('a second installation while one runs fails at once and sends no event', { timeout: TEST_TIMEOUT }, async (t) => {
    const { app, page, profile } = await start(t);
    const frame = await addFrame(app, page);
    const reference = await referenceRun();

    const release = site.holdHelperPackage();
    t.after(release);
    const since = site.mark();
    const requests = site.requests.length;
    const first = calls(app, page.docId, [{ command: 'helper_install' }]);
    await waitUntil(() => site.heldDownloads > 0, { what: 'the installer to wait for the package' });
    // Lines come as the installer prints them, not when it ends.
    const early = await waitUntil(() => progress(since).length > 0 && progress(since), {
      what: 'progress while the download waits',
    });
    assert.deepEqual(early, reference.stdout.slice(0, early.length), 'the installer\'s first lines');

    const [second, during] = await calls(app, frame.docId, [{ command: 'helper_install' }, { command: 'helper_status' }]);
    assert.deepEqual(second, { ok: false, promise: true, errorType: '[object String]', error: BUSY });
    assert.equal(site.heldDownloads, 1, 'answered while the first installation still waits');
    assert.equal(during.value.installing, true);
    assert.equal(site.requestCount(PACKAGE_PATH, requests), 1, 'the second call downloaded nothing');

    release();
    assert.deepEqual((await first)[0], { ok: true, promise: true, value: null });
    // Exactly one installation's progress: the refused call added nothing to it.
    assertRelayed(await finalProgress(app, since), reference, DONE);
    await assertOwnHelperRunning(app, page.docId, profile);
  });

  test('a failed installation: the call fails with the installer\'s last error line or the missing entry, and says so last', { timeout: TEST_TIMEOUT }, async (t) => {
    // Seven lines on standard error before the installer's own, from a module Node.js loads
    // first: only the last five reach the page, last first.
    const noise = join(freshProfile().root, 'stderr-lines.cjs');
    writeFileSync(noise, "for (let i = 1; i <= 7; i++) process.stderr.write(`dòng lỗi phụ ${i}\\n`);\n");
    const cases = [
      {
        name: 'signed with a key the application does not trust',
        env: { NODE_OPTIONS: `--require ${noise}` },
        build: (profile) => buildPackage(profile, { key: 'other' }),
        // A helper installed earlier (after the start, so that the application leaves it
        // alone), which the failure must leave as it was.
        prepare: (profile) => {
          installFixture(profile);
          writeFileSync(join(helperPaths(profile).home, 'helper', 'ghi-chu.txt'), 'bản cài trước\n');
        },
        installerCode: (reference) => {
          assert.notEqual(reference.code, 0, 'the installer refuses the signature');
          assert.ok(reference.stderr.length > 5, `more than five error lines: ${JSON.stringify(reference.stderr)}`);
        },
        error: (reference) => `${ERROR_PREFIX}${reference.stderr.at(-1)}`,
        keep: false,
        unchanged: true,
      },
      {
        name: 'a signed package without helper/index.mjs',
        env: {},
        build: (profile) => buildPackage(profile, { withoutEntry: true }),
        prepare: () => {},
        installerCode: (reference) => assert.equal(reference.code, 0, `the installer accepts the package: ${reference.stderr.join('\n')}`),
        error: () => NOT_INSTALLED,
        keep: true,
        unchanged: false,
      },
    ];
    t.after(() => site.useHelperPackage(null));
    for (const c of cases) {
      const { app, page, profile } = await start(t, { env: c.env });
      c.prepare(profile);
      const before = snapshot(helperPaths(profile).home);
      assert.equal((await status(app, page.docId)).keep, false, c.name);

      site.useHelperPackage(await c.build(profile));
      const reference = await referenceRun(c.env);
      c.installerCode(reference);

      const since = site.mark();
      const result = await call(app, page.docId, 'helper_install');
      assert.deepEqual(result, { ok: false, promise: true, errorType: '[object String]', error: c.error(reference) }, c.name);
      assertRelayed(await finalProgress(app, since), reference, FAILED);

      const after = await status(app, page.docId);
      assert.equal(after.keep, c.keep, `${c.name}: keep`);
      assert.equal(after.installing, false, c.name);
      assert.equal(after.managed, false, `${c.name}: nothing started`);
      assert.equal(after.running, null, `${c.name}: nothing answers`);
      if (c.unchanged) assert.deepEqual(snapshot(helperPaths(profile).home), before, `${c.name}: the earlier installation is unchanged`);
      else assert.equal(after.installed, false, c.name);
      await app.stop();
    }
  });

  test('with a helper already answering, the installation succeeds and starts nothing', { timeout: TEST_TIMEOUT }, async (t) => {
    const foreign = await startFixture(t, 4490);
    const { app, page, profile } = await start(t);
    const reference = await referenceRun();

    const since = site.mark();
    assert.deepEqual(await call(app, page.docId, 'helper_install'), { ok: true, promise: true, value: null });
    assertRelayed(await finalProgress(app, since), reference, DONE);
    const seen = await status(app, page.docId);
    assert.equal(seen.installed, true);
    assert.equal(seen.keep, true);
    assert.equal(seen.managed, false, 'nothing was started');
    assert.deepEqual(seen.running, { port: 4490, version: '1.0.0-test' });
    assert.equal(await listening(4488), false, 'no helper of the application took the first port');
    assert.equal(processEnded(foreign.pid), false);
    assert.deepEqual(readFileSync(helperPaths(profile).entry), readFileSync(FIXTURE));
  });
});

describe('helper_migrate', () => {
  const STAY_ALIVE = 'setInterval(() => {}, 1 << 30);\n';
  // The system's own interpreter: a shim elsewhere on PATH may be a shell script.
  const PYTHON = '/usr/bin/python3';

  /**
   * Starts the processes of `table` (each { name, program?, argv0?, args?, comm?, script, ends })
   * with the test: `args` come before the script's path; `comm` is the process name the
   * program gives itself, waited for before the process counts as started. Standard input
   * is a pipe that stays open, so a program may wait on it without children of its own.
   */
  async function startProcesses(t, profile, table) {
    const started = [];
    for (const p of table) {
      const script = join(profile.home, p.script);
      if (!existsSync(script)) {
        mkdirSync(dirname(script), { recursive: true });
        writeFileSync(script, STAY_ALIVE);
      }
      const [program, args] = p.tail ? ['tail', ['-f', script]] : [p.program ?? process.execPath, [...(p.args ?? []), script]];
      const proc = spawn(program, args, { stdio: ['pipe', 'ignore', 'ignore'], ...(p.argv0 ? { argv0: p.argv0 } : {}) });
      await new Promise((resolvePromise, reject) => {
        proc.once('spawn', resolvePromise);
        proc.once('error', reject);
      });
      t.after(() => killProcess(proc.pid));
      if (p.comm) {
        await waitUntil(() => readFileSync(`/proc/${proc.pid}/comm`, 'utf8') === `${p.comm}\n`, { what: `${p.name} to call itself ${p.comm}` });
      }
      started.push({ ...p, pid: proc.pid });
    }
    return started;
  }

  function autostart(profile, entries) {
    const dir = join(profile.configHome, 'autostart');
    mkdirSync(dir, { recursive: true });
    for (const [name, content] of Object.entries(entries)) writeFileSync(join(dir, name), content);
    return {
      dir,
      read: () => Object.fromEntries(readdirSync(dir).filter((n) => n.startsWith('ZEL Helper')).sort().map((n) => [n, readFileSync(join(dir, n), 'utf8')])),
    };
  }

  const OLD_ENTRY = '[Desktop Entry]\nType=Application\nName=ZEL Helper\nExec=node .zel-helper/helper/index.mjs\n';
  const EARLIER_RETIRED = '[Desktop Entry]\nType=Application\nName=ZEL Helper (lần trước)\nHidden=true\n';

  test('retires the old entry and ends old helper processes; the installed helper keeps running', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    installFixture(profile);
    const entries = autostart(profile, { [LEGACY_ENTRY]: OLD_ENTRY, [RETIRED_ENTRY]: EARLIER_RETIRED });
    const { app, page } = await start(t, { profile });
    assert.deepEqual(await call(app, page.docId, 'helper_keep', { on: true }), { ok: true, promise: true, value: null });
    const own = await assertOwnHelperRunning(app, page.docId, profile);

    // Node.js by its executable file, whatever name or first argument it runs under.
    const runtime = join(profile.root, 'zel-runtime');
    symlinkSync(process.execPath, runtime);
    const processes = await startProcesses(t, profile, [
      { name: 'node running the old helper', script: '.zel-helper/helper/index.mjs', ends: true },
      { name: 'the old helper with other letter case', script: '.ZEL-Helper/Helper/INDEX.MJS', ends: true },
      { name: 'node started under another argv[0]', script: '.zel-helper/helper/index.mjs', argv0: 'zel-helper', ends: true },
      { name: 'node under another file name, argv[0] …/node', script: '.zel-helper/helper/index.mjs', program: runtime, argv0: '/opt/zel/node', ends: true },
      { name: 'node running a helper in another folder', script: 'khac/helper/index.mjs', ends: false },
      { name: 'another program reading the old helper', script: '.zel-helper/helper/index.mjs', tail: true, ends: false },
      // Programs that call themselves node but are not Node.js: only the executable tells.
      { name: 'a shell started as node', program: 'sh', argv0: 'node', args: ['-c', 'read line'], script: '.zel-helper/helper/index.mjs', ends: false },
      ...(existsSync(PYTHON)
        ? [{
            name: 'a python that calls itself node',
            program: PYTHON,
            argv0: 'node',
            args: ['-c', "open('/proc/self/comm', 'w').write('node'); import time; time.sleep(600)"],
            comm: 'node',
            script: '.zel-helper/helper/index.mjs',
            ends: false,
          }]
        : []),
    ]);
    const requests = site.requests.length;

    assert.deepEqual(await call(app, page.docId, 'helper_migrate'), { ok: true, promise: true, value: null });
    assert.deepEqual(entries.read(), { [RETIRED_ENTRY]: OLD_ENTRY }, 'the old entry replaced the earlier retired one');
    for (const p of processes.filter((p) => p.ends)) {
      await waitUntil(() => processEnded(p.pid), { what: `${p.name} (${p.pid}) to end` });
    }
    for (const p of processes.filter((p) => !p.ends)) assert.equal(processEnded(p.pid), false, `${p.name} still runs`);
    const after = await status(app, page.docId);
    assert.equal(after.keep, true);
    assert.equal(after.managed, true);
    assert.deepEqual(after.running, { port: own.running.port, version: '1.0.0-test' });
    assert.equal(processEnded(own.pid), false, 'the application\'s helper still runs');
    assert.equal(await helperPid(own.running.port), own.pid, 'the same process answers');

    // Again: nothing left to retire, and the retired entry stays as it is.
    assert.deepEqual(await call(app, page.docId, 'helper_migrate'), { ok: true, promise: true, value: null });
    assert.deepEqual(entries.read(), { [RETIRED_ENTRY]: OLD_ENTRY });
    assert.equal(await helperPid(own.running.port), own.pid);
    assert.equal(site.requestCount(PACKAGE_PATH, requests), 0, 'an installed helper is not downloaded again');
  });

  test('while another installation runs, it retires the old set-up and then fails as busy', { timeout: TEST_TIMEOUT }, async (t) => {
    const profile = freshProfile();
    const entries = autostart(profile, { [LEGACY_ENTRY]: OLD_ENTRY });
    const [old] = await startProcesses(t, profile, [{ name: 'the old helper', script: '.zel-helper/helper/index.mjs', ends: true }]);
    const { app, page } = await start(t, { profile });
    const frame = await addFrame(app, page);

    const release = site.holdHelperPackage();
    t.after(release);
    const since = site.mark();
    const first = calls(app, page.docId, [{ command: 'helper_install' }]);
    await waitUntil(() => site.heldDownloads > 0, { what: 'the installer to wait for the package' });

    const migrated = await call(app, frame.docId, 'helper_migrate');
    assert.deepEqual(migrated, { ok: false, promise: true, errorType: '[object String]', error: BUSY });
    assert.equal(site.heldDownloads, 1, 'answered while the installation still waits');
    assert.deepEqual(entries.read(), { [RETIRED_ENTRY]: OLD_ENTRY }, 'the old entry was retired nonetheless');
    await waitUntil(() => processEnded(old.pid), { what: 'the old helper to end' });

    release();
    assert.deepEqual((await first)[0], { ok: true, promise: true, value: null });
    const events = await finalProgress(app, since);
    assert.deepEqual(events.filter((e) => e === DONE || e === FAILED), [DONE], 'one installation, finished');
  });
});

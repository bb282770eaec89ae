// Self-update, end to end: the application installed from its own tarball into a folder the
// user can write, the media host of the test site serving the manifest and packages signed
// with the development key (or another), and the prompt answered on the screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { APP_BIN, waitUntil } from './lib/app.mjs';
import { clickAt, findWindows, screenshot, windowGeometry } from './lib/display.mjs';
import { installFixture, processEnded } from './lib/helper.mjs';
import { useSuite } from './lib/suite.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const KEYS = resolve(here, '..', 'fixtures', 'update', 'keys');
const PROMPT_TITLE = 'Cập nhật ZEL Connect';
const RUNNING = '0.3.4';
const ARCH = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
const TEST_TIMEOUT = 180000;
// The first check comes 20 s after start; a prompt or a download follows within this.
// A check comes when the loop's timer and a loaded machine let it: waited for until it
// comes, with no limit of its own (the test's timeout fails a check that never comes).
const CHECK_WAIT = {};

const suite = useSuite();
let work;
let tarball;

before(async () => {
  // The tarball users download, made by cpack from the build under test.
  work = mkdtempSync(join(tmpdir(), 'zel-update-e2e-'));
  await run('cpack', ['--config', join(dirname(APP_BIN), 'CPackConfig.cmake'), '-G', 'TGZ', '-B', join(work, 'cpack')]);
  tarball = join(work, 'cpack', `zel-connect-${RUNNING}-linux-${ARCH}.tar.gz`);
  assert.ok(existsSync(tarball), `cpack made ${tarball}`);
});
after(() => rmSync(work, { recursive: true, force: true }));

/** Unpacks the tarball into a folder of the profile, as a user would; returns its paths. */
async function installTarball(profile) {
  const apps = join(profile.root, 'apps');
  mkdirSync(apps);
  await run('tar', ['-xzf', tarball, '-C', apps]);
  const root = join(apps, `zel-connect-${RUNNING}-linux-${ARCH}`);
  return { apps, root, bin: join(root, 'bin', 'zel-connect') };
}

/** Every file below `root` with its mode and content hash: equal snapshots, equal bytes. */
function snapshot(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const file = join(dir, name);
      const s = statSync(file);
      if (s.isDirectory()) {
        out.push(`${file} d ${s.mode}`);
        walk(file);
      } else {
        out.push(`${file} ${s.mode} ${createHash('sha256').update(readFileSync(file)).digest('hex')}`);
      }
    }
  };
  walk(root);
  return out;
}

/**
 * An update package made from an installation: its folder copied with VERSION set to
 * `contains` and a marker file added, packed, and signed with keys/<key>.key with the
 * trusted comment `comment` (by default the one the signing script writes). `damage`
 * cuts the archive in half before it is signed, so only unpacking can find out; `edit`
 * changes the copied folder before it is packed. A `bare` package holds no more than
 * VERSION, the marker and what `edit` adds, for packages refused before the rest matters.
 */
async function makePackage(install, version, { key = 'dev', contains = version, damage = false, comment, edit, label = '', bare = false } = {}) {
  const dir = mkdtempSync(join(work, 'package-'));
  const top = `zel-connect-${version}-linux-${ARCH}`;
  if (bare) mkdirSync(join(dir, top, 'bin'), { recursive: true });
  else cpSync(install.root, join(dir, top), { recursive: true });
  writeFileSync(join(dir, top, 'VERSION'), `${contains}\n`);
  writeFileSync(join(dir, top, 'UPDATE-MARKER'), `${version}\n`);
  if (edit) edit(join(dir, top));
  const name = `${top}-${key}${damage ? '-damaged' : ''}-${contains.slice(0, 40)}${label}.tar.gz`;
  const file = join(dir, name);
  await run('tar', ['-czf', file, '-C', dir, top]);
  rmSync(join(dir, top), { recursive: true, force: true });
  if (damage) writeFileSync(file, readFileSync(file).subarray(0, Math.floor(statSync(file).size / 2)));
  const trusted = comment ?? `zel-connect ${version} linux-${ARCH}`;
  await run('minisign', ['-S', '-s', join(KEYS, `${key}.key`), '-m', file, '-x', `${file}.minisig`, '-t', trusted]);
  const signature = Buffer.from(readFileSync(`${file}.minisig`)).toString('base64');
  suite.site.updates.addPackage(name, readFileSync(file));
  return { name, version, signature };
}

/** A package whose bin/zel-connect is the shell script `script` instead of the application. */
function scriptPackage(install, version, script, options = {}) {
  return makePackage(install, version, {
    bare: true,
    ...options,
    edit: (root) => {
      const bin = join(root, 'bin', 'zel-connect');
      rmSync(bin, { force: true });
      writeFileSync(bin, `#!/bin/sh\n${script}\n`, { mode: 0o755 });
    },
  });
}

function manifest(pkg, version = pkg.version) {
  return {
    version,
    notes: 'Sửa lỗi',
    pub_date: '2024-06-01T00:00:00Z',
    platforms: {
      [`linux-${ARCH}`]: { url: `https://media.zel.test/app/packages/${pkg.name}`, signature: pkg.signature },
    },
  };
}

function get(url) {
  return new Promise((resolvePromise, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolvePromise(body));
    }).on('error', reject);
  });
}

/** The pid of the helper answering on 4488 (the reference helper reports it). */
async function helperPid() {
  return waitUntil(async () => {
    try {
      return JSON.parse(await get('http://127.0.0.1:4488/env')).pid;
    } catch {
      return null;
    }
  }, { what: 'the helper to answer' });
}

async function waitForPrompt(count = 1) {
  return waitUntil(async () => {
    const ids = await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true });
    return ids.length >= count ? ids : null;
  }, { ...CHECK_WAIT, what: `${count} update prompt(s)` });
}

async function promptGone(id) {
  await waitUntil(async () => !(await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true })).includes(id), {
    what: 'the prompt to close',
  });
}

/** Answers one prompt with the keyboard: Return presses the confirming button, Escape closes it. */
async function answer(id, key) {
  await run('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', key], {
    env: { ...process.env, DISPLAY: suite.screen.display },
  });
  await promptGone(id);
}

const manifestRequests = () => suite.site.requestCount('/app/updater.json');

async function start(t, { args = [], helper = false, extraStdio } = {}) {
  const profile = suite.freshProfile();
  const install = await installTarball(profile);
  if (helper) installFixture(profile);
  const { app } = await suite.launch(t, { profile, bin: install.bin, args, extraStdio });
  return { app, profile, install };
}

test('a manifest offering the running or a lower version shows no prompt', { timeout: TEST_TIMEOUT }, async (t) => {
  // Three applications at once, one manifest answer each; none of them may prompt, so
  // which gets which does not matter.
  const offers = [RUNNING, '0.3.3', '0.3.4-rc.1'];
  const since = manifestRequests();
  suite.site.updates.setManifests(
    offers.map((version) => ({ version, url: 'https://media.zel.test/app/packages/none.tar.gz', signature: 'eA==' })),
  );
  const apps = [];
  for (const _ of offers) apps.push(await start(t));
  const before = apps.map((a) => snapshot(a.install.root));
  await waitUntil(() => manifestRequests() >= since + offers.length, { ...CHECK_WAIT, what: 'the manifest to be fetched' });
  // A prompt would follow the manifest at once; give it the time a slow machine needs.
  await sleep(3000);
  assert.deepEqual(await findWindows(suite.screen.display, PROMPT_TITLE), [], 'no prompt');
  apps.forEach((a, i) => {
    assert.ok(a.app.running);
    assert.deepEqual(snapshot(a.install.root), before[i]);
  });
  assert.equal(suite.site.requestCount('/app/packages/none.tar.gz'), 0);
});

test('"Để sau" declines: the exact prompt, and nothing is downloaded', { timeout: TEST_TIMEOUT }, async (t) => {
  const { app, install } = await start(t);
  const pkg = await makePackage(install, '0.3.5');
  suite.site.updates.setManifests([manifest(pkg)]);
  const [id] = await waitForPrompt();
  await screenshot(suite.screen.display, join(work, '..', 'zel-update-prompt.png')).catch(() => {});
  // The title is the window's; the message and the buttons are drawn inside it (see the
  // screenshot, kept in the temporary folder for a person to look at).
  assert.deepEqual(await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true }), [id]);
  // The two buttons share the bottom row, "Để sau" on the left.
  const box = await windowGeometry(suite.screen.display, id);
  await clickAt(suite.screen.display, box.x + box.width / 4, box.y + box.height - 14);
  await promptGone(id);
  // A download would start as soon as the answer is in.
  await sleep(2000);
  assert.equal(suite.site.requestCount(`/app/packages/${pkg.name}`), 0, 'no download after declining');
  assert.ok(app.running);
});

test('"Cập nhật" installs the new version in place and restarts into it', { timeout: TEST_TIMEOUT }, async (t) => {
  // Started hidden, as at login: the prompt then shows on its own.
  const { app, install } = await start(t, { args: ['--an', 'zel://app/x'], helper: true });
  const helper = await helperPid();
  const pkg = await makePackage(install, '0.3.5');
  suite.site.updates.setManifests([manifest(pkg)]);
  const pid = app.proc.pid;
  const cmdline = readFileSync(`/proc/${pid}/cmdline`);
  const [id] = await waitForPrompt();
  await answer(id, 'Return');

  await waitUntil(() => existsSync(join(install.root, 'UPDATE-MARKER')), { what: 'the new version in place' });
  assert.equal(readFileSync(join(install.root, 'VERSION'), 'utf8'), '0.3.5\n');
  await waitUntil(() => processEnded(helper), { what: 'the helper the application started to end' });
  // The same process runs the new executable, with the same arguments.
  await waitUntil(() => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === install.bin;
    } catch {
      return false;
    }
  }, { what: 'the process to run the new executable' });
  assert.ok(app.running);
  // The executable's link changes a moment before the new image has its arguments in
  // place; until then the kernel lists none.
  await waitUntil(() => readFileSync(`/proc/${pid}/cmdline`).length > 0, { what: 'the new image to list its arguments' });
  assert.deepEqual(readFileSync(`/proc/${pid}/cmdline`), cmdline);
  // The previous version is kept beside it, whole; no work folder is left.
  const previous = join(install.apps, `.zel-connect-${RUNNING}-linux-${ARCH}.truoc`);
  assert.equal(readFileSync(join(previous, 'VERSION'), 'utf8'), `${RUNNING}\n`);
  assert.deepEqual(readdirSync(install.apps).sort(), [`.zel-connect-${RUNNING}-linux-${ARCH}.truoc`, `zel-connect-${RUNNING}-linux-${ARCH}`]);
  // The new version is up and has started its own helper again.
  await helperPid();
});

test('refused packages and unusable manifests change nothing', { timeout: TEST_TIMEOUT }, async (t) => {
  // Five applications at once, each with its own installation; every manifest answer
  // below must leave any of them as it was, so which one gets which does not matter.
  const apps = [];
  for (let i = 0; i < 5; i++) apps.push(await start(t, { helper: i === 0 }));
  const helper = await helperPid();
  const base = apps[0].install;
  const otherKey = await makePackage(base, '0.3.5', { key: 'other' });
  const damaged = await makePackage(base, '0.3.5', { damage: true });
  const older = await makePackage(base, '0.3.5', { contains: '0.3.3' });
  const before = apps.map((a) => snapshot(a.install.root));
  const since = suite.site.requests.length;
  suite.site.updates.setManifests([manifest(otherKey), manifest(damaged), manifest(older), 'this is not JSON', { drop: true }]);

  // The three signed offers prompt; each is accepted.
  const pending = new Set();
  await waitUntil(async () => {
    for (const id of await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true })) {
      if (pending.has(id)) continue;
      pending.add(id);
      await answer(id, 'Return');
    }
    return pending.size >= 3;
  }, { ...CHECK_WAIT, what: 'three prompts' });
  for (const pkg of [otherKey, damaged, older]) {
    await waitUntil(() => suite.site.requestCount(`/app/packages/${pkg.name}`, since) === 1, { what: `${pkg.name} downloaded` });
  }
  // A refused update removes its work folder; then nothing but the installation is left.
  for (const a of apps) {
    await waitUntil(() => readdirSync(a.install.apps).length === 1, { what: 'work folders to go' });
  }
  apps.forEach((a, i) => {
    assert.ok(a.app.running, `application ${i} runs`);
    assert.deepEqual(snapshot(a.install.root), before[i], `installation ${i} is unchanged`);
  });
  assert.equal(processEnded(helper), false, 'the helper runs');
  assert.deepEqual(await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true }), []);
});

/** Live processes (zombies left out) whose command line, arguments joined by spaces, contains `text`. */
function processesWith(text) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const state = readFileSync(`/proc/${name}/stat`, 'utf8').split(') ').pop()[0];
      const command = readFileSync(`/proc/${name}/cmdline`).toString().split('\0').join(' ');
      if (state !== 'Z' && command.includes(text)) found.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

/** Live processes running the executable `bin`. */
function processesOf(bin) {
  return readdirSync('/proc').filter((name) => {
    if (!/^\d+$/.test(name)) return false;
    try {
      return readlinkSync(`/proc/${name}/exe`) === bin && readFileSync(`/proc/${name}/stat`, 'utf8').split(') ').pop()[0] !== 'Z';
    } catch {
      return false;
    }
  }).map(Number);
}

/** What each descriptor of `pid` leads to, as the kernel names it. */
function descriptorTargets(pid) {
  const out = [];
  for (const name of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.push(readlinkSync(`/proc/${pid}/fd/${name}`));
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

/**
 * The kind or file of every descriptor of `pid`, sorted: what two starts of the same build
 * can have in common. Inode numbers, the process's own id and its profile folder differ
 * between any two processes and are taken out.
 */
const descriptorKinds = (pid, profileRoot) =>
  descriptorTargets(pid)
    .map((target) =>
      target
        .replace(/^([a-z]+):\[\d+\]$/, '$1')
        .replaceAll(`/proc/${pid}/`, '/proc/<self>/')
        .replaceAll(profileRoot, '<profile>'),
    )
    .sort();

/** Entries of sorted `a` and `b` that the other lacks, in words; '' when both hold the same. */
function kindsDifference(a, b) {
  const onlyIn = (x, y) => {
    const left = [...y];
    return x.filter((item) => {
      const at = left.indexOf(item);
      if (at < 0) return true;
      left.splice(at, 1);
      return false;
    });
  };
  const [ours, theirs] = [onlyIn(a, b), onlyIn(b, a)];
  return ours.length || theirs.length ? `only after the update: ${JSON.stringify(ours)}; only in the fresh start: ${JSON.stringify(theirs)}` : '';
}

/** This process's descriptors above the standard three that every program it starts inherits. */
function passedOn() {
  return readdirSync('/proc/self/fd').filter((name) => {
    if (Number(name) <= 2) return false;
    try {
      const flags = /^flags:\s*([0-7]+)$/m.exec(readFileSync(`/proc/self/fdinfo/${name}`, 'utf8'));
      return flags !== null && (parseInt(flags[1], 8) & 0o2000000) === 0; // without O_CLOEXEC
    } catch {
      return false; // the listing's own descriptor, closed by now
    }
  });
}

/** Accepts update prompts as they appear, until `count` were accepted. */
async function acceptPrompts(count) {
  const seen = new Set();
  await waitUntil(async () => {
    for (const id of await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true })) {
      if (seen.has(id)) continue;
      seen.add(id);
      await answer(id, 'Return');
    }
    return seen.size >= count;
  }, { ...CHECK_WAIT, what: `${count} prompts` });
}

const workFolderGone = (a) =>
  waitUntil(() => readdirSync(a.install.apps).every((name) => !name.includes('.cai-dat-')), {
    what: 'the work folder to go',
    timeoutMs: 90000,
  });

const answersVersion = (body) => `if [ "$1" = --version ]; then echo "ZEL Connect 0.3.5"; exit 0; fi\n${body}`;

test('a new version that exits, crashes or hangs at start gives way to the previous one, which runs again', { timeout: 420000 }, async (t) => {
  const starts = { exits: 'exit 3', crashes: 'kill -SEGV $$', hangs: 'exec sleep 100041' };
  // The offers are in place before any application starts, so none checks too early.
  const packages = [];
  for (const [label, body] of Object.entries(starts)) {
    packages.push(await scriptPackage(null, '0.3.5', answersVersion(body), { label: `-${label}` }));
  }
  suite.site.updates.setManifests(packages.map((pkg) => manifest(pkg)));
  const apps = [];
  for (const _ of Object.keys(starts)) apps.push(await start(t));
  const before = apps.map((a) => snapshot(a.install.root));
  const cmdlines = apps.map((a) => readFileSync(`/proc/${a.app.proc.pid}/cmdline`));
  await acceptPrompts(packages.length);

  for (const [i, a] of apps.entries()) {
    const top = `zel-connect-${RUNNING}-linux-${ARCH}`;
    // Put back, started again as a process of its own with the same arguments, and that
    // start has removed the version that failed; the record keeps it from being offered again.
    await waitUntil(() => {
      const names = readdirSync(a.install.apps).sort();
      const back = processesOf(a.install.bin).filter((pid) => pid !== a.app.proc.pid);
      return names.join('/') === [`.${top}.loi`, top].join('/') && back.length === 1 ? back : null;
    }, { what: `application ${i} back on its previous version`, timeoutMs: 200000 });
    const [pid] = processesOf(a.install.bin).filter((p) => p !== a.app.proc.pid);
    // Not a child of the harness: it is ended here.
    t.after(() => {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    });
    await waitUntil(() => readFileSync(`/proc/${pid}/cmdline`).length > 0, { what: 'the arguments of the start' });
    assert.deepEqual(readFileSync(`/proc/${pid}/cmdline`), cmdlines[i]);
    assert.deepEqual(snapshot(a.install.root), before[i], `installation ${i} is byte for byte as before`);
    assert.equal(readFileSync(join(a.install.apps, `.${top}.loi`), 'utf8'), '0.3.5');
  }
  assert.deepEqual(processesWith('sleep 100041'), [], 'the hanging version was ended');
});

test('a --version that hangs, floods its error output or leaves a child holding its output is refused in time, and nothing of it stays', { timeout: TEST_TIMEOUT }, async (t) => {
  const answers = {
    hangs: 'exec sleep 100051',
    floods: 'while :; do printf "%01000d\\n" 0 >&2; done',
    'leaves a child': '(sleep 100052 &)\necho "ZEL Connect 0.3.5"; exit 0',
  };
  const packages = [];
  for (const [label, body] of Object.entries(answers)) {
    // Should the check ever let one through, its start fails as well.
    packages.push(await scriptPackage(null, '0.3.5', `if [ "$1" = --version ]; then\n${body}\nfi\nexit 3`, { label: `-${label.replace(/ /g, '-')}` }));
  }
  suite.site.updates.setManifests(packages.map((pkg) => manifest(pkg)));
  const apps = [];
  for (const _ of Object.keys(answers)) apps.push(await start(t));
  const before = apps.map((a) => snapshot(a.install.root));
  await acceptPrompts(packages.length);
  for (const a of apps) await workFolderGone(a);
  apps.forEach((a, i) => {
    assert.ok(a.app.running, `application ${i} runs`);
    assert.equal(readlinkSync(`/proc/${a.app.proc.pid}/exe`), a.install.bin, `application ${i} was not replaced`);
    assert.deepEqual(readdirSync(a.install.apps), [`zel-connect-${RUNNING}-linux-${ARCH}`]);
    assert.deepEqual(snapshot(a.install.root), before[i]);
  });
  assert.deepEqual(processesWith('sleep 10005'), [], 'no sleeper is left');
  assert.deepEqual(processesWith('.cai-dat-'), [], 'no checked executable is left');
});

test('an oversized VERSION, an over-long version and a package signed for another version or platform are refused', { timeout: TEST_TIMEOUT }, async (t) => {
  const otherArch = ARCH === 'x86_64' ? 'aarch64' : 'x86_64';
  const base = null;
  const packages = [
    await makePackage(base, '0.3.5', { bare: true, label: '-huge-version', edit: (root) => writeFileSync(join(root, 'VERSION'), Buffer.alloc(64 << 20, '1')) }),
    await makePackage(base, '0.3.5', { bare: true, label: '-signed-for-0.3.6', comment: `zel-connect 0.3.6 linux-${ARCH}` }),
    await makePackage(base, '0.3.5', { bare: true, label: '-signed-for-other', comment: `zel-connect 0.3.5 linux-${otherArch}` }),
  ];
  const long = await makePackage(base, '0.3.5', { bare: true, label: '-long' });
  const since = suite.site.requests.length;
  suite.site.updates.setManifests([...packages.map((pkg) => manifest(pkg)), manifest(long, `0.3.5-${'a'.repeat(60000)}`)]);
  const apps = [];
  for (let i = 0; i < 4; i++) apps.push(await start(t));
  const before = apps.map((a) => snapshot(a.install.root));
  await acceptPrompts(packages.length);
  for (const pkg of packages) {
    await waitUntil(() => suite.site.requestCount(`/app/packages/${pkg.name}`, since) === 1, { what: `${pkg.name} downloaded` });
  }
  for (const a of apps) await workFolderGone(a);
  apps.forEach((a, i) => {
    assert.ok(a.app.running, `application ${i} runs`);
    assert.equal(readlinkSync(`/proc/${a.app.proc.pid}/exe`), a.install.bin);
    assert.deepEqual(snapshot(a.install.root), before[i], `installation ${i} is unchanged`);
  });
  // The over-long version was never offered: no fourth prompt, no download.
  assert.equal(suite.site.requestCount(`/app/packages/${long.name}`, since), 0);
  assert.deepEqual(await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true }), []);
});

test('after an update the new version holds the descriptors a fresh start holds', { timeout: TEST_TIMEOUT }, async (t) => {
  // The application inherits a descriptor above the standard three, as a program may from
  // whatever started it; the restart into the new version must not pass it on.
  const { app, install, profile } = await start(t, { extraStdio: ['pipe'] });
  const pid = app.proc.pid;
  const inherited = readlinkSync(`/proc/${pid}/fd/3`);
  assert.match(inherited, /^socket:\[\d+\]$/);
  const pkg = await makePackage(install, '0.3.5');
  suite.site.updates.setManifests([manifest(pkg)]);
  const [id] = await waitForPrompt();
  await answer(id, 'Return');
  await waitUntil(() => existsSync(join(install.root, 'UPDATE-MARKER')), { what: 'the new version in place' });
  // Once the exchange is done the old image's executable is listed under the kept folder's
  // name, so the installed name means the new image; it lists its arguments only after the
  // exec has closed what was marked.
  await waitUntil(() => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === install.bin && readFileSync(`/proc/${pid}/cmdline`).length > 0;
    } catch {
      return false; // between the two images
    }
  }, { what: 'the new version to run' });
  assert.ok(!descriptorTargets(pid).includes(inherited), `the new version does not hold the inherited ${inherited}`);

  // A fresh start of the same build beside it, offered nothing and given the standard three
  // descriptors only; both then stand in the same place: window shown, set-up done, one
  // check done, waiting for the next.
  assert.deepEqual(passedOn(), [], 'this test passes nothing above the standard three on (tests/e2e/sandbox.sh closes the rest)');
  const since = manifestRequests();
  suite.site.updates.setManifests([{ version: RUNNING, url: 'https://media.zel.test/app/packages/none.tar.gz', signature: 'eA==' }]);
  const fresh = await start(t);
  await waitUntil(() => manifestRequests() >= since + 2, { ...CHECK_WAIT, what: 'both to check for updates' });
  // What each holds settles as its pages finish loading; every difference seen on the way
  // is noted, so a test that times out here says what differed.
  let noted = '';
  await waitUntil(() => {
    const difference = kindsDifference(descriptorKinds(pid, profile.root), descriptorKinds(fresh.app.proc.pid, fresh.profile.root));
    if (difference && difference !== noted) t.diagnostic((noted = difference));
    return difference === '';
  }, { what: 'the updated process to hold what a fresh start holds' });
});

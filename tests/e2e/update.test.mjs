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
 * `contains` and a marker file added, packed, and signed with keys/<key>.key. `damage`
 * cuts the archive in half before it is signed, so only unpacking can find out.
 */
async function makePackage(install, version, { key = 'dev', contains = version, damage = false } = {}) {
  const dir = mkdtempSync(join(work, 'package-'));
  const top = `zel-connect-${version}-linux-${ARCH}`;
  cpSync(install.root, join(dir, top), { recursive: true });
  writeFileSync(join(dir, top, 'VERSION'), `${contains}\n`);
  writeFileSync(join(dir, top, 'UPDATE-MARKER'), `${version}\n`);
  const name = `${top}-${key}${damage ? '-damaged' : ''}-${contains}.tar.gz`;
  const file = join(dir, name);
  await run('tar', ['-czf', file, '-C', dir, top]);
  if (damage) writeFileSync(file, readFileSync(file).subarray(0, Math.floor(statSync(file).size / 2)));
  await run('minisign', ['-S', '-s', join(KEYS, `${key}.key`), '-m', file, '-x', `${file}.minisig`, '-t', `zel-connect ${version}`]);
  const signature = Buffer.from(readFileSync(`${file}.minisig`)).toString('base64');
  suite.site.updates.addPackage(name, readFileSync(file));
  return { name, version, signature };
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

async function start(t, { args = [], helper = false } = {}) {
  const profile = suite.freshProfile();
  const install = await installTarball(profile);
  if (helper) installFixture(profile);
  const { app } = await suite.launch(t, { profile, bin: install.bin, args });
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

// What the self-update end-to-end files share: the tarball users download, made by cpack
// from the build under test, installed into a folder the user can write; update packages
// signed with the development key (or another) and served with a manifest from the media
// host of the test site; the prompt found and answered on the screen. The tests are split
// over several files (update*.test.mjs) so that they run at the same time.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { APP_BIN, waitUntil } from './app.mjs';
import { findWindows } from './display.mjs';
import { installFixture } from './helper.mjs';
import { useSuite } from './suite.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const KEYS = resolve(here, '..', '..', 'fixtures', 'update', 'keys');
export const PROMPT_TITLE = 'Cập nhật ZEL Connect';
export const RUNNING = '0.3.4';
export const ARCH = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
export const TEST_TIMEOUT = 180000;
// The first check comes 20 s after start; a prompt or a download follows within this.
// A check comes when the loop's timer and a loaded machine let it: waited for until it
// comes, with no limit of its own (the test's timeout fails a check that never comes).
export const CHECK_WAIT = {};

let suite;
let work;
let tarball;

/** The file's suite (see useSuite), with the tarball made before its tests run. */
export function useUpdateSuite() {
  suite = useSuite();
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'zel-update-e2e-'));
    // cpack installs the build tree, which writes into it; the files that do so run at
    // the same time, so they take turns (flock, from util-linux) on one lock in the tree.
    const build = dirname(APP_BIN);
    await run('flock', [join(build, '.install.lock'), 'cpack', '--config', join(build, 'CPackConfig.cmake'), '-G', 'TGZ', '-B', join(work, 'cpack')]);
    tarball = join(work, 'cpack', `zel-connect-${RUNNING}-linux-${ARCH}.tar.gz`);
    assert.ok(existsSync(tarball), `cpack made ${tarball}`);
  });
  after(() => rmSync(work, { recursive: true, force: true }));
  return suite;
}

/** The file's temporary folder. */
export const workFolder = () => work;

/** Unpacks the tarball into a folder of the profile, as a user would; returns its paths. */
export async function installTarball(profile) {
  const apps = join(profile.root, 'apps');
  mkdirSync(apps);
  await run('tar', ['-xzf', tarball, '-C', apps]);
  const root = join(apps, `zel-connect-${RUNNING}-linux-${ARCH}`);
  return { apps, root, bin: join(root, 'bin', 'zel-connect') };
}

/** Every file below `root` with its mode and content hash: equal snapshots, equal bytes. */
export function snapshot(root) {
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
export async function makePackage(install, version, { key = 'dev', contains = version, damage = false, comment, edit, label = '', bare = false } = {}) {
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
export function scriptPackage(install, version, script, options = {}) {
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

export function manifest(pkg, version = pkg.version) {
  return {
    version,
    notes: 'Sửa lỗi',
    pub_date: '2024-06-01T00:00:00Z',
    platforms: {
      [`linux-${ARCH}`]: { url: `https://media.zel.test/app/packages/${pkg.name}`, signature: pkg.signature },
    },
  };
}

export function get(url) {
  return new Promise((resolvePromise, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolvePromise(body));
    }).on('error', reject);
  });
}

/** The pid of the helper answering on 4488 (the reference helper reports it). */
export async function helperPid() {
  return waitUntil(async () => {
    try {
      return JSON.parse(await get('http://127.0.0.1:4488/env')).pid;
    } catch {
      return null;
    }
  }, { what: 'the helper to answer' });
}

export async function waitForPrompt(count = 1) {
  return waitUntil(async () => {
    const ids = await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true });
    return ids.length >= count ? ids : null;
  }, { ...CHECK_WAIT, what: `${count} update prompt(s)` });
}

export async function promptGone(id) {
  await waitUntil(async () => !(await findWindows(suite.screen.display, PROMPT_TITLE, { onlyVisible: true })).includes(id), {
    what: 'the prompt to close',
  });
}

/** Answers one prompt with the keyboard: Return presses the confirming button, Escape closes it. */
export async function answer(id, key) {
  await run('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', key], {
    env: { ...process.env, DISPLAY: suite.screen.display },
  });
  await promptGone(id);
}

export const manifestRequests = () => suite.site.requestCount('/app/updater.json');

export async function start(t, { args = [], helper = false, extraStdio } = {}) {
  const profile = suite.freshProfile();
  const install = await installTarball(profile);
  if (helper) installFixture(profile);
  const { app } = await suite.launch(t, { profile, bin: install.bin, args, extraStdio });
  return { app, profile, install };
}

/** Live processes (zombies left out) whose command line, arguments joined by spaces, contains `text`. */
export function processesWith(text) {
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
export function processesOf(bin) {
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
export function descriptorTargets(pid) {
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
export const descriptorKinds = (pid, profileRoot) =>
  descriptorTargets(pid)
    .map((target) =>
      target
        .replace(/^([a-z]+):\[\d+\]$/, '$1')
        .replaceAll(`/proc/${pid}/`, '/proc/<self>/')
        .replaceAll(profileRoot, '<profile>'),
    )
    .sort();

/** Entries of sorted `a` and `b` that the other lacks, in words; '' when both hold the same. */
export function kindsDifference(a, b) {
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
export function passedOn() {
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
export async function acceptPrompts(count) {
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

export const workFolderGone = (a) =>
  waitUntil(() => readdirSync(a.install.apps).every((name) => !name.includes('.cai-dat-')), {
    what: 'the work folder to go',
    timeoutMs: 90000,
  });

export const answersVersion = (body) => `if [ "$1" = --version ]; then echo "ZEL Connect 0.3.5"; exit 0; fi\n${body}`;

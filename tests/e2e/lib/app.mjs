// Runs the application binary in isolation: a fresh home with its own XDG folders, its own
// D-Bus session bus, a given X display, and a recording "default application" for web,
// mail and phone links, so that what the application hands to the system can be read back.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const APP_ID = 'com.kestrovane.connect';
export const WINDOW_TITLE = 'ZEL Connect';
export const APP_BIN = resolve(process.env.ZEL_APP_BIN ?? 'build/zel-connect');

const HANDLED_SCHEMES = ['http', 'https', 'mailto', 'tel'];
const OPENER_DESKTOP = 'zel-test-opener.desktop';

// The recorder's path is written into a shell script and a desktop entry; keeping it to
// these characters means neither needs quoting rules.
const SAFE_PATH = /^[A-Za-z0-9._/-]+$/;

/**
 * How long a wait for an event goes on by default. Only a backstop: on a loaded machine an
 * event may take far longer than it does alone, so a wait ends when its event comes, and a
 * test whose event never comes is failed by that test's own timeout. This merely keeps a
 * wait left behind by such a test from polling for ever.
 */
export const BACKSTOP_MS = 10 * 60_000;

/**
 * A list as a wait's check result: null while it is empty, since an empty list is truthy
 * and would end the wait before the first item came.
 */
export const nonEmpty = (list) => (list.length > 0 ? list : null);

/** Polls check() until it returns a truthy value, or fails after timeoutMs. */
export async function waitUntil(check, { timeoutMs = BACKSTOP_MS, intervalMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(intervalMs);
  }
}

/**
 * A fresh user profile: home, XDG data/state/config/cache/runtime folders, and the
 * recording opener registered as the default handler of http, https, mailto and tel.
 */
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'zel-e2e-'));
  if (!SAFE_PATH.test(root)) throw new Error(`temporary folder has an unexpected name: ${root}`);
  const home = join(root, 'home');
  const dirs = {
    home,
    dataHome: join(home, '.local', 'share'),
    stateHome: join(home, '.local', 'state'),
    configHome: join(home, '.config'),
    cacheHome: join(home, '.cache'),
    runtimeDir: join(root, 'run'),
    busServices: join(root, 'dbus-services'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });

  const openedFile = join(root, 'opened.txt');
  const recorder = join(root, 'record-open');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(recorder, 0o755);
  const applications = join(dirs.dataHome, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, OPENER_DESKTOP),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test opener',
      'NoDisplay=true',
      `Exec=${recorder} %u`,
      `MimeType=${HANDLED_SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}`,
      '',
    ].join('\n'),
  );
  const defaults = HANDLED_SCHEMES.map((s) => `x-scheme-handler/${s}=${OPENER_DESKTOP}`).join('\n');
  writeFileSync(
    join(dirs.configHome, 'mimeapps.list'),
    `[Default Applications]\n${defaults}\n\n[Added Associations]\n${defaults.replaceAll('.desktop', '.desktop;')}\n`,
  );

  const recordPath = join(dirs.dataHome, APP_ID, 'last-start.txt');
  return {
    root,
    ...dirs,
    recordPath,
    /** Content of the start record, or null when there is none. */
    readRecord() {
      try {
        return readFileSync(recordPath, 'utf8');
      } catch (error) {
        if (error.code === 'ENOENT') return null;
        throw error;
      }
    },
    /** { ino, mtimeNs, ctimeNs } of the start record, or null. */
    statRecord() {
      try {
        const s = statSync(recordPath, { bigint: true });
        return { ino: s.ino, mtimeNs: s.mtimeNs, ctimeNs: s.ctimeNs };
      } catch (error) {
        if (error.code === 'ENOENT') return null;
        throw error;
      }
    },
    writeRecord(content) {
      mkdirSync(join(dirs.dataHome, APP_ID), { recursive: true });
      writeFileSync(recordPath, content);
    },
    /** URLs the application handed to the system's default handler, in order. */
    opened() {
      try {
        return readFileSync(openedFile, 'utf8').split('\n').filter(Boolean);
      } catch (error) {
        if (error.code === 'ENOENT') return [];
        throw error;
      }
    },
    waitForOpened(url, { timeoutMs = BACKSTOP_MS } = {}) {
      return waitUntil(() => this.opened().includes(url), { timeoutMs, what: `the opener to receive ${url}` });
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The test bus activates only the services a test puts into the profile's service folder.
// With the standard folders, the toolkit's first calls would start desktop portals, a
// keyring and an accessibility bus, some of which mount file systems in the profile.
function busConfig(profile, socket) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${profile.busServices}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;
}

function startBus(profile, env, user = {}) {
  return new Promise((resolvePromise, reject) => {
    const stamp = `${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
    const socket = join(profile.runtimeDir, `bus-${stamp}`);
    const config = join(profile.root, `bus-${stamp}.conf`);
    writeFileSync(config, busConfig(profile, socket));
    // Services the bus starts get the profile's environment, never the tester's home.
    const proc = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      ...user,
    });
    let out = '';
    let err = '';
    proc.stderr.on('data', (d) => (err += d));
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolvePromise({ proc, address: out.split('\n')[0].trim() });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code}): ${err.trim()}`)));
  });
}

async function stopProcess(proc, { group = false, graceMs = 5000 } = {}) {
  // No pid: the program never started, and no exit event will come.
  if (proc.pid === undefined || proc.exitCode !== null || proc.signalCode !== null) return;
  const ended = new Promise((r) => proc.once('exit', r));
  const signal = (name) => {
    try {
      if (group) process.kill(-proc.pid, name);
      else proc.kill(name);
    } catch (error) {
      if (error.code !== 'ESRCH') throw error;
    }
  };
  signal('SIGTERM');
  const timer = setTimeout(() => signal('SIGKILL'), graceMs);
  await ended;
  clearTimeout(timer);
  // Children of the application (web and network processes) may outlive it for a moment.
  if (group) signal('SIGKILL');
}

/** The environment of one application run; `overrides` entries set to undefined are removed. */
export function appEnv(profile, { display, busAddress, overrides = {} } = {}) {
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    HOME: profile.home,
    XDG_DATA_HOME: profile.dataHome,
    XDG_STATE_HOME: profile.stateHome,
    XDG_CONFIG_HOME: profile.configHome,
    XDG_CACHE_HOME: profile.cacheHome,
    XDG_RUNTIME_DIR: profile.runtimeDir,
    XDG_DATA_DIRS: process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share',
    GDK_BACKEND: 'x11',
    GSK_RENDERER: 'cairo',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    // The test bus has no accessibility bus and no settings daemon; without these the
    // toolkit looks for them and fills stderr with warnings.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    GSETTINGS_BACKEND: 'memory',
    ...(display ? { DISPLAY: display } : {}),
    ...(busAddress ? { DBUS_SESSION_BUS_ADDRESS: busAddress } : {}),
  };
  for (const [name, value] of Object.entries(overrides)) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  return env;
}

/**
 * A D-Bus session bus for `profile`, to share between the application and other programs
 * of the same desktop session (pass it to launchApp as `bus`). Returns { address, stop() }.
 */
export async function startSessionBus(profile, { display } = {}) {
  const bus = await startBus(profile, appEnv(profile, { display }));
  return { address: bus.address, stop: () => stopProcess(bus.proc) };
}

/**
 * Starts the application for `profile` on `display`, with a D-Bus session bus of its own,
 * or on `bus` (from startSessionBus, left running when the application stops).
 * `user` ({ uid, gid }, optional) runs both as that user; the profile must be theirs.
 * `extraStdio` entries (as spawn's stdio takes them) become the descriptors from 3 on, which
 * the application inherits; proc.stdio holds the test's ends.
 * Returns { proc, busAddress, stdout(), stderr(), exited, stop() }; `exited` resolves with
 * { code, signal } when the process ends.
 */
export async function launchApp(profile, { display, args = [], env = {}, bin = APP_BIN, user = {}, bus: shared, extraStdio = [] } = {}) {
  const bus = shared ? { address: shared.address, proc: null } : await startBus(profile, appEnv(profile, { display }), user);
  const proc = spawn(bin, args, {
    env: appEnv(profile, { display, busAddress: bus.address, overrides: env }),
    cwd: profile.home,
    stdio: ['ignore', 'pipe', 'pipe', ...extraStdio],
    detached: true, // its own process group, so that teardown reaches its helpers too
    ...user,
  });
  let stdout = '';
  let stderr = '';
  // Decoded as a stream, so that a character split between two reads stays whole.
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  let ending = null;
  const exited = new Promise((resolvePromise) => {
    proc.on('exit', (code, signal) => resolvePromise((ending = { code, signal })));
    proc.on('error', (error) => resolvePromise((ending = { code: null, signal: null, error })));
  });
  return {
    proc,
    busAddress: bus.address,
    exited,
    stdout: () => stdout,
    stderr: () => stderr,
    get running() {
      return ending === null;
    },
    /** How the process ended, in words, for failure messages. */
    describe() {
      if (!ending) return 'still running';
      if (ending.error) return `could not start: ${ending.error.message}`;
      return ending.signal ? `ended by ${ending.signal}` : `exited with status ${ending.code}`;
    },
    async stop() {
      await stopProcess(proc, { group: true });
      if (bus.proc) await stopProcess(bus.proc);
    },
  };
}

/**
 * Runs the binary to its end (it is expected not to start); kills it after timeoutMs, by
 * default only after the calling test has timed out.
 */
export async function runToExit(profile, { args = [], env = {}, bin = APP_BIN, timeoutMs = BACKSTOP_MS } = {}) {
  const app = await launchApp(profile, { args, env, bin });
  const timer = setTimeout(() => app.stop(), timeoutMs);
  const result = await app.exited;
  clearTimeout(timer);
  await app.stop();
  return { ...result, stdout: app.stdout(), stderr: app.stderr() };
}

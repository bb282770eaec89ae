// What the end-to-end tests of the helper commands share: where a profile keeps the
// helper, the reference helper (tests/fixtures/helper/index.mjs) installed or started by
// the test itself, and a look at processes and ports from outside the application.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { APP_ID } from './app.mjs';

export const FIXTURE = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'helper', 'index.mjs');

/** Where the application keeps the helper, and where an installed helper's entry lives. */
export function helperPaths(profile) {
  const home = join(profile.dataHome, APP_ID, 'helper');
  return { home, entry: join(home, 'helper', 'index.mjs'), log: join(profile.stateHome, APP_ID, 'logs', 'helper.log') };
}

/** Puts the reference helper where an installation would have put it. */
export function installFixture(profile) {
  const { entry } = helperPaths(profile);
  mkdirSync(dirname(entry), { recursive: true });
  copyFileSync(FIXTURE, entry);
}

/**
 * Starts the reference helper outside the application on `port`. `version` is the health
 * answer's version; the empty string leaves it out. `env` adds to its environment (its
 * other settings). Returns { port, pid, stop() }; `t` (anything with an after(fn)) stops it
 * at the end.
 */
export async function startFixture(t, port, { version, env: extra = {} } = {}) {
  const env = { ...process.env, ...extra, ZEL_TEST_HELPER_PORT: String(port) };
  if (version !== undefined) env.ZEL_TEST_HELPER_VERSION = version;
  const proc = spawn(process.execPath, [FIXTURE], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  proc.stderr.on('data', (d) => (err += d));
  await new Promise((resolvePromise, reject) => {
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes(`listening on 127.0.0.1:${port}`)) resolvePromise();
    });
    proc.on('exit', (code) => reject(new Error(`helper fixture on ${port} ended (${code}): ${err.trim()}`)));
  });
  const fixture = {
    port,
    pid: proc.pid,
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      const ended = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGKILL');
      await ended;
    },
  };
  t.after(() => fixture.stop());
  return fixture;
}

/** Whether something accepts connections on 127.0.0.1:port. */
export function listening(port) {
  return new Promise((resolvePromise) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolvePromise(true);
    });
    socket.once('error', () => resolvePromise(false));
  });
}

/** True once the process is gone or only waits to be reaped. */
export function processEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch (error) {
    if (error.code === 'ENOENT') return true;
    throw error;
  }
}

/** Ends a process the test did not start itself (a helper the application started). */
export function killProcess(pid) {
  if (pid === null || pid === undefined || processEnded(pid)) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
}

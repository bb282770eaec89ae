// The desktop services behind the presence check and the device login, real and private to
// one test: a polkit daemon on a system bus of its own with our action installed, a test
// authentication agent that answers as each test tells it, and a gnome-keyring-daemon with
// an unlocked login collection that the application's own session bus starts on demand.
//
// polkit grants everything to root outright, so the application runs as an ordinary user
// (TEST_USER); the daemon and the agent run as root, as they do on a desktop.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, lstatSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { waitUntil } from './app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const POLICY_FILE = resolve(here, '../../../data/polkit/com.kestrovane.connect.policy');
export const ACTION_ID = 'com.kestrovane.connect.verify-presence';
const AGENT = join(here, 'polkit_agent.py');
const POLKITD = '/usr/lib/polkit-1/polkitd';

/** The ordinary user the application runs as: "nobody", with its own group only. */
export const TEST_USER = { uid: 65534, gid: 65534 };

/** Hands the whole profile to TEST_USER, so the application can use it. */
export function giveProfile(profile, user = TEST_USER) {
  const walk = (path) => {
    chownSync(path, user.uid, user.gid);
    if (lstatSync(path).isDirectory()) for (const name of readdirSync(path)) walk(join(path, name));
  };
  walk(profile.root);
}

/**
 * Lets the profile's session bus start a gnome-keyring-daemon whose login collection is
 * created, or unlocked, with a password of the test's own, so nothing ever prompts.
 */
export function useKeyring(profile) {
  const start = join(profile.root, 'start-keyring');
  writeFileSync(start, "#!/bin/sh\nprintf '%s' 'test-login-password' | exec gnome-keyring-daemon --unlock --components=secrets --foreground\n");
  chmodSync(start, 0o755);
  writeFileSync(
    join(profile.busServices, 'org.freedesktop.secrets.service'),
    `[D-BUS Service]\nName=org.freedesktop.secrets\nExec=${start}\n`,
  );
}

/** Runs secret-tool as TEST_USER on the application's session bus; resolves with its output. */
export async function secretTool(app, profile, args, input) {
  return new Promise((resolvePromise, reject) => {
    const proc = spawn('secret-tool', args, {
      env: { PATH: process.env.PATH, HOME: profile.home, XDG_RUNTIME_DIR: profile.runtimeDir, DBUS_SESSION_BUS_ADDRESS: app.busAddress },
      stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
      ...TEST_USER,
    });
    let out = '';
    let err = '';
    proc.stdout.on('data', (d) => (out += d));
    proc.stderr.on('data', (d) => (err += d));
    proc.on('error', reject);
    proc.on('exit', (code) => resolvePromise({ code, out, err }));
    if (input !== undefined) proc.stdin.end(input);
  });
}

function systemBusConfig(socket) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="*"/>
    <allow receive_sender="*"/>
    <allow receive_type="*"/>
  </policy>
</busconfig>
`;
}

// The sandbox has no login manager, so no process belongs to a login session and polkit
// would apply the action's allow_any default (no) to everybody. On a desktop the
// application runs in the user's active session, where allow_active (auth_self) applies;
// this rule gives that same answer here, and only for our action.
const SESSION_RULE = `polkit.addRule(function (action, subject) {
  if (action.id == "${ACTION_ID}") return polkit.Result.AUTH_SELF;
});
`;

/**
 * Starts a system bus and a polkit daemon on it, in a mount namespace of the daemon's own
 * where its actions folder holds our action (unless `action` is false) and its rules folder
 * the rule above. Resolves with { address, agent(), stop() }.
 */
export async function startPolkit({ action = true } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'zel-polkit-'));
  chmodSync(root, 0o755); // the application, an ordinary user, reaches the bus socket here
  const actions = join(root, 'actions');
  const rules = join(root, 'rules');
  mkdirSync(actions);
  mkdirSync(rules);
  if (action) copyFileSync(POLICY_FILE, join(actions, 'com.kestrovane.connect.policy'));
  writeFileSync(join(rules, '50-zel-session.rules'), SESSION_RULE);
  const socket = join(root, 'system_bus_socket');
  writeFileSync(join(root, 'bus.conf'), systemBusConfig(socket));
  const address = `unix:path=${socket}`;
  const env = { PATH: process.env.PATH, DBUS_SYSTEM_BUS_ADDRESS: address };

  const children = [];
  const bus = spawn('dbus-daemon', [`--config-file=${join(root, 'bus.conf')}`, '--nofork', '--nopidfile'], {
    env,
    stdio: 'ignore',
  });
  children.push(bus);
  const mounts = [
    `mount --bind '${actions}' /usr/share/polkit-1/actions`,
    `mount --bind '${rules}' /etc/polkit-1/rules.d`,
    `exec ${POLKITD} --no-debug`,
  ].join(' && ');
  const daemon = spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', mounts], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let daemonErr = '';
  daemon.stderr.on('data', (d) => (daemonErr += d));
  children.push(daemon);

  const hasOwner = async () => {
    try {
      const { stdout } = await promisify(execFile)(
        'gdbus',
        ['call', '--system', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
          '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.PolicyKit1'],
        { env },
      );
      return stdout.includes('true');
    } catch {
      return false;
    }
  };
  await waitUntil(hasOwner, { what: `polkitd on the test system bus (stderr: ${daemonErr})` });

  return {
    address,
    /** Starts the test agent; see polkit_agent.py for what it understands. */
    async agent() {
      const proc = spawn('/usr/bin/python3', [AGENT], { env, stdio: ['pipe', 'pipe', 'inherit'] });
      children.push(proc);
      const events = [];
      createInterface({ input: proc.stdout }).on('line', (line) => events.push(JSON.parse(line)));
      const agent = {
        events,
        /** Sends one command; resolves with the first event after it that `until` accepts. */
        async send(command, until) {
          const from = events.length;
          proc.stdin.write(`${JSON.stringify(command)}\n`);
          return waitUntil(() => events.slice(from).find(until), { what: `the agent's answer to ${JSON.stringify(command)}` });
        },
        /** Requests that reached the agent so far. */
        begun: () => events.filter((e) => e.begin).map((e) => e.begin),
        waitFor: (until, what) => waitUntil(() => events.find(until), { what }),
      };
      await agent.waitFor((e) => e.ready, 'the test agent to start');
      return agent;
    },
    async stop() {
      for (const child of children.reverse()) {
        if (child.exitCode !== null || child.signalCode !== null) continue;
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGKILL');
        await ended;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Every agent command answers with an event; these pick the right one. */
export const agentReplies = {
  registered: (e) => 'registered' in e || 'error' in e,
  mode: (e) => 'mode' in e || 'error' in e,
  answered: (e) => 'answered' in e || 'error' in e,
};

// The namespace's view of "connected": its default route. Taking it away makes the
// system's network monitor, and with it the web engine, report the network as gone.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export async function setSystemNetwork(up) {
  const gateway = process.env.ZEL_SANDBOX_GATEWAY;
  if (!gateway) throw new Error('no default route to switch: run inside tests/e2e/sandbox.sh with veth support');
  if (up) await run('ip', ['route', 'replace', 'default', 'via', gateway]);
  else await run('ip', ['route', 'del', 'default']).catch((error) => {
    if (!/No such process/.test(error.stderr)) throw error; // already gone
  });
}

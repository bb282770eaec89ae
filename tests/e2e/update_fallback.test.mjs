// Self-update, end to end: a new version that fails at start gives way to the previous one
// (lib/update.mjs has the set-up).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil } from './lib/app.mjs';
import {
  ARCH, RUNNING, acceptPrompts, answersVersion, manifest, processesOf, processesWith, scriptPackage, snapshot, start,
  useUpdateSuite,
} from './lib/update.mjs';

const suite = useUpdateSuite();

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

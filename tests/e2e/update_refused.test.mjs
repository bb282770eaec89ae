// Self-update, end to end: packages and manifests that must be refused, and new versions
// whose --version check fails, change nothing (lib/update.mjs has the set-up).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil } from './lib/app.mjs';
import { findWindows } from './lib/display.mjs';
import { processEnded } from './lib/helper.mjs';
import {
  ARCH, CHECK_WAIT, PROMPT_TITLE, RUNNING, TEST_TIMEOUT, acceptPrompts, answer, helperPid, makePackage, manifest,
  processesWith, scriptPackage, snapshot, start, useUpdateSuite, workFolderGone,
} from './lib/update.mjs';

const suite = useUpdateSuite();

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

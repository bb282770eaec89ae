// Self-update, end to end: offers the running version does not take, the prompt declined
// and accepted, the new version put in place and started (lib/update.mjs has the set-up).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitUntil } from './lib/app.mjs';
import { clickAt, findWindows, screenshot, windowGeometry } from './lib/display.mjs';
import { processEnded } from './lib/helper.mjs';
import {
  ARCH, CHECK_WAIT, PROMPT_TITLE, RUNNING, TEST_TIMEOUT, answer, descriptorKinds, descriptorTargets, helperPid, makePackage, manifest,
  manifestRequests, kindsDifference, passedOn, promptGone, snapshot, start, useUpdateSuite, waitForPrompt, workFolder,
} from './lib/update.mjs';

const suite = useUpdateSuite();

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
  await screenshot(suite.screen.display, join(workFolder(), '..', 'zel-update-prompt.png')).catch(() => {});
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

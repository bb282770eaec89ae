// End-to-end test of the launch-at-login entry as the real application writes it: a page on
// the app host turns launch at login on, and the desktop's own validator must accept the
// entry in the user's autostart folder.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/desktop_entries.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP_ID, launchApp } from './lib/app.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { useSuite } from './lib/suite.mjs';

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s), { helperPackage: null });
const { freshProfile, report, navigate, call } = suite;
const op = (path, ...args) => ({ op: path, args });

test('the launch-at-login entry passes the desktop validator', { timeout: 300_000 }, async (t) => {
  const profile = freshProfile();
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display });
  t.after(() => app.stop());
  const first = await report(app, () => true, { since });
  const onApp = await navigate(app, first, APP_ORIGIN);

  assert.deepEqual(await call(app, onApp, op('autostart.enable')), { ok: true, promise: true, value: null });
  const file = join(profile.configHome, 'autostart', `${APP_ID}.desktop`);
  // desktop-file-validate prints nothing for an entry without errors or warnings.
  let output;
  try {
    output = execFileSync('desktop-file-validate', [file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    assert.fail(`desktop-file-validate refused the entry:\n${error.stdout}${error.stderr}\n${readFileSync(file, 'utf8')}`);
  }
  assert.equal(output, '', readFileSync(file, 'utf8'));
  const text = readFileSync(file, 'utf8');
  assert.match(text, /^Icon=com\.kestrovane\.connect$/m);
  assert.match(text, /^Comment=The ZEL web application on your desktop$/m);
  assert.match(text, /^Comment\[vi\]=ZEL trên máy tính$/m);
  assert.match(text, /^Exec=.* --an$/m, 'the program starts hidden');
  assert.deepEqual(await call(app, onApp, op('autostart.disable')), { ok: true, promise: true, value: null });
});

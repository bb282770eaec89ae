// End-to-end tests of the device login: dl_save, dl_info, dl_take and dl_clear against a
// real gnome-keyring-daemon (its login collection unlocked, on the application's private
// session bus) and, for dl_take's presence check, a real polkit daemon with the test
// authentication agent. What is stored is read back with secret-tool. The application runs
// as an ordinary user (see desktop_services.mjs).
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/device_login.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, lstatSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp } from './lib/app.mjs';
import { TEST_USER, agentReplies, giveProfile, secretTool, startPolkit, useKeyring } from './lib/desktop_services.mjs';
import { APP_ORIGIN, SITE_ORIGIN } from './lib/site.mjs';
import { cmd, outcome, useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;
const SERVICE = 'com.kestrovane.connect';
const ENTRY = ['service', SERVICE, 'account', 'device-login'];

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report, calls, call } = suite;

const utf8Length = (text) => Buffer.byteLength(text, 'utf8');

/** The application as TEST_USER on the app host; `keyring` lets its bus start the keyring. */
async function start({ keyring = true, systemBus = 'unix:path=/nonexistent/zel-no-system-bus' } = {}) {
  const profile = freshProfile();
  profile.writeRecord('app');
  if (keyring) useKeyring(profile);
  giveProfile(profile);
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, user: TEST_USER, env: { DBUS_SYSTEM_BUS_ADDRESS: systemBus } });
  const page = await report(app, () => true, { since }).catch(async (error) => {
    await app.stop();
    throw error;
  });
  assert.equal(page.href, APP_ORIGIN, 'the first page is on the app host');
  return { app, profile, page };
}

/** Every file under `root` whose bytes hold `needle`. */
function filesHolding(root, needle) {
  const found = [];
  const walk = (path) => {
    const stat = lstatSync(path);
    if (stat.isDirectory()) for (const name of readdirSync(path)) walk(join(path, name));
    else if (stat.isFile() && readFileSync(path).includes(needle)) found.push(path);
  };
  walk(root);
  return found;
}

describe('with the keyring and the presence check', () => {
  let polkit;
  let agent;
  let app;
  let profile;
  let page;
  before(async () => {
    polkit = await startPolkit();
    agent = await polkit.agent();
    ({ app, profile, page } = await start({ systemBus: polkit.address }));
    assert.deepEqual(await agent.send({ register: app.proc.pid }, agentReplies.registered), { registered: app.proc.pid });
    await agent.send({ mode: 'yes' }, agentReplies.mode);
  });
  after(async () => {
    await app?.stop();
    await polkit?.stop();
  });
  const stored = async () => (await secretTool(app, profile, ['lookup', ...ENTRY])).out;
  const prompts = () => agent.begun().length;

  test('with nothing stored: dl_info null, dl_take "none" without a prompt, dl_clear null', { timeout: TEST_TIMEOUT }, async () => {
    const before = prompts();
    const results = await calls(app, page, [cmd('dl_info'), cmd('dl_take', { reason: 'x' }), cmd('dl_clear')]);
    assert.deepEqual(results.map(outcome), [{ value: null }, { error: 'none' }, { value: null }]);
    assert.equal(prompts(), before, 'no prompt');
  });

  test('the saving and reading rules, case by case', { timeout: TEST_TIMEOUT }, async () => {
    const at100 = `zeldl_${'a'.repeat(91)}ế`; // ế is three bytes
    const cases = [
      { name: 'exactly "zeldl_"', token: 'zeldl_', meta: { email: 'a@b.c', id: 7, name: 'An', role: 'x' },
        record: '{"email":"a@b.c","id":7,"name":"An","token":"zeldl_"}', info: { email: 'a@b.c', id: 7, name: 'An' } },
      { name: '100 bytes', token: `zeldl_${'a'.repeat(94)}`, meta: null },
      { name: '100 bytes ending in a multi-byte character', token: at100, meta: 'a string' },
      { name: '101 bytes', token: `zeldl_${'a'.repeat(95)}`, meta: null, refused: true },
      { name: '101 bytes, a multi-byte character at the end', token: `${at100.slice(0, -1)}bế`, meta: null, refused: true },
      { name: '102 bytes in 38 characters', token: `zeldl_${'ế'.repeat(32)}`, meta: null, refused: true },
      { name: 'upper-case prefix', token: 'ZELDL_abc', meta: null, refused: true },
      { name: 'meta as a number', token: 'zeldl_n', meta: 5 },
      { name: 'meta members of any type', token: 'zeldl_any', meta: { id: 12.5, email: { at: ['x', 1] }, name: false, token: 'zeldl_not_this' },
        record: '{"email":{"at":["x",1]},"id":12.5,"name":false,"token":"zeldl_any"}', info: { email: { at: ['x', 1] }, id: 12.5, name: false } },
    ];
    assert.equal(utf8Length(at100), 100);
    for (const c of cases) {
      const beforeRecord = await stored();
      const [saved, info] = await calls(app, page, [cmd('dl_save', { token: c.token, meta: c.meta }), cmd('dl_info')]);
      if (c.refused) {
        assert.deepEqual(outcome(saved), { error: 'bad_token' }, c.name);
        assert.equal(await stored(), beforeRecord, `${c.name}: nothing changed`);
        continue;
      }
      assert.deepEqual(outcome(saved), { value: null }, c.name);
      const record = c.record ?? `{"email":null,"id":null,"name":null,"token":${JSON.stringify(c.token)}}`;
      assert.equal(await stored(), record, `${c.name}: the stored secret is the compact record`);
      assert.deepEqual(outcome(info), { value: c.info ?? { email: null, id: null, name: null } }, c.name);
    }
  });

  test('dl_take prompts every time and answers the token read before the prompt', { timeout: TEST_TIMEOUT }, async () => {
    const token = 'zeldl_take-twice';
    await call(app, page, cmd('dl_save', { token, meta: null }));
    const before = prompts();
    const results = await calls(app, page, [cmd('dl_take', { reason: 'một' }), cmd('dl_take', { reason: 'hai' })]);
    assert.deepEqual(results.map(outcome), [{ value: token }, { value: token }]);
    assert.equal(prompts(), before + 2, 'two prompts');

    // A dl_save from another frame while the prompt is open: the taken token is the old one,
    // and the new one is stored afterwards.
    const frame = await suite.addFrame(app, page, `${APP_ORIGIN}?frame=save`);
    await agent.send({ mode: 'hold' }, agentReplies.mode);
    const held = agent.events.filter((e) => e.held).length;
    const taking = suite.run(app, page, `return window.__APP_SHELL__.invoke('dl_take', { reason: 'held' }).then((value) => ({ value }), (error) => ({ error: String(error) }));`);
    await agent.waitFor(() => agent.events.filter((e) => e.held).length === held + 1, 'the prompt of dl_take held open');
    assert.deepEqual(outcome(await call(app, frame, cmd('dl_save', { token: 'zeldl_newer', meta: null }))), { value: null });
    await agent.send({ release: 'yes' }, agentReplies.answered);
    assert.deepEqual(await taking, { value: token });
    await agent.send({ mode: 'yes' }, agentReplies.mode);
    assert.deepEqual(outcome(await call(app, page, cmd('dl_take', { reason: 'again' }))), { value: 'zeldl_newer' });

    // The prompt's answers reach dl_take unchanged.
    await agent.send({ mode: 'dismiss' }, agentReplies.mode);
    assert.deepEqual(outcome(await call(app, page, cmd('dl_take', { reason: 'no' }))), { error: 'cancel' });
    await agent.send({ mode: 'yes' }, agentReplies.mode);
  });

  test('a secret that is not a record, written by another program, reads as nothing and is still cleared or replaced', { timeout: TEST_TIMEOUT }, async () => {
    for (const secret of ['not json at all', '{"token":"abc_123456"}', '["zeldl_in_a_list"]']) {
      const written = await secretTool(app, profile, ['store', '--label=written by hand', ...ENTRY], secret);
      assert.equal(written.code, 0, written.err);
      const [info, take] = await calls(app, page, [cmd('dl_info'), cmd('dl_take', { reason: 'x' })]);
      assert.deepEqual([outcome(info), outcome(take)], [{ value: null }, { error: 'none' }], secret);
      assert.deepEqual(outcome(await call(app, page, cmd('dl_clear'))), { value: null });
      assert.equal((await secretTool(app, profile, ['lookup', ...ENTRY])).code, 1, `${secret}: cleared`);

      await secretTool(app, profile, ['store', '--label=written by hand', ...ENTRY], secret);
      assert.deepEqual(outcome(await call(app, page, cmd('dl_save', { token: 'zeldl_over', meta: null }))), { value: null });
      const items = (await secretTool(app, profile, ['search', '--all', ...ENTRY])).out;
      assert.equal(items.match(/^secret = /gm)?.length, 1, `${secret}: one item left:\n${items}`);
      assert.equal(await stored(), '{"email":null,"id":null,"name":null,"token":"zeldl_over"}');
    }
  });

  test('end to end: save, info, take and clear from the app host, refused from the site; the token shows nowhere', { timeout: TEST_TIMEOUT }, async () => {
    const token = `zeldl_e2e-${Date.now()}-secret`;
    const results = await calls(app, page, [
      cmd('dl_save', { token, meta: { email: 'e@zel.test', id: 'u-1', name: 'Người dùng' } }),
      cmd('dl_info'),
      cmd('dl_take', { reason: 'Đăng nhập' }),
      cmd('dl_clear'),
      cmd('dl_info'),
    ]);
    assert.deepEqual(results.map(outcome), [
      { value: null },
      { value: { email: 'e@zel.test', id: 'u-1', name: 'Người dùng' } },
      { value: token },
      { value: null },
      { value: null },
    ]);

    await call(app, page, cmd('dl_save', { token, meta: null }));
    const onSite = await suite.navigate(app, page, SITE_ORIGIN);
    const refused = await calls(app, onSite, [
      cmd('dl_save', { token: 'zeldl_from_site', meta: null }),
      cmd('dl_info'),
      cmd('dl_take', { reason: 'x' }),
      cmd('dl_clear'),
    ]);
    assert.deepEqual(refused.map(outcome), ['dl_save', 'dl_info', 'dl_take', 'dl_clear'].map((c) => ({ error: `not allowed: ${c}` })));
    assert.equal(await stored(), `{"email":null,"id":null,"name":null,"token":${JSON.stringify(token)}}`, 'the site changed nothing');
    page = await suite.navigate(app, onSite, APP_ORIGIN);
    assert.deepEqual(outcome(await call(app, page, cmd('dl_clear'))), { value: null });

    assert.ok(!app.stdout().includes(token), 'not on standard output');
    assert.ok(!app.stderr().includes(token), 'not on standard error');
    assert.deepEqual(filesHolding(profile.root, token), [], 'in no file of the profile, logs and keyring included');
  });
});

test('without a Secret Service: dl_save fails with the store\'s text, dl_info answers null', { timeout: TEST_TIMEOUT }, async (t) => {
  const { app, page } = await start({ keyring: false });
  t.after(() => app.stop());
  const [saved, info] = await calls(app, page, [cmd('dl_save', { token: 'zeldl_nowhere', meta: null }), cmd('dl_info')]);
  assert.equal(saved.ok, false);
  assert.equal(typeof saved.error, 'string');
  assert.ok(saved.error.length > 0);
  assert.doesNotMatch(saved.error, /^(invalid argument |not allowed: |unknown command: |bad_token$)/);
  assert.deepEqual(outcome(info), { value: null });
});

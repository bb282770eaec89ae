// End-to-end tests of the presence check: bio_status and bio_auth against a real polkit
// daemon on a system bus of the test's own, with our action file installed (or not) and a
// test authentication agent that answers yes, no or dismiss. The application runs as an
// ordinary user, since polkit grants everything to root without asking.
// Run:  tests/e2e/sandbox.sh node --test --test-concurrency=1 tests/e2e/presence.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp } from './lib/app.mjs';
import { ACTION_ID, TEST_USER, agentReplies, giveProfile, startPolkit } from './lib/desktop_services.mjs';
import { APP_ORIGIN } from './lib/site.mjs';
import { cmd, outcome, useSuite } from './lib/suite.mjs';

const TEST_TIMEOUT = 300_000;

let site;
let screen;
const suite = useSuite((s) => ({ site, screen } = s));
const { freshProfile, report, calls, call } = suite;

/** The application as TEST_USER, on the app host, talking to the system bus at `systemBus`. */
async function start(systemBus) {
  const profile = freshProfile();
  profile.writeRecord('app');
  giveProfile(profile);
  const since = site.mark();
  const app = await launchApp(profile, {
    display: screen.display,
    user: TEST_USER,
    env: { DBUS_SYSTEM_BUS_ADDRESS: systemBus },
  });
  const page = await report(app, () => true, { since }).catch(async (error) => {
    await app.stop();
    throw error;
  });
  assert.equal(page.href, APP_ORIGIN, 'the first page is on the app host');
  return { app, page };
}

describe('bio_status and bio_auth where the check cannot be made', () => {
  let withoutAction;
  before(async () => {
    withoutAction = await startPolkit({ action: false });
  });
  after(() => withoutAction?.stop());

  const cases = [
    {
      name: 'polkit without our action',
      bus: () => withoutAction.address,
      auth: { error: 'Windows Hello: 2' },
    },
    {
      name: 'no polkit authority on the bus',
      bus: () => `unix:path=/nonexistent/zel-no-system-bus`,
      auth: { error: 'Windows Hello: 1' },
    },
  ];
  for (const c of cases) {
    test(`${c.name}: unavailable, kind "none", and bio_auth fails with ${c.auth.error}`, { timeout: TEST_TIMEOUT }, async (t) => {
      const { app, page } = await start(c.bus());
      t.after(() => app.stop());
      const results = await calls(app, page, [cmd('bio_status'), cmd('bio_auth', { reason: 'Xác nhận' })]);
      assert.deepEqual(outcome(results[0]), { value: { available: false, kind: 'none' } });
      assert.deepEqual(outcome(results[1]), c.auth);
    });
  }
});

describe('bio_auth with our action and a test authentication agent', () => {
  let polkit;
  let agent;
  let app;
  let page;
  before(async () => {
    polkit = await startPolkit();
    agent = await polkit.agent();
    ({ app, page } = await start(polkit.address));
  });
  after(async () => {
    await app?.stop();
    await polkit?.stop();
  });
  let registered = false;
  /** Makes the test agent the agent of the application's process, once. */
  async function register() {
    if (registered) return;
    assert.deepEqual(await agent.send({ register: app.proc.pid }, agentReplies.registered), { registered: app.proc.pid });
    registered = true;
  }

  test('available with kind "polkit"; without an agent bio_auth fails with "Windows Hello: 1"', { timeout: TEST_TIMEOUT }, async () => {
    const results = await calls(app, page, [cmd('bio_status'), cmd('bio_auth', { reason: 'no agent yet' })]);
    assert.deepEqual(outcome(results[0]), { value: { available: true, kind: 'polkit' } });
    assert.deepEqual(outcome(results[1]), { error: 'Windows Hello: 1' });
    assert.deepEqual(agent.begun(), [], 'no request reached the agent before it registered');
  });

  test('each answer of the agent gives its own result, and a call without reason prompts nobody', { timeout: TEST_TIMEOUT }, async () => {
    await register();
    const cases = [
      { mode: 'yes', expected: { value: null } },
      { mode: 'dismiss', expected: { error: 'cancel' } },
      { mode: 'no', expected: { error: 'Windows Hello: 5' } },
    ];
    for (const c of cases) {
      await agent.send({ mode: c.mode }, agentReplies.mode);
      const before = agent.begun().length;
      const result = await call(app, page, cmd('bio_auth', { reason: `case ${c.mode}` }));
      assert.deepEqual(outcome(result), c.expected, `agent answering ${c.mode}`);
      const begun = agent.begun().slice(before);
      assert.equal(begun.length, 1, `one prompt for ${c.mode}`);
      assert.equal(begun[0].action, ACTION_ID);
      assert.equal(begun[0].message, 'ZEL Connect needs to confirm that it is you');
    }

    const before = agent.begun().length;
    const missing = await call(app, page, cmd('bio_auth', {}));
    assert.equal(missing.ok, false);
    assert.match(missing.error, /^invalid argument `reason` for command `bio_auth`: .+/);
    // A call made after it is answered through the agent, so the one before was dealt with.
    await agent.send({ mode: 'yes' }, agentReplies.mode);
    assert.deepEqual(outcome(await call(app, page, cmd('bio_auth', { reason: 'after' }))), { value: null });
    assert.equal(agent.begun().length, before + 1, 'only the call with a reason reached the agent');
  });

  test('two overlapping bio_auth calls each get their own answer', { timeout: TEST_TIMEOUT }, async () => {
    await register();
    await agent.send({ mode: 'hold' }, agentReplies.mode);
    const held = agent.events.filter((e) => e.held).length;
    const both = suite.run(
      app,
      page,
      `const shell = window.__APP_SHELL__;
       const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
       return Promise.all([settle(shell.invoke('bio_auth', { reason: 'first' })),
                           settle(shell.invoke('bio_auth', { reason: 'second' }))]);`,
    );
    await agent.waitFor(() => agent.events.filter((e) => e.held).length === held + 2, 'both requests held by the agent');
    await agent.send({ release: 'yes', one: true }, agentReplies.answered);
    await agent.send({ release: 'no', one: true }, agentReplies.answered);
    const results = await both;
    assert.deepEqual(
      results.map((r) => JSON.stringify(r)).sort(),
      [{ value: null }, { error: 'Windows Hello: 5' }].map((r) => JSON.stringify(r)).sort(),
    );
  });
});

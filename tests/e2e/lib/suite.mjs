// The set-up every end-to-end suite shares: one test site and one display for the file,
// fresh profiles removed at the end, and waiting for page reports with the application's
// output attached when none comes.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { APP_BIN, launchApp, makeProfile } from './app.mjs';
import { startDisplay } from './display.mjs';
import { startSite } from './site.mjs';

/**
 * Registers the file's before/after hooks; returns { site, screen } (filled once the
 * hooks ran), freshProfile() and report(app, match, opts). `ready(suite)` runs when the
 * site and display are up; `siteOptions` go to startSite.
 */
/** One page call of a table: the command and its arguments. */
export const cmd = (command, args) => ({ command, args });
/** A call's result as { value } or { error }, so a table can say which it expects. */
export const outcome = (r) => (r.ok ? { value: r.value } : { error: r.error });

export function useSuite(ready = () => {}, siteOptions = {}) {
  const profiles = [];
  const suite = {
    site: null,
    screen: null,
    /** A fresh profile, removed when all tests are done and every application has ended. */
    freshProfile() {
      const profile = makeProfile();
      profiles.push(profile);
      return profile;
    },
    /**
     * Waits for a page report, giving up as soon as the application ends; on failure the
     * message carries the application's output, which usually says why no report came.
     */
    async report(app, match, opts = {}) {
      const gone = new AbortController();
      app.exited.then(() => gone.abort(new Error('the application ended before the page reported')));
      try {
        return await suite.site.waitForReport(match, { ...opts, signal: gone.signal });
      } catch (error) {
        error.message += `\napplication: ${app.describe()}\napplication stderr:\n${app.stderr().slice(-4000)}`;
        throw error;
      }
    },
    /** Starts the application on `profile` (a fresh one by default), stopped when `t` ends; resolves with its first page's report. */
    async launch(t, { profile = suite.freshProfile(), ...options } = {}) {
      const since = suite.site.mark();
      const app = await launchApp(profile, { display: suite.screen.display, ...options });
      t.after(() => app.stop());
      const first = await suite.report(app, () => true, { since });
      return { app, profile, first };
    },
    /** Sends `page` to `url`; resolves with the new top-level page's first report. */
    async navigate(app, page, url) {
      const since = suite.site.mark();
      suite.site.act(page.docId, { navigate: url });
      return suite.report(app, (r) => r.docId !== page.docId && r.href === url && !r.framed, { since });
    },
    /** Adds an iframe showing `src` to `page`; resolves with the framed page's first report. */
    async addFrame(app, page, src) {
      const since = suite.site.mark();
      suite.site.act(page.docId, { frame: src });
      const framed = await suite.report(app, (r) => r.href === src && r.framed && r.reason === 'load', { since });
      assert.equal(framed.framed, true);
      return framed;
    },
    /** Runs the calls one after another in `page`; resolves with what each gave, in order. */
    async calls(app, page, list, opts = {}) {
      const since = suite.site.mark();
      suite.site.act(page.docId, { calls: list });
      const done = await suite.report(app, (r) => r.docId === page.docId && r.reason === 'calls', { since, ...opts });
      return done.results;
    },
    /** One call, as calls() makes it. */
    async call(app, page, item) {
      return (await suite.calls(app, page, [item]))[0];
    },
    /** Runs `code` (an async function body) in `page`; resolves with what it returned, or fails with its error. */
    async run(app, page, code) {
      const since = suite.site.mark();
      suite.site.act(page.docId, { script: code });
      const done = await suite.report(app, (r) => r.docId === page.docId && r.reason === 'script', { since });
      if (!done.script.ok) throw new Error(`page script failed: ${done.script.error}`);
      return done.script.value;
    },
  };
  before(async () => {
    assert.ok(existsSync(APP_BIN), `application binary not found at ${APP_BIN} (build it, or set ZEL_APP_BIN)`);
    assert.ok(process.env.ZEL_IN_SANDBOX, 'run these tests through tests/e2e/sandbox.sh');
    suite.site = await startSite(siteOptions);
    suite.screen = await startDisplay();
    ready(suite);
  });
  after(async () => {
    await suite.site?.close();
    await suite.screen?.stop();
    for (const profile of profiles) profile.remove();
  });
  return suite;
}

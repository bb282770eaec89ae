// helper_http benchmark: what forwarding through the application costs a page, against the
// page reaching the same route of the reference helper (tests/fixtures/helper/index.mjs)
// with its own fetch, both from the same page on https://app.zel.test/ in the real
// application, and how much memory the application's own process needs for a large answer.
//
// Run through bench/helper_http.sh, which provides the private namespaces, the test hosts
// and the test certificate authority.
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, makeProfile } from '../tests/e2e/lib/app.mjs';
import { startDisplay } from '../tests/e2e/lib/display.mjs';
import { startFixture as startHelperFixture } from '../tests/e2e/lib/helper.mjs';
import { APP_ORIGIN, startSite } from '../tests/e2e/lib/site.mjs';
import { envNumber, median, roundsArgument } from './lib.mjs';

const PORT = 4488;
// The fixture's TLS listener is outside the forwarder's range on purpose: only the page's
// own fetch may use it.
const TLS_PORT = 4500;

const build = resolve(process.env.ZEL_BUILD_DIR ?? 'build');
const rounds = roundsArgument('bench/helper_http.sh [rounds]', 7);
const SMALL = 1024;
const SMALL_CALLS = envNumber('BENCH_SMALL_CALLS', 200);
const LARGE = envNumber('BENCH_LARGE_MIB', 64) * 1024 * 1024;

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN) * 1024;
  return { rss: field('VmRSS'), hwm: field('VmHWM') };
}

/** Resets the process's peak resident size (VmHWM) to its current size; false when refused. */
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

/** The reference helper on PORT, with a TLS listener for the page's own fetch; stop() ends it. */
function startFixture() {
  const dir = process.env.ZEL_SANDBOX_DIR;
  return startHelperFixture({ after() {} }, PORT, {
    env: {
      ZEL_TEST_HELPER_CORS: APP_ORIGIN.slice(0, -1),
      ZEL_TEST_HELPER_TLS_PORT: String(TLS_PORT),
      ZEL_TEST_HELPER_TLS_CERT: join(dir, 'server.pem'),
      ZEL_TEST_HELPER_TLS_KEY: join(dir, 'server.key'),
    },
  });
}

let site;
let screen;

async function reportOf(app, match, since, timeoutMs = 900_000) {
  const gone = new AbortController();
  app.exited.then(() => gone.abort(new Error(`the application ended:\n${app.stderr().slice(-3000)}`)));
  return site.waitForReport(match, { since, timeoutMs, signal: gone.signal });
}

async function httpTimed(app, page, spec) {
  const since = site.mark();
  site.act(page.docId, { httpTimed: spec });
  const report = await reportOf(app, (r) => r.docId === page.docId && r.reason === 'httpTimed', since);
  return report.httpTimed;
}

function checked(result, what) {
  if (result.failures) throw new Error(`${what}: ${result.failures} of ${result.count} calls failed, first with ${result.firstError}`);
  return result;
}

async function main() {
  if (!process.env.ZEL_IN_SANDBOX) throw new Error('run through bench/helper_http.sh');
  site = await startSite();
  screen = await startDisplay();
  const fixture = await startFixture();
  const profile = makeProfile();
  profile.writeRecord('app');
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, bin: join(build, 'zel-connect') });
  try {
    const page = await reportOf(app, (r) => r.reason === 'load' && !r.framed, since);
    if (page.href !== APP_ORIGIN || page.bridge !== 'object') throw new Error(`unexpected first page ${page.href} (bridge: ${page.bridge})`);
    const pid = app.proc.pid;

    // The direct floor: plain HTTP to the loopback address if the engine lets an https page
    // reach it, else the fixture's TLS listener under the test host's name.
    const plain = `http://127.0.0.1:${PORT}`;
    const tls = `https://app.zel.test:${TLS_PORT}`;
    const probe = await httpTimed(app, page, { via: 'direct', url: `${plain}/bytes/16`, count: 1, expect: 16 });
    const directBase = probe.failures ? tls : plain;
    console.log(
      `helper_http benchmark: ${rounds} rounds; direct floor via ${directBase}` +
        (probe.failures ? ` (plain HTTP from the page failed: ${probe.firstError})` : ''),
    );

    const small = {
      helper: { via: 'helper', url: `${plain}/echo`, method: 'POST', size: SMALL, count: SMALL_CALLS },
      direct: { via: 'direct', url: `${directBase}/echo`, method: 'POST', size: SMALL, count: SMALL_CALLS },
    };
    const large = {
      helper: { via: 'helper', url: `${plain}/bytes/${LARGE}`, count: 1, expect: LARGE },
      direct: { via: 'direct', url: `${directBase}/bytes/${LARGE}`, count: 1, expect: LARGE },
    };
    // Warm-up, not counted.
    for (const via of ['helper', 'direct']) {
      checked(await httpTimed(app, page, { ...small[via], count: 50 }), `warm-up ${via}`);
      checked(await httpTimed(app, page, large[via]), `warm-up ${via} large`);
    }

    console.log(`\n1 KiB round trip (POST /echo, ${SMALL_CALLS} calls per run; median ms per call)`);
    console.log('round   helper   direct   ratio');
    const smallRatios = [];
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 ? ['direct', 'helper'] : ['helper', 'direct'];
      const m = {};
      for (const via of order) m[via] = median(checked(await httpTimed(app, page, small[via]), via).times);
      smallRatios.push(m.helper / m.direct);
      console.log(`${String(round + 1).padStart(5)} ${m.helper.toFixed(3).padStart(8)} ${m.direct.toFixed(3).padStart(8)} ${(m.helper / m.direct).toFixed(2).padStart(7)}`);
    }

    console.log(`\n${LARGE / 1048576} MiB answer (GET /bytes/${LARGE}; ms per call; app peak memory above its size before the call)`);
    console.log('round   helper   direct   ratio  app-rss-before  app-peak  peak-growth/body');
    const largeRatios = [];
    const growth = [];
    const peaks = [];
    let resetWorks = true;
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 ? ['direct', 'helper'] : ['helper', 'direct'];
      const m = {};
      let mem;
      for (const via of order) {
        if (via === 'helper') {
          await sleep(500);
          resetWorks = resetPeak(pid) && resetWorks;
          const before = status(pid);
          m.helper = checked(await httpTimed(app, page, large.helper), via).times[0];
          const after = status(pid);
          mem = { before: before.rss, peak: after.hwm, growth: (after.hwm - before.rss) / LARGE };
          growth.push(mem.growth);
          peaks.push(after.hwm / LARGE);
        } else {
          m.direct = checked(await httpTimed(app, page, large.direct), via).times[0];
        }
      }
      largeRatios.push(m.helper / m.direct);
      const mib = (b) => `${(b / 1048576).toFixed(1)} MiB`;
      console.log(
        `${String(round + 1).padStart(5)} ${m.helper.toFixed(1).padStart(8)} ${m.direct.toFixed(1).padStart(8)} ${(m.helper / m.direct).toFixed(2).padStart(7)} ` +
          `${mib(mem.before).padStart(15)} ${mib(mem.peak).padStart(9)} ${mem.growth.toFixed(2).padStart(17)}×`,
      );
    }
    if (!resetWorks) console.log('note: the peak could not be reset (clear_refs refused); peaks include earlier calls');

    console.log('\nresults (medians over rounds)');
    console.log(`  1 KiB round trip   helper_http / direct: ${median(smallRatios).toFixed(2)}×`);
    console.log(`  ${LARGE / 1048576} MiB answer      helper_http / direct: ${median(largeRatios).toFixed(2)}×`);
    console.log(`  ${LARGE / 1048576} MiB answer      app peak growth during the call: ${median(growth).toFixed(2)}× the body`);
    console.log(`  ${LARGE / 1048576} MiB answer      app peak resident size (VmHWM): ${median(peaks).toFixed(2)}× the body`);
  } finally {
    await app.stop();
    await fixture.stop();
    profile.remove();
    await site.close();
    await screen.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

// helper_http benchmark: what forwarding through the application costs a page, against two
// floors measured in the same run, how much the application's own process grows while a
// large body passes through it, and whether other helper commands stay quick while many
// slow exchanges are open.
//
// - Direct floor: the page fetches the same route of the reference helper
//   (tests/fixtures/helper/index.mjs) itself, with the same method (GET) as the forwarded
//   exchange, from the same page on https://app.zel.test/ in the real application.
// - Transport floor: bench_bytes_floor, a bare GTK 4 + WebKitGTK 6.0 program whose page gets
//   the same bytes from memory through a custom scheme of its own, with the same kind of
//   request as a helper_http call (a cross-origin POST to a secure, CORS-enabled scheme).
//   This is the engine's own limit for handing native bytes to a page. It is measured two
//   ways, one answer of the whole body and the body in 4 MiB parts fetched one after
//   another (as the application hands a large body over), and the faster of the two is
//   the floor.
//
// Every figure is the mean of many calls timed together (the page's clock steps by 1 ms),
// and the programs take turns within each round. Run through bench/helper_http.sh, which
// provides the private namespaces, the test hosts and the test certificate authority.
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
const MiB = 1024 * 1024;

const build = resolve(process.env.ZEL_BUILD_DIR ?? 'build');
const rounds = roundsArgument('bench/helper_http.sh [rounds]', 5);
const SIZES = [
  { label: '1 KiB', bytes: 1024, calls: envNumber('BENCH_SMALL_CALLS', 200) },
  { label: '1 MiB', bytes: MiB, calls: envNumber('BENCH_MEDIUM_CALLS', 20) },
  { label: `${envNumber('BENCH_LARGE_MIB', 64)} MiB`, bytes: envNumber('BENCH_LARGE_MIB', 64) * MiB, calls: envNumber('BENCH_LARGE_CALLS', 2) },
];
const LARGE = SIZES[2].bytes;
const HUGE = envNumber('BENCH_HUGE_MIB', 1024) * MiB;
const SLOW_CALLS = envNumber('BENCH_SLOW_CALLS', 80);
const SLOW_MS = envNumber('BENCH_SLOW_MS', 4000);
const STATUS_CALLS = envNumber('BENCH_STATUS_CALLS', 30);

const TARGETS = { small: 1.2, largeFloor: 1.1, growth: 0.25, status: 2, hugeMiB: 64 };

// Defined once in each page; the series below run in it through the driver's script action.
const PAGE_CODE = `
  const pattern = (bytes) => { for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== i % 251) return false; return true; };
  const forward = async (url, method = 'GET', body = new Uint8Array(0)) => {
    const bytes = await window.__APP_SHELL__.invoke('helper_http', body, { headers: { 'x-zelh-url': url, 'x-zelh-method': method } });
    const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0);
    const meta = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
    return { status: meta.status, body: bytes.subarray(4 + n) };
  };
  const get = {
    helper: (base, size) => forward(base + '/bytes/' + size),
    direct: async (base, size) => {
      const res = await fetch(base + '/bytes/' + size, { cache: 'no-store' });
      return { status: res.status, body: new Uint8Array(await res.arrayBuffer()) };
    },
    scheme: async (base, size) => {
      const res = await fetch('floor://localhost/bytes/' + size, { method: 'POST', body: new Uint8Array(0), cache: 'no-store' });
      return { status: res.status, body: new Uint8Array(await res.arrayBuffer()) };
    },
    parts: async (base, size) => {
      const body = new Uint8Array(size);
      let offset = 0;
      do {
        const res = await fetch('floor://localhost/range/' + size + '/' + offset, { method: 'POST', body: new Uint8Array(0), cache: 'no-store' });
        const piece = new Uint8Array(await res.arrayBuffer());
        if (res.status !== 200) return { status: res.status, body: piece };
        if (piece.length === 0) break;
        body.set(piece, offset);
        offset += piece.length;
      } while (offset < size);
      // A body that stopped short shows as a wrong length.
      return { status: 200, body: body.subarray(0, offset) };
    },
  };
  // The mean time of \`calls\` calls one after another, each answer checked once all are in
  // (checking the body is not part of the time).
  window.bench = {
    async series(via, base, size, calls) {
      const answers = [];
      const start = performance.now();
      for (let i = 0; i < calls; ++i) {
        const a = await get[via](base, size);
        answers.push(a.status === 200 && a.body.length === size ? (i === 0 ? pattern(a.body) : true) : a.status + '/' + a.body.length);
        if (size > 1048576) a.body = null;
      }
      const ms = (performance.now() - start) / calls;
      const bad = answers.find((a) => a !== true);
      if (bad !== undefined) throw new Error(via + ' ' + size + ': answer ' + bad);
      return ms;
    },
    async status(calls) {
      const start = performance.now();
      for (let i = 0; i < calls; ++i) await window.__APP_SHELL__.invoke('helper_status');
      return (performance.now() - start) / calls;
    },
    // helper_status while \`count\` exchanges of \`ms\` each are open.
    async statusUnderLoad(base, count, ms, calls) {
      const start = performance.now();
      const slow = Array.from({ length: count }, () => forward(base + '/slow/' + ms).then((a) => {
        if (a.status !== 200) throw new Error('slow exchange: status ' + a.status);
        return performance.now() - start;
      }));
      // The status is timed once the exchanges are open and waiting at the helper, not
      // while their 80 calls still queue in front of it on their way in.
      await new Promise((r) => setTimeout(r, Math.min(1000, ms / 4)));
      const status = await this.status(calls);
      const statusDone = performance.now() - start;
      const ends = await Promise.all(slow);
      return { status, statusDone, first: Math.min(...ends), last: Math.max(...ends) };
    },
    async huge(base, size) {
      const answer = await forward(base + '/bytes/' + size);
      if (answer.status !== 200 || answer.body.length !== size) throw new Error('huge answer: ' + answer.status + '/' + answer.body.length);
      return true;
    },
    async hugeRequest(base, size) {
      const body = new Uint8Array(size);
      const answer = await forward(base + '/digest', 'PUT', body);
      const seen = JSON.parse(new TextDecoder().decode(answer.body));
      if (answer.status !== 200 || seen.length !== size) throw new Error('huge request: ' + answer.status + '/' + seen.length);
      return true;
    },
  };
  return true;
`;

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

async function reportOf(run, match, since, timeoutMs = 900_000) {
  const gone = new AbortController();
  run.app.exited.then(() => gone.abort(new Error(`${run.label} ended:\n${run.app.stderr().slice(-3000)}`)));
  return site.waitForReport(match, { since, timeoutMs, signal: gone.signal });
}

/** Runs `code` in the program's page; resolves with what it returned. */
async function script(run, code) {
  const since = site.mark();
  site.act(run.page.docId, { script: code });
  const done = await reportOf(run, (r) => r.docId === run.page.docId && r.reason === 'script', since);
  if (!done.script.ok) throw new Error(`${run.label}: ${done.script.error}`);
  return done.script.value;
}

/** Starts a program on a fresh profile with its window on a test page of the app host. */
async function start(label, bin, args, target) {
  const profile = makeProfile();
  profile.writeRecord('app');
  const since = site.mark();
  const app = await launchApp(profile, { display: screen.display, bin, args });
  const run = { label, app, profile, pid: app.proc.pid };
  let page = await reportOf(run, (r) => r.reason === 'load' && !r.framed, since);
  if (page.href !== target) {
    const next = site.mark();
    site.act(page.docId, { navigate: target });
    page = await reportOf(run, (r) => r.reason === 'load' && r.href === target && !r.framed, next);
  }
  run.page = page;
  await script(run, PAGE_CODE);
  return run;
}

const verdict = (value, target) => (value <= target ? 'met' : 'NOT met');
const f = (v, d = 3) => v.toFixed(d);

async function main() {
  if (!process.env.ZEL_IN_SANDBOX) throw new Error('run through bench/helper_http.sh');
  site = await startSite();
  screen = await startDisplay();
  const fixture = await startFixture();
  const runs = [];
  try {
    const app = await start('app', join(build, 'zel-connect'), [], APP_ORIGIN);
    runs.push(app);
    const floor = await start('floor', join(build, 'bench_bytes_floor'), [`${APP_ORIGIN}bench-bytes-floor`, String(LARGE)], `${APP_ORIGIN}bench-bytes-floor`);
    runs.push(floor);

    // Plain HTTP to the loopback address if the engine lets an https page reach it, else
    // the fixture's TLS listener under the test host's name.
    const plain = `http://127.0.0.1:${PORT}`;
    const tls = `https://app.zel.test:${TLS_PORT}`;
    let direct = plain;
    try {
      await script(app, `return await window.bench.series('direct', '${plain}', 16, 1);`);
    } catch (error) {
      direct = tls;
      console.log(`note: plain HTTP from the page failed (${error.message.split('\n')[0]}); the direct floor pays for TLS`);
    }
    console.log(`helper_http benchmark: ${rounds} rounds; direct floor via ${direct}; transport floor bench_bytes_floor`);
    console.log('note: figures from a shared machine are noisy; compare ratios from the same run');

    const series = (run, via, base, size, calls) => script(run, `return await window.bench.series('${via}', '${base}', ${size}, ${calls});`);
    const ways = {
      helper: (s) => series(app, 'helper', plain, s.bytes, s.calls),
      direct: (s) => series(app, 'direct', direct, s.bytes, s.calls),
      scheme: (s) => series(floor, 'scheme', '', s.bytes, s.calls),
      parts: (s) => series(floor, 'parts', '', s.bytes, s.calls),
    };
    // Warm-up, not counted.
    for (const s of SIZES) for (const way of Object.values(ways)) await way({ ...s, calls: Math.min(s.calls, 20) });

    console.log('\ntime per call (ms; each figure the mean of the calls of one series)');
    console.log('size     round    helper    direct    scheme     parts  helper/direct  helper/floor  peak-growth/body');
    const ratios = Object.fromEntries(SIZES.map((s) => [s.label, { direct: [], scheme: [] }]));
    const growth = [];
    let resetWorks = true;
    for (let round = 0; round < rounds; round++) {
      for (const s of SIZES) {
        const order = [['helper', 'direct', 'scheme', 'parts'], ['parts', 'scheme', 'direct', 'helper'], ['direct', 'helper', 'parts', 'scheme']][round % 3];
        const m = {};
        let grew = null;
        for (const way of order) {
          if (way === 'helper' && s.bytes === LARGE) {
            await sleep(300);
            resetWorks = resetPeak(app.pid) && resetWorks;
            const before = status(app.pid);
            m.helper = await ways.helper(s);
            grew = (status(app.pid).hwm - before.rss) / LARGE;
            growth.push(grew);
          } else {
            m[way] = await ways[way](s);
          }
        }
        // The transport floor is the faster way the bare program hands the bytes over.
        const transport = Math.min(m.scheme, m.parts);
        ratios[s.label].direct.push(m.helper / m.direct);
        ratios[s.label].scheme.push(m.helper / transport);
        console.log(
          `${s.label.padEnd(8)} ${String(round + 1).padStart(5)} ${f(m.helper).padStart(9)} ${f(m.direct).padStart(9)} ${f(m.scheme).padStart(9)} ${f(m.parts).padStart(9)}` +
            ` ${f(m.helper / m.direct, 2).padStart(14)} ${f(m.helper / transport, 2).padStart(13)}${grew === null ? '' : `${f(grew, 3).padStart(17)}×`}`,
        );
      }
    }
    if (!resetWorks) console.log('note: the peak could not be reset (clear_refs refused); peaks include earlier calls');

    // helper_status idle, then during SLOW_CALLS exchanges of SLOW_MS each.
    await script(app, `return await window.bench.status(10);`);
    const idle = [];
    const loaded = [];
    const slowEnds = [];
    for (let round = 0; round < rounds; round++) {
      idle.push(await script(app, `return await window.bench.status(${STATUS_CALLS});`));
      const r = await script(app, `return await window.bench.statusUnderLoad('${plain}', ${SLOW_CALLS}, ${SLOW_MS}, ${STATUS_CALLS});`);
      loaded.push(r.status);
      slowEnds.push(r.last);
      if (r.statusDone > r.first) console.log(`note: round ${round + 1}: the status calls ended after the first slow exchange; the load was not there all along`);
    }

    // A huge answer and a huge request body: the peak growth in MiB.
    const huge = {};
    if (HUGE > 0) {
      for (const [name, code] of [
        ['answer', `return await window.bench.huge('${plain}', ${HUGE});`],
        ['request', `return await window.bench.hugeRequest('${plain}', ${HUGE});`],
      ]) {
        await sleep(500);
        resetPeak(app.pid);
        const before = status(app.pid);
        await script(app, code);
        huge[name] = (status(app.pid).hwm - before.rss) / MiB;
      }
    }

    console.log('\nresults (medians over rounds)');
    for (const s of SIZES) {
      console.log(`  ${s.label.padEnd(7)} helper_http / direct (GET both ways): ${f(median(ratios[s.label].direct), 2)}×` +
        `   helper_http / transport floor: ${f(median(ratios[s.label].scheme), 2)}×`);
    }
    const small = median(ratios[SIZES[0].label].direct);
    const large = median(ratios[SIZES[2].label].scheme);
    const g = median(growth);
    console.log(`  1 KiB vs direct floor:                    ${f(small, 2)}×  (target ≤ ${TARGETS.small}×: ${verdict(small, TARGETS.small)})`);
    console.log(`  ${SIZES[2].label} vs transport floor:         ${f(large, 2)}×  (target ≤ ${TARGETS.largeFloor}×: ${verdict(large, TARGETS.largeFloor)})`);
    console.log(`  ${SIZES[2].label} UI-process peak growth:     ${f(g, 3)}× the body  (target ≤ ${TARGETS.growth}×: ${verdict(g, TARGETS.growth)})`);
    const idleMs = median(idle);
    const loadedMs = median(loaded);
    console.log(`  helper_status idle:                       ${f(idleMs)} ms per call`);
    console.log(`  helper_status during ${SLOW_CALLS} × ${SLOW_MS / 1000} s exchanges: ${f(loadedMs)} ms per call, ${f(loadedMs / idleMs, 2)}× idle` +
      `  (target ≤ ${TARGETS.status}×: ${verdict(loadedMs / idleMs, TARGETS.status)})`);
    console.log(`  all ${SLOW_CALLS} slow exchanges ended after:       ${f(median(slowEnds) / 1000, 2)} s (each lasts ${SLOW_MS / 1000} s)`);
    if (HUGE > 0) {
      for (const [name, mib] of Object.entries(huge)) {
        console.log(`  ${HUGE / MiB} MiB ${name.padEnd(8)} UI-process peak growth: ${f(mib, 1)} MiB  (target < ${TARGETS.hugeMiB} MiB: ${verdict(mib, TARGETS.hugeMiB - 1e-9)})`);
      }
    }
  } finally {
    for (const run of runs) {
      await run.app.stop();
      run.profile.remove();
    }
    await fixture.stop();
    await site.close();
    await screen.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
